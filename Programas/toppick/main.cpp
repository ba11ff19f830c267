// Larger of two numbers: the procedure compares them and writes the larger.
#include "console.hpp"

void maior(int x, int y)
{
    if (x > y)
        console::escreve("Maior: %d", x);
    else
        console::escreve("Maior: %d", y);
}

int main()
{
    int a, b;
    console::escreve("Informe dois numeros: ");
    console::le("%d %d", a, b);
    maior(a, b);
    return 0;
}
