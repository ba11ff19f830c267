/* powertable in plain C. */
#include <stdio.h>

int potencia(int base, int expoente)
{
    int resultado, i;
    if (expoente == 0)
        return 1;
    resultado = base;
    /* Starts at 2 because resultado already holds the first power: base 2 with exponent 3 goes 2,
       4, 8, and exponent 1 skips the loop. */
    for (i = 2; i <= expoente; i++)
        resultado = resultado * base;
    return resultado;
}

int main(void)
{
    /* These bounds keep the largest result at 10^9, within a 32-bit int. */
    int base, exp, maxBase = 10, maxExp = 9, n;
    for (base = 2; base <= maxBase; base++) {
        for (exp = 0; exp <= maxExp; exp++) {
            n = potencia(base, exp);
            printf("%d^%d = %d\n", base, exp, n);
        }
        putchar('\n');
    }
    return 0;
}
