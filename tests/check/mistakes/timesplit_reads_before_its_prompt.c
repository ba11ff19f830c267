/* Mistake: the seconds are read before the prompt is written; through a pipe the output is the same. */
#include <stdio.h>

int main()
{
    int n, h, m, s;
    scanf("%d", &n);
    printf("Informe os segundos: ");
    h = n / 3600;
    m = (n % 3600) / 60;
    s = n % 60;
    printf("Resultado: %dh %dm %ds", h, m, s);
    return 0;
}
