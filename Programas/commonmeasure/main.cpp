// Greatest common divisor by trial division: every candidate from 1 up to
// the larger number is tried, and the last one that divides both is kept.
#include "console.hpp"

int mdc(int n1, int n2)
{
    int maior;
    if (n1 < n2)
        maior = n2;
    else
        maior = n1;

    int mdc = 0;
    for (int i = 1; i <= maior; i++) {
        // The remainder is 0 for a negative number too when i divides its
        // magnitude, and always for 0.
        if (n1 % i == 0 && n2 % i == 0)
            mdc = i;
        // maior is the last candidate. For maior = 2147483647 an int could
        // never pass it, so the trial ends here rather than at the test above.
        if (i == maior)
            break;
    }
    return mdc;
}

int main()
{
    int n1, n2, n;
    console::escreveLinha("Informe dois numeros inteiros:");
    console::le("%d %d", n1, n2);
    n = mdc(n1, n2);
    console::escreve("Resultado: %d\n", n);
    return 0;
}
