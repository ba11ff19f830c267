/* classlist in plain C. The console clear is left out: through a file the
   C++ program writes nothing for it either, and system("cls") would start a
   shell. The name is read with a width, so it cannot overrun its field. */
#include <stdio.h>
#include <stdlib.h>

typedef struct aluno {
    int matricula;
    char nome[30];
    float coeficiente;
} Aluno;

void leVetorAlunos(Aluno *alunos, int n)
{
    int i;
    for (i = 0; i < n; i++) {
        printf("\nAluno %d\n", i + 1);
        printf("Matricula: ");
        fflush(stdout);
        scanf("%d", &alunos[i].matricula);
        printf("Nome: ");
        fflush(stdout);
        scanf(" %29[^\n]", alunos[i].nome);
        printf("Coeficiente: ");
        fflush(stdout);
        scanf("%f", &alunos[i].coeficiente);
    }
}

void imprimeVetorAlunos(const Aluno *alunos, int n)
{
    int i;
    puts("             ALUNOS             ");
    puts("________________________________");
    for (i = 0; i < n; i++) {
        printf("\nAluno %d\n", i + 1);
        printf("   Matricula: %d\n", alunos[i].matricula);
        printf("   Nome: %s\n", alunos[i].nome);
        printf("   Coeficiente: %.2f\n", alunos[i].coeficiente);
        puts("________________________________");
    }
}

int main(void)
{
    int n;
    Aluno *alunos = NULL;
    printf("Informe o numero de alunos: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1)
        return 1;
    if (n > 0 && (alunos = malloc((size_t)n * sizeof(Aluno))) == NULL)
        return 1;
    leVetorAlunos(alunos, n);
    imprimeVetorAlunos(alunos, n);
    free(alunos);
    return 0;
}
