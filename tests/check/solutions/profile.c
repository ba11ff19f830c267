/* profile in plain C. */
#include <stdio.h>

int main(void)
{
    int idade = 27;
    char sexo = 'M';
    scanf("%d", &idade);
    scanf(" %c", &sexo);
    printf("Idade = %d\nSexo = %c", idade, sexo);
    return 0;
}
