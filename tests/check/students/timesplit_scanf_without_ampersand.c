/*
 * Splits a number of seconds into hours, minutes and seconds.
 */
#include <stdio.h>

int main()
{
    int n, h, m, s;
    printf("Informe os segundos: ");
    scanf("%d", n);
    h = n / 3600;
    m = (n % 3600) / 60;
    s = n % 60;
    printf("Resultado: %dh %dm %ds", h, m, s);
    return 0;
}
