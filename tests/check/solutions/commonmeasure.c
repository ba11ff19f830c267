#include <stdio.h>

int mdc(int n1, int n2)
{
    int maior, i;
    int mdc = 0;
    if (n1 < n2)
        maior = n2;
    else
        maior = n1;
    for (i = 1; i <= maior; i++) {
        if (n1 % i == 0 && n2 % i == 0)
            mdc = i;
    }
    return mdc;
}

int main()
{
    int n1, n2, n;
    puts("Informe dois numeros inteiros:");
    scanf("%d %d", &n1, &n2);
    n = mdc(n1, n2);
    printf("Resultado: %d\n", n);
    return 0;
}
