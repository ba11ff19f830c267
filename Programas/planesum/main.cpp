// Complex-number sum: a record passed to a function by value and returned
// from it by value.
#include "console.hpp"

struct complexo {
    float r;
    float i;
};
using Complexo = complexo;

// n1 and n2 are copies, so the caller's records stay as they were.
Complexo somaComplexo(Complexo n1, Complexo n2)
{
    Complexo n3;
    n3.r = n1.r + n2.r;
    n3.i = n1.i + n2.i;
    return n3;
}

int main()
{
    Complexo n1;
    Complexo n2;

    console::escreveLinha("Informe a parte real e imaginaria de n1:");
    console::le("%f %f", n1.r, n1.i);
    console::escreveLinha("Informe a parte real e imaginaria de n2:");
    console::le("%f %f", n2.r, n2.i);

    Complexo n3 = somaComplexo(n1, n2);
    console::escreve("A soma eh: %.2f + %.2fi\n", n3.r, n3.i);
    return 0;
}
