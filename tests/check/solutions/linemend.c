/* linemend in plain C. The line is read with a width, so it cannot overrun
   the array. */
#include <stdio.h>

void substitui(char *vetor, int tamanho, char antigo, char novo)
{
    int i;
    for (i = 0; i < tamanho; i++) {
        if (vetor[i] == antigo)
            vetor[i] = novo;
    }
}

int main(void)
{
    char string[100] = {0};
    char antigo, novo;
    puts("Informe a string: ");
    fflush(stdout);
    scanf("%99[^\n]", string);
    puts("Caractere a ser substituido e o novo caractere: ");
    fflush(stdout);
    scanf(" %c", &antigo);
    scanf(" %c", &novo);
    substitui(string, 100, antigo, novo);
    printf("Nova string:\n%s", string);
    return 0;
}
