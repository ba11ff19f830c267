// Tripling through addresses: a procedure that changes its caller's
// variables through the addresses it is given.
#include <limits>

#include "console.hpp"

// Each value is read through its address when its step begins, so with one
// address passed twice the second step triples the first step's result.
void triplica(int* a, int* b)
{
    // Three times a value beyond this bound does not fit in an int; such a
    // value is an error rather than a wrapped, wrong triple.
    const int limite = std::numeric_limits<int>::max() / 3;

    if (*a > limite || *a < -limite)
        console::falha("o triplo de %d nao cabe em um inteiro de 32 bits", *a);
    *a = *a * 3;

    if (*b > limite || *b < -limite)
        console::falha("o triplo de %d nao cabe em um inteiro de 32 bits", *b);
    *b = *b * 3;
}

int main()
{
    int x = 1;
    int y = 2;

    triplica(&x, &y);
    console::escreve("%d %d\n", x, y);
    return 0;
}
