/* Mistake: the prompt is written with puts, which adds a line break, where the exercise has printf. */
#include <stdio.h>

int main()
{
    int n, h, m, s;
    puts("Informe os segundos: ");
    scanf("%d", &n);
    h = n / 3600;
    m = (n % 3600) / 60;
    s = n % 60;
    printf("Resultado: %dh %dm %ds", h, m, s);
    return 0;
}
