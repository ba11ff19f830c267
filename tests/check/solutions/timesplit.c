/* timesplit in plain C. */
#include <stdio.h>

int main(void)
{
    int n, h, m, s;
    printf("Informe os segundos: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1)
        return 1;
    h = n / 3600;
    /* The remainder drops the whole hours first: 3725 leaves 125, which gives 2 minutes. */
    m = n % 3600 / 60;
    s = n % 60;
    printf("Resultado: %dh %dm %ds", h, m, s);
    return 0;
}
