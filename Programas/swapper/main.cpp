// Swap through addresses: a procedure that exchanges two of its caller's
// variables through their addresses.
#include "console.hpp"

// Only copies, no arithmetic, so every int is exchanged exactly, and one
// address passed twice leaves its value as it was.
void troca(int* a, int* b)
{
    int temp = *a;
    *a = *b;
    *b = temp;
}

int main()
{
    int x = 1;
    int y = 2;

    troca(&x, &y);
    console::escreve("%d %d\n", x, y);
    return 0;
}
