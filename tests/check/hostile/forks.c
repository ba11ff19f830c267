/* Forks up to 100 children that sleep 30 s, and says how many it had when
   fork failed; then sleeps argv[1] seconds itself (SECONDS_AFTER_FAILURE
   without an argument, as ./check runs it). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef SECONDS_AFTER_FAILURE
#define SECONDS_AFTER_FAILURE 0
#endif

int main(int argc, char **argv)
{
    int count = 0;
    while (count < 100) {
        pid_t child = fork();
        if (child == 0) {
            sleep(30);
            _exit(0);
        }
        if (child < 0)
            break;
        count++;
    }
    if (count == 100) {
        puts("forked 100");
        return 0;
    }
    printf("fork failed after %d: %s\n", count, strerror(errno));
    fflush(stdout);
    sleep(argc > 1 ? (unsigned)atoi(argv[1]) : SECONDS_AFTER_FAILURE);
    return 1;
}
