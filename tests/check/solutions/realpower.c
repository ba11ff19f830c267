/* realpower in plain C: every pass of the loop runs, as the exercise gives
   it. The counter is a long long, so that it can pass the exponent
   2147483647 (and the magnitude of -2147483648); a negative exponent gives 1
   over the power of its magnitude, as in the C++ program. */
#include <stdio.h>

float potencia(float base, int expoente)
{
    long long vezes = expoente < 0 ? -(long long)expoente : expoente;
    long long i;
    float resultado = base;
    if (expoente == 0)
        return 1.0f;
    for (i = 2; i <= vezes; i++)
        resultado = resultado * base;
    if (expoente < 0)
        resultado = 1.0f / resultado;
    return resultado;
}

int main(void)
{
    float base, resultado;
    int expoente;
    puts("Informe a base e o expoente:");
    fflush(stdout);
    if (scanf("%f %d", &base, &expoente) != 2)
        return 1;
    resultado = potencia(base, expoente);
    printf("Resultado: %.2f\n", resultado);
    return 0;
}
