// Personal data echo: variables whose start values stand in for whatever a
// read does not fill.
#include "console.hpp"

int main()
{
    int idade = 27;
    char sexo = 'M';

    // tentaLer leaves a variable as it was when its read finds nothing. A
    // letter where the age belongs stays in the input and becomes the sex.
    console::tentaLer("%d", idade);
    console::tentaLer(" %c", sexo);

    console::escreve("Idade = %d\nSexo = %c", idade, sexo);
    return 0;
}
