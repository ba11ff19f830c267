/* system() for a student's program in the page, which has no shell: the
   console commands of the course's programs are understood, as a console
   understands them, and any other is "not found", as a shell says it. When
   the page checks a program (PAGE_SHELL=linux in its environment), every
   command is "not found", as on the Linux machine that ./check runs on. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int named(const char *command, size_t length, const char *name)
{
    return length == strlen(name) && strncasecmp(command, name, length) == 0;
}

int system(const char *command)
{
    if (command == NULL)
        return 0; /* no command processor */
    while (*command == ' ' || *command == '\t')
        command++;
    /* The first word, up to a blank or a redirection ("pause>nul"). */
    size_t length = strcspn(command, " \t>");
    const char *shell = getenv("PAGE_SHELL");
    if (shell == NULL || strcmp(shell, "linux") != 0) {
        fflush(stdout);
        if (named(command, length, "cls") || named(command, length, "clear")) {
            if (isatty(1))
                fputs("\x1b[H\x1b[2J", stdout);
            fflush(stdout);
            return 0;
        }
        if (named(command, length, "pause"))
            return 0;
    }
    fprintf(stderr, "sh: 1: %.*s: not found\n", (int)length, command);
    return 127 << 8;
}
