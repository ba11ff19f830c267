/*
 * Reads a line, then an old and a new character, and prints the line after replacing one with the
 * other in place.
 */
#include <stdio.h>

void substitui(char *vetor, int tamanho, char antigo, char novo)
{
    int i;
    for (i = 0; i <= tamanho; i++) {
        if (vetor[i] == antigo)
            vetor[i] = novo;
    }
}

int main()
{
    char string[100];
    char antigo, novo;
    puts("Informe a string: ");
    scanf("%[^\n]s", string);
    puts("Caractere a ser substituido e o novo caractere: ");
    /* The leading space skips the line break that the read above leaves in the input. */
    scanf(" %c", &antigo);
    scanf(" %c", &novo);
    substitui(string, 100, antigo, novo);
    printf("Nova string:\n%s", string);
    return 0;
}
