// Recursive product: n1 times n2 as n1 added n2 times, one level of
// recursion per unit of n2, without a single multiplication.
#include "console.hpp"

// The sum is a long long, so a product beyond 32 bits is still true.
long long multiplica(int n1, int n2)
{
    if (n2 == 0)
        return 0;
    if (n2 == 1)
        return n1;
    // A negative n2 steps up towards 0, taking n1 away at each level.
    if (n2 < 0)
        return multiplica(n1, n2 + 1) - n1;
    return n1 + multiplica(n1, n2 - 1);
}

int main()
{
    int n1, n2;
    long long res;
    console::escreveLinha("Informe dois numeros positivos:");
    console::le("%d %d", n1, n2);
    // Each unit of n2 is one nested call, and the stack holds only so many.
    if (n2 > console::profundidadeMaxima || n2 < -console::profundidadeMaxima)
        console::falha("o segundo numero pede mais de %d niveis de recursao", console::profundidadeMaxima);
    res = console::chamaComPilhaGrande(multiplica, n1, n2);
    console::escreve("%d * %d = %d.\n", n1, n2, res);
    return 0;
}
