/* repeat COUNT INPUT PROGRAM: runs PROGRAM COUNT times, one run after the
   other, each with standard input from INPUT and standard output to
   /dev/null; fails unless every run ends with status 0. hyperfine times it,
   so that a start-up of a fraction of a millisecond is timed over many runs
   and no shell is started for any of them. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    long count, i;
    if (argc != 4 || (count = strtol(argv[1], NULL, 10)) < 1) {
        fprintf(stderr, "usage: repeat COUNT INPUT PROGRAM\n");
        return 2;
    }
    for (i = 0; i < count; i++) {
        char *arguments[] = {argv[3], NULL};
        posix_spawn_file_actions_t files;
        pid_t pid;
        int status;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, argv[2], O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[3], &files, NULL, arguments, environ) != 0) {
            perror(argv[3]);
            return 1;
        }
        posix_spawn_file_actions_destroy(&files);
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "repeat: a run of %s failed\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
