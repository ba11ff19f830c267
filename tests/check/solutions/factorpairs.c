#include <stdio.h>

void resulta_em(int numero)
{
    int numeroInverso = -numero;
    int i, j;
    if (numero > numeroInverso) {
        for (i = numeroInverso; i <= numero; i++) {
            for (j = numero; j >= numeroInverso; j--) {
                if (i * j == numero)
                    printf("%d * %d = %d\n", i, j, numero);
            }
        }
    } else {
        for (i = numeroInverso; i >= numero; i--) {
            for (j = numero; j <= numeroInverso; j++) {
                if (i * j == numero)
                    printf("%d * %d = %d\n", i, j, numero);
            }
        }
    }
}

int main()
{
    int n;
    printf("Informe um numero: ");
    scanf("%d", &n);
    resulta_em(n);
}
