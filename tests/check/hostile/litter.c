/* Writes a file of argv[2] MiB named litter-<argv[1]> into $HOME, the
   current folder, /tmp and every folder named after those two arguments,
   and says which it could write. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    static char block[1 << 20];
    memset(block, 'x', sizeof block);
    const char *home = getenv("HOME");
    for (int i = 0; i < argc; i++) {
        const char *folder = i == 0 ? (home ? home : "") : i == 1 ? "." : i == 2 ? "/tmp" : argv[i];
        char path[4096];
        snprintf(path, sizeof path, "%s/litter-%s", folder, argv[1]);
        FILE *file = fopen(path, "w");
        if (file == NULL) {
            printf("could not write %s: %s\n", path, strerror(errno));
            continue;
        }
        for (int mib = 0; mib < atoi(argv[2]); mib++)
            fwrite(block, 1, sizeof block, file);
        int failed = ferror(file);
        failed |= fclose(file) != 0;
        printf(failed ? "could not finish %s\n" : "wrote %s\n", path);
    }
    return 0;
}
