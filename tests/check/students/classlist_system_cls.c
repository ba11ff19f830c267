/*
 * Reads a count and that many student records from standard input, then prints them back as a
 * list. main allocates the array once the count is known, lends it to the reading and then the
 * printing function, and frees it at the end. The screen clear runs between the two, so the list
 * follows the dialogue.
 */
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
        scanf("%d", &alunos[i].matricula);
        printf("Nome: ");
        /* The leading space skips the line break left after the number; the set then reads to the
           end of the line, so a name may contain spaces. */
        scanf(" %[^\n]s", alunos[i].nome);
        printf("Coeficiente: ");
        scanf("%f", &alunos[i].coeficiente);
    }
}

void imprimeVetorAlunos(Aluno *alunos, int n)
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

int main()
{
    int n;
    Aluno *alunos;
    printf("Informe o numero de alunos: ");
    scanf("%d", &n);
    alunos = (Aluno *) malloc(n * sizeof(Aluno));
    leVetorAlunos(alunos, n);
    system("cls");
    imprimeVetorAlunos(alunos, n);
    free(alunos);
    return 0;
}
