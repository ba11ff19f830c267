/* threefold in plain C. */
#include <stdio.h>

void triplica(int *a, int *b)
{
    *a = *a * 3;
    *b = *b * 3;
}

int main(void)
{
    int x = 1, y = 2;
    triplica(&x, &y);
    printf("%d %d\n", x, y);
    return 0;
}
