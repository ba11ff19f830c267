/* Writes digits without end: the case stops at its output limit with a
   megabyte of one word. */
#include <stdio.h>

int main()
{
    for (;;)
        fputs("0123456789", stdout);
}
