/*
 * Reads two integers and has maior print the larger, or y when equal.
 */
#include <stdio.h>

void maior(int x, int y)
{
    if (x > y)
        printf("Maior: %d", x);
    else
        printf("Maior: %d", y);
}

int main()
{
    int a, b;
    printf("Informe dois numeros: ");
    scanf("%d %d", &a, &b);
    maior(a, b);
    system("pause");
    return 0;
}
