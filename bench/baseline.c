/* The same text as classlist with a count of 0, written by a C program: the
   start-up cost a console program of the course should not exceed. */
#include <stdio.h>

int main(void)
{
    int n;
    printf("Informe o numero de alunos: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1)
        return 1;
    puts("             ALUNOS             ");
    puts("________________________________");
    return 0;
}
