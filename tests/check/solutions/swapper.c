#include <stdio.h>

void troca(int *a, int *b)
{
    int temp;
    temp = *a;
    *a = *b;
    *b = temp;
}

int main()
{
    int x = 1, y = 2;
    troca(&x, &y);
    printf("%d %d\n", x, y);
    return 0;
}
