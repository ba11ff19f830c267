/* addproduct in plain C: one level of recursion per unit of the second
   number. */
#include <stdio.h>

long long multiplica(int n1, int n2)
{
    if (n2 == 0)
        return 0;
    if (n2 == 1)
        return n1;
    if (n2 < 0)
        return multiplica(n1, n2 + 1) - n1;
    return n1 + multiplica(n1, n2 - 1);
}

int main(void)
{
    int n1, n2;
    puts("Informe dois numeros positivos:");
    fflush(stdout);
    if (scanf("%d %d", &n1, &n2) != 2)
        return 1;
    printf("%d * %d = %lld.\n", n1, n2, multiplica(n1, n2));
    return 0;
}
