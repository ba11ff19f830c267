/* A correct timesplit whose one statement without effect, nested in
   macros, makes a million warnings of some thousand bytes each (FLOOD
   defined before it makes fewer). */
#include <stdio.h>

#define TEN(s) s s s s s s s s s s
#ifndef FLOOD
#define FLOOD(s) TEN(TEN(TEN(TEN(TEN(TEN(s))))))
#endif

int main()
{
    int n;
    printf("Informe os segundos: ");
    scanf("%d", &n);
    FLOOD(n;)
    printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60);
    return 0;
}
