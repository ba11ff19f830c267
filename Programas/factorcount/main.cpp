// Recursive divisor count: every candidate from n down to 1 is tried, one
// level of recursion each, and each one that divides n adds 1.
#include "console.hpp"

int divisores(int n, int d)
{
    if (d == 1)
        return 1;
    if (n % d == 0)
        return divisores(n, d - 1) + 1;
    return divisores(n, d - 1);
}

int main()
{
    int n, d, res;
    console::escreve("Informe n: ");
    console::le("%d", n);
    // Every positive number divides 0: there is no count to give.
    if (n == 0)
        console::falha("0 tem infinitos divisores");
    // Each candidate is one nested call, and the stack holds only so many.
    if (n > console::profundidadeMaxima || n < -console::profundidadeMaxima)
        console::falha("n pede mais de %d niveis de recursao", console::profundidadeMaxima);
    // A negative number has the divisors of its magnitude.
    d = n < 0 ? -n : n;
    res = console::chamaComPilhaGrande(divisores, n, d);
    console::escreve("%d tem %d divisores.\n", n, res);
    return 0;
}
