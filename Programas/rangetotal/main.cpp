// Interval sum: every integer from the smaller end to the larger one, both
// included, added one by one.
#include "console.hpp"

// 64 bits for the sum, so it is the true one even where it leaves the range
// of an int (1 to 100000 gives 5000050000).
long long somaIntervalo(int n1, int n2)
{
    int menor, maior;
    if (n1 < n2) {
        menor = n1;
        maior = n2;
    } else {
        menor = n2;
        maior = n1;
    }

    long long n = 0;
    // 64 bits for i as well: a counter of int could never pass
    // maior = 2147483647, so the loop would not end.
    for (long long i = menor; i <= maior; i++)
        n += i;
    return n;
}

int main()
{
    int n1, n2;
    long long n;
    console::escreveLinha("Informe o inicio e o fim do intervalo:");
    console::le("%d %d", n1, n2);
    n = somaIntervalo(n1, n2);
    console::escreve("Resultado: %d\n", n);
    return 0;
}
