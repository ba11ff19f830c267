/* planesum in plain C. */
#include <stdio.h>

typedef struct complexo {
    float r;
    float i;
} Complexo;

/* Takes both numbers by value, so the caller's n1 and n2 stay as they were read. */
Complexo somaComplexo(Complexo n1, Complexo n2)
{
    Complexo n3;
    n3.r = n1.r + n2.r;
    n3.i = n1.i + n2.i;
    return n3;
}

int main(void)
{
    Complexo n1, n2, n3;
    puts("Informe a parte real e imaginaria de n1:");
    fflush(stdout);
    scanf("%f %f", &n1.r, &n1.i);
    puts("Informe a parte real e imaginaria de n2:");
    fflush(stdout);
    scanf("%f %f", &n2.r, &n2.i);
    n3 = somaComplexo(n1, n2);
    /* The plus sign is fixed text, so a negative imaginary part follows it with its own sign: 1.00
       + -2.00i. */
    printf("A soma eh: %.2f + %.2fi\n", n3.r, n3.i);
    return 0;
}
