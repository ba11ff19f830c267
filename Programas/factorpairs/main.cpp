// Factor pairs: every ordered pair of integers between -|n| and |n| whose
// product is n, negative factors included, one line per pair.
#include <algorithm>
#include <functional>
#include <vector>

#include "console.hpp"

// The lines are those of a nested search: i from one end of
// -|numero|..|numero| to the other and, for each i, every j of that range,
// with a line whenever i * j is numero. That search tries (2|numero| + 1)^2
// products, far too many for a large number. But for numero other than 0 an
// i has a partner only when it divides numero, and then just one, numero / i.
// So the divisors are found first, and each first factor is written with its
// partner in the order the search's i would meet it.
void resulta_em(int numero)
{
    // The range 0..0 holds one pair, and its product is 0.
    if (numero == 0) {
        console::escreve("%d * %d = %d\n", 0, 0, numero);
        return;
    }

    // 64 bits: the magnitude of -2147483648 does not fit in an int.
    long long magnitude = numero < 0 ? -static_cast<long long>(numero) : numero;

    // A divisor d up to the square root brings its partner magnitude / d,
    // so this finds them all; each gives a first factor of either sign.
    std::vector<long long> fatores;
    for (long long d = 1; d * d <= magnitude; d++) {
        if (magnitude % d == 0) {
            long long parceiro = magnitude / d;
            fatores.push_back(d);
            fatores.push_back(-d);
            if (parceiro != d) {
                fatores.push_back(parceiro);
                fatores.push_back(-parceiro);
            }
        }
    }

    // The search's i rises from -numero to numero for a positive number,
    // and falls from -numero to numero otherwise.
    if (numero > 0)
        std::sort(fatores.begin(), fatores.end());
    else
        std::sort(fatores.begin(), fatores.end(), std::greater<long long>());

    for (long long i : fatores)
        console::escreve("%d * %d = %d\n", i, numero / i, numero);
}

int main()
{
    int n;
    console::escreve("Informe um numero: ");
    console::le("%d", n);
    resulta_em(n);
    return 0;
}
