/* Mistake: the program waits for Enter in a loop that never ends at the end of the input; the result it wrote through a pipe still waits in its buffer when it is stopped. */
#include <stdio.h>

int main()
{
    int n, h, m, s;
    printf("Informe os segundos: ");
    scanf("%d", &n);
    h = n / 3600;
    m = (n % 3600) / 60;
    s = n % 60;
    printf("Resultado: %dh %dm %ds", h, m, s);
    getchar(); /* the line break after the number */
    while (getchar() != '\n')
        ;
    return 0;
}
