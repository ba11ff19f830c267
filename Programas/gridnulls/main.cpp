// Zero count in a 5x5 matrix: a two-dimensional array filled row by row by
// two nested loops, each cell tested as soon as it is read.
#include "console.hpp"

int main()
{
    int M[5][5];
    int contZeros = 0;

    console::escreveLinha("Informe os valores de uma matriz 5x5");
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) {
            console::le("%d", M[i][j]);
            if (M[i][j] == 0)
                contZeros++;
        }
    }

    console::escreve("Zeros: %d\n", contZeros);
    return 0;
}
