/* factorcount in plain C: one level of recursion per candidate. */
#include <stdio.h>

int divisores(int n, int d)
{
    if (d == 1)
        return 1;
    if (n % d == 0)
        return divisores(n, d - 1) + 1;
    return divisores(n, d - 1);
}

int main(void)
{
    int n;
    printf("Informe n: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1 || n == 0)
        return 1;
    printf("%d tem %d divisores.\n", n, divisores(n, n < 0 ? -n : n));
    return 0;
}
