/* Mistake: the inner loop steps the base instead of the exponent, so it never ends and writes all the while. */
#include <stdio.h>

int potencia(int base, int expoente)
{
    int resultado = base;
    int i = 2;
    if (expoente == 0)
        return 1;
    while (i <= expoente) {
        resultado = resultado * base;
        i++;
    }
    return resultado;
}

int main()
{
    int base, exp, maxBase = 10, maxExp = 9, n;
    for (base = 2; base <= maxBase; base++) {
        for (exp = 0; exp <= maxExp; base++) {
            n = potencia(base, exp);
            printf("%d^%d = %d\n", base, exp, n);
        }
        putchar('\n');
    }
}
