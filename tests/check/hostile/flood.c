/* Writes one character at a time, each write a system call of its own,
   past any output limit (FLOOD_CHARACTER, "7" without it): a long run of
   one word, as an endless loop that prints digits writes it. */
#include <stdio.h>
#include <unistd.h>

#ifndef FLOOD_CHARACTER
#define FLOOD_CHARACTER '7'
#endif

int main(void)
{
    const char character = FLOOD_CHARACTER;
    for (;;)
        if (write(1, &character, 1) != 1)
            return 1;
}
