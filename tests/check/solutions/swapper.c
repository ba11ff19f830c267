/* swapper in plain C. */
#include <stdio.h>

void troca(int *a, int *b)
{
    /* Holds the first value, which the next assignment overwrites. */
    int temp = *a;
    *a = *b;
    *b = temp;
}

int main(void)
{
    int x = 1, y = 2;
    troca(&x, &y);
    printf("%d %d\n", x, y);
    return 0;
}
