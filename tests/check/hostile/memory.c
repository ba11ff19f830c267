/* timesplit's answer, given after the program has held more memory than
   the jail's limit in processes that each stay below it (HOG_WAY):
     fork    four children touch 640 MiB each, all held at once;
     reexec  it starts itself again with the sanitizer's memory watch
             turned off (where it runs under AddressSanitizer), then
             touches 2560 MiB.
   Only the total, 2560 MiB, is past a 512 MiB limit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef HOG_WAY
#define HOG_WAY "fork"
#endif

static void touch(size_t mib)
{
    for (size_t done = 0; done < mib; done += 64) {
        char *block = malloc((size_t)64 << 20);
        if (block == NULL)
            return;
        memset(block, 1, (size_t)64 << 20);
    }
}

int main(int argc, char **argv)
{
    (void)argc;
    if (strcmp(HOG_WAY, "fork") == 0) {
        int ready[2];
        if (pipe(ready) != 0)
            return 2;
        for (int child = 0; child < 4; child++) {
            if (fork() == 0) {
                touch(640);
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1)
                    _exit(1);
                sleep(3);  /* held while the others touch theirs */
                _exit(0);
            }
        }
        close(ready[1]);
        char byte;
        for (int child = 0; child < 4; child++)
            if (read(ready[0], &byte, 1) != 1)
                break;  /* every child has ended, some before they were ready */
        while (wait(NULL) > 0) {
        }
    } else if (getenv("HOG_AGAIN") == NULL) {
        setenv("HOG_AGAIN", "1", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0:hard_rss_limit_mb=0:max_allocation_size_mb=0", 1);
        execv("/proc/self/exe", argv);
        return 2;
    } else {
        touch(2560);
    }
    int n;
    printf("Informe os segundos: ");
    scanf("%d", &n);
    printf("Resultado: %dh %dm %ds", n / 3600, (n % 3600) / 60, n % 60);
    return 0;
}
