// Character replacement in a line: a character array handed to a procedure
// by its address and a length, and changed in place.
#include "console.hpp"

// Examines exactly tamanho positions; a zero character is examined like any
// other, so the caller decides how far the work goes.
void substitui(char* vetor, int tamanho, char antigo, char novo)
{
    for (int i = 0; i < tamanho; i++) {
        if (vetor[i] == antigo)
            vetor[i] = novo;
    }
}

int main()
{
    // Every position starts as a zero character, so the positions after the
    // text that substitui examines hold a known value.
    char string[100] = {};
    char antigo;
    char novo;

    console::escreveLinha("Informe a string: ");
    // No blank before %[^\n]: blanks at the start of the line are text.
    console::le("%[^\n]s", string);
    console::escreveLinha("Caractere a ser substituido e o novo caractere: ");
    console::le(" %c", antigo);
    console::le(" %c", novo);

    // All 100 positions, not only the text: the capacity, not the length.
    substitui(string, 100, antigo, novo);
    console::escreve("Nova string:\n%s", string);
    return 0;
}
