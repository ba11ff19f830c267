// Odd count in an interval: how many integers from the smaller end to the
// larger one, both included, leave the remainder 1 on division by 2.
#include "console.hpp"

int contaImpar(int n1, int n2)
{
    int menor, maior;
    if (n1 < n2) {
        menor = n1;
        maior = n2;
    } else {
        menor = n2;
        maior = n1;
    }

    int n = 0;
    // 64 bits: a counter of int could never pass maior = 2147483647, so the
    // loop would not end.
    for (long long i = menor; i <= maior; i++) {
        // A negative odd number leaves -1, so only positive odd numbers count.
        if (i % 2 == 1)
            n++;
    }
    return n;
}

int main()
{
    int n1, n2, n;
    console::escreveLinha("Informe o inicio e o fim do intervalo:");
    console::le("%d %d", n1, n2);
    n = contaImpar(n1, n2);
    console::escreve("Resultado: %d\n", n);
    return 0;
}
