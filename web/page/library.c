/* What the page's C library adds for a student's program (compiler.js
   builds it into libpage.a, which every program is linked with; a member
   is taken only where the program needs it).

   A read of standard input first writes what waits in standard output's
   buffer, when both are a terminal: the prompt before a scanf is on the
   screen before the program waits, as with glibc and the course's runtime.
   The C library here would keep it until the line is full. */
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
