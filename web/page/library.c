/* What the page's C library adds for a student's program (compiler.js
   builds it into libpage.a, which every program is linked with; a member
   is taken only where the program needs it).

   A read of standard input first writes what waits in standard output's
   buffer, when both are a terminal: the prompt before a scanf is on the
   screen before the program waits, as with glibc and the course's runtime.
   The C library here would keep it until the line is full.

   fflush(stdin) leaves the input as it is, as glibc does with a pipe or a
   terminal; the C library here would throw away what is read ahead.

   gets() is there, as glibc has it for a program that calls it, unsafe as
   it is: the compiler's worker warns wherever a program uses it. */
#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

size_t __real___stdio_read(FILE *file, unsigned char *buffer, size_t length);

size_t __wrap___stdio_read(FILE *file, unsigned char *buffer, size_t length)
{
    if (file == stdin && isatty(0) && isatty(1))
        fflush(stdout);
    return __real___stdio_read(file, buffer, length);
}

int __real_fflush(FILE *file);

int __wrap_fflush(FILE *file)
{
    return file == stdin ? 0 : __real_fflush(file);
}

char *gets(char *line)
{
    size_t length = 0;
    int c;
    while ((c = getchar()) != EOF && c != '\n')
        line[length++] = (char)c;
    line[length] = '\0';
    /* NULL at the end of the input with nothing read, or on an error. */
    return (c == EOF && (length == 0 || ferror(stdin))) ? NULL : line;
}
