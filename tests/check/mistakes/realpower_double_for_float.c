/* Mistake: double where the exercise has a Real (float): the products are not rounded to single precision. */
#include <stdio.h>

double potencia(double base, int expoente)
{
    double resultado = base;
    int i;
    for (i = 2; i <= expoente; i++)
        resultado = resultado * base;
    return resultado;
}

int main()
{
    double base, resultado;
    int expoente;
    puts("Informe a base e o expoente:");
    scanf("%lf %d", &base, &expoente);
    resultado = potencia(base, expoente);
    printf("Resultado: %.2f\n", resultado);
    return 0;
}
