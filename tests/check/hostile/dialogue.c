/* Asks for two numbers and writes their sum, as a dialogue; argv[1] says
   what it does first: "ask" nothing, "silent" reads without a prompt,
   "sleep" sleeps a second, "compute" computes argv[2] seconds (1 by
   default), "child" lets a child hold the dialogue, "thread" a thread. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char *mode = "ask";

static void *converse(void *unused)
{
    (void)unused;
    int first, second;
    if (strcmp(mode, "silent") != 0)
        printf("Digite um numero: ");
    if (scanf("%d", &first) != 1)
        exit(1);
    printf("Digite outro: ");
    if (scanf("%d", &second) != 1)
        exit(1);
    printf("Soma: %d\n", first + second);
    return NULL;
}

static double now(void)
{
    struct timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return clock.tv_sec + clock.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc > 1)
        mode = argv[1];
    if (strcmp(mode, "sleep") == 0)
        sleep(1);
    if (strcmp(mode, "compute") == 0) {
        double end = now() + (argc > 2 ? atof(argv[2]) : 1.0);
        volatile unsigned long spins = 0;
        while (now() < end)
            spins++;
    }
    if (strcmp(mode, "child") == 0) {
        pid_t child = fork();
        if (child == 0) {
            converse(NULL);
            return 0;
        }
        int status;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (strcmp(mode, "thread") == 0) {
        pthread_t thread;
        pthread_create(&thread, NULL, converse, NULL);
        pthread_join(thread, NULL);
        return 0;
    }
    converse(NULL);
    return 0;
}
