/* toppick in plain C. */
#include <stdio.h>

void maior(int x, int y)
{
    /* Equal numbers take the else branch, which prints the same value either way. */
    if (x > y)
        printf("Maior: %d", x);
    else
        printf("Maior: %d", y);
}

int main(void)
{
    int a, b;
    printf("Informe dois numeros: ");
    fflush(stdout);
    if (scanf("%d %d", &a, &b) != 2)
        return 1;
    maior(a, b);
    return 0;
}
