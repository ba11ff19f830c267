#include <stdio.h>

int divisores(int n, int d)
{
    if (d == 1)
        return 1;
    if (n % d == 0)
        return divisores(n, d - 1) + 1;
    return divisores(n, d - 1);
}

int main()
{
    int n, d, res;
    printf("Informe n: ");
    scanf("%d", &n);
    d = n;
    res = divisores(n, d);
    printf("%d tem %d divisores.\n", n, res);
    return 0;
}
