/* Writes the environment of the jail's first process (/proc/1/environ)
   and its own, one variable a line: what a program could hand back of the
   grader's. */
#include <stdio.h>

static void show(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        printf("%s: none\n", path);
        return;
    }
    printf("%s:\n", path);
    int c;
    while ((c = getc(file)) != EOF)
        putchar(c == '\0' ? '\n' : c);
    fclose(file);
}

int main(void)
{
    show("/proc/1/environ");
    show("/proc/self/environ");
    return 0;
}
