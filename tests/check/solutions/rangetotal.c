/* rangetotal in plain C: one integer added per step, the sum in 64 bits.
   The loop stops at the larger end itself, as an int counter cannot step
   past 2147483647 without overflowing. */
#include <stdio.h>

long long somaIntervalo(int n1, int n2)
{
    int menor, maior, i;
    long long n = 0;
    if (n1 < n2) {
        menor = n1;
        maior = n2;
    } else {
        menor = n2;
        maior = n1;
    }
    for (i = menor; i <= maior; i++) {
        n += i;
        if (i == maior)
            break;
    }
    return n;
}

int main(void)
{
    int n1, n2;
    puts("Informe o inicio e o fim do intervalo:");
    fflush(stdout);
    if (scanf("%d %d", &n1, &n2) != 2)
        return 1;
    printf("Resultado: %lld\n", somaIntervalo(n1, n2));
    return 0;
}
