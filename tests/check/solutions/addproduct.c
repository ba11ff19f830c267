#include <stdio.h>

int multiplica(int n1, int n2)
{
    if (n2 == 0)
        return 0;
    if (n2 == 1)
        return n1;
    return n1 + multiplica(n1, n2 - 1);
}

int main()
{
    int n1, n2, res;
    puts("Informe dois numeros positivos:");
    scanf("%d %d", &n1, &n2);
    res = multiplica(n1, n2);
    printf("%d * %d = %d.\n", n1, n2, res);
    return 0;
}
