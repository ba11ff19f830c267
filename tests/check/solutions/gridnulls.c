/* gridnulls in plain C. */
#include <stdio.h>

int main(void)
{
    int M[5][5];
    int contZeros = 0;
    int i, j;
    puts("Informe os valores de uma matriz 5x5");
    /* Pushes the prompt out before the read waits, even where stdout is a pipe and so fully
       buffered. */
    fflush(stdout);
    for (i = 0; i < 5; i++) {
        for (j = 0; j < 5; j++) {
            scanf("%d", &M[i][j]);
            if (M[i][j] == 0)
                contZeros++;
        }
    }
    printf("Zeros: %d\n", contZeros);
    return 0;
}
