/*
 * Reads an age and a letter over preset values and prints both.
 */
#include <stdio.h>

int main()
{
    int idade = 27;
    char sexo = 'M';
    scanf("%d", &idade);
    fflush(stdin);
    scanf(" %c", &sexo);
    printf("Idade = %d\nSexo = %c", idade, sexo);
    return 0;
}
