/* commonmeasure in plain C: the same trial of every candidate from 1 up to
   the larger number. The loop stops at the larger number itself, as an int
   counter cannot step past 2147483647 without overflowing. */
#include <stdio.h>

int mdc(int n1, int n2)
{
    int maior, i, mdc = 0;
    if (n1 < n2)
        maior = n2;
    else
        maior = n1;
    for (i = 1; i <= maior; i++) {
        if (n1 % i == 0 && n2 % i == 0)
            mdc = i;
        if (i == maior)
            break;
    }
    return mdc;
}

int main(void)
{
    int n1, n2, n;
    puts("Informe dois numeros inteiros:");
    fflush(stdout);
    if (scanf("%d %d", &n1, &n2) != 2)
        return 1;
    n = mdc(n1, n2);
    printf("Resultado: %d\n", n);
    return 0;
}
