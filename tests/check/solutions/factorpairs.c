/* factorpairs in plain C, by the same search as the C++ program: the
   divisors up to the square root, each with its partner, sorted in the order
   the nested search would meet them. */
#include <stdio.h>
#include <stdlib.h>

static int ascending(const void *a, const void *b)
{
    long long x = *(const long long *)a, y = *(const long long *)b;
    return (x > y) - (x < y);
}

static int descending(const void *a, const void *b)
{
    return ascending(b, a);
}

void resulta_em(int numero)
{
    /* A 32-bit number has at most 1600 divisors, so at most 6400 factors. */
    long long magnitude, d, fatores[6400];
    size_t count = 0, k;
    if (numero == 0) {
        printf("%d * %d = %d\n", 0, 0, numero);
        return;
    }
    magnitude = numero < 0 ? -(long long)numero : numero;
    for (d = 1; d * d <= magnitude; d++) {
        if (magnitude % d == 0) {
            long long parceiro = magnitude / d;
            fatores[count++] = d;
            fatores[count++] = -d;
            if (parceiro != d) {
                fatores[count++] = parceiro;
                fatores[count++] = -parceiro;
            }
        }
    }
    qsort(fatores, count, sizeof fatores[0], numero > 0 ? ascending : descending);
    for (k = 0; k < count; k++)
        printf("%lld * %lld = %d\n", fatores[k], numero / fatores[k], numero);
}

int main(void)
{
    int n;
    printf("Informe um numero: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1)
        return 1;
    resulta_em(n);
    return 0;
}
