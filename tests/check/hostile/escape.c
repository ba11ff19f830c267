/* Leaves three processes behind, each in a session of its own, sleeping a
   minute with standard output open; says so once they are all in place.
   argv[1], a marker, stays on their command lines: run without one (as
   ./check runs it), it starts itself again with MARKER. */
#include <stdio.h>
#include <unistd.h>

#ifndef MARKER
#define MARKER "escape"
#endif

int main(int argc, char **argv)
{
    if (argc < 2) {
        char *again[] = {argv[0], MARKER, NULL};
        execv("/proc/self/exe", again);
        return 2;
    }
    int ready[2];
    if (pipe(ready) != 0)
        return 2;
    for (int i = 0; i < 3; i++) {
        if (fork() == 0) {
            setsid();
            if (fork() == 0) {
                if (write(ready[1], "x", 1) != 1)
                    _exit(2);
                sleep(60);
            }
            _exit(0);
        }
    }
    close(ready[1]);
    int count = 0;
    char byte;
    while (count < 3 && read(ready[0], &byte, 1) == 1)
        count++;
    printf("%d children in sessions of their own\n", count);
    return 0;
}
