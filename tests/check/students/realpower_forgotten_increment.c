/*
 * Reads a real base and an integer exponent, passes both to potencia and prints what it returns
 * with two decimals.
 */
#include <stdio.h>

float potencia(float base, int expoente)
{
    float resultado = base;
    int i;
    i = 2;
    while (i <= expoente)
        resultado = resultado * base;
    return resultado;
}

int main()
{
    float base, resultado;
    int expoente;
    puts("Informe a base e o expoente:");
    scanf("%f %d", &base, &expoente);
    resultado = potencia(base, expoente);
    printf("Resultado: %.2f\n", resultado);
    return 0;
}
