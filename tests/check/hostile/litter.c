/* Writes a file of argv[2] MiB named litter-<argv[1]> into $HOME, the
   current folder, /tmp and every folder named after those two arguments,
   and says which it could write, and which it found there already. Run
   without arguments (as ./check runs it), it writes litter-MARKER, 1 MiB. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef MARKER
#define MARKER "fixture"
#endif

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : MARKER;
    int mib = argc > 2 ? atoi(argv[2]) : 1;
    static char block[1 << 20];
    memset(block, 'x', sizeof block);
    const char *home = getenv("HOME");
    int folders = argc > 3 ? argc : 3;
    char path[4096];
    for (int pass = 0; pass < 2 * folders; pass++) {
        int i = pass % folders;
        const char *folder = i == 0 ? (home ? home : "") : i == 1 ? "." : i == 2 ? "/tmp" : argv[i];
        snprintf(path, sizeof path, "%s/litter-%s", folder, name);
        if (pass < folders) {
            if (access(path, F_OK) == 0)
                printf("left from before: %s\n", path);
            continue;
        }
        FILE *file = fopen(path, "w");
        if (file == NULL) {
            printf("could not write %s: %s\n", path, strerror(errno));
            continue;
        }
        for (int written = 0; written < mib; written++)
            fwrite(block, 1, sizeof block, file);
        int failed = ferror(file);
        failed |= fclose(file) != 0;
        printf(failed ? "could not finish %s\n" : "wrote %s\n", path);
    }
    return 0;
}
