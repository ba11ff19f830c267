// Student roster: an array of records on the heap, sized when the program
// runs, filled and written by procedures that take its address and length.
#include <cstddef>
#include <cstdint>
#include <new>

#include "console.hpp"

struct aluno {
    int matricula;
    char nome[30];
    float coeficiente;
};
using Aluno = aluno;

void leVetorAlunos(Aluno* alunos, int n)
{
    for (int i = 0; i < n; i++) {
        console::escreve("\nAluno %d\n", i + 1);
        console::escreve("Matricula: ");
        console::le("%d", alunos[i].matricula);
        console::escreve("Nome: ");
        // The blank skips the line break left by the number, and empty lines.
        console::le(" %[^\n]s", alunos[i].nome);
        console::escreve("Coeficiente: ");
        console::le("%f", alunos[i].coeficiente);
    }
}

void imprimeVetorAlunos(const Aluno* alunos, int n)
{
    console::escreveLinha("             ALUNOS             ");
    console::escreveLinha("________________________________");
    for (int i = 0; i < n; i++) {
        console::escreve("\nAluno %d\n", i + 1);
        console::escreve("   Matricula: %d\n", alunos[i].matricula);
        console::escreve("   Nome: %s\n", alunos[i].nome);
        console::escreve("   Coeficiente: %.2f\n", alunos[i].coeficiente);
        console::escreveLinha("________________________________");
    }
}

int main()
{
    int n;
    console::escreve("Informe o numero de alunos: ");
    console::le("%d", n);

    // No record is stored for a count of zero or less, so no room is needed.
    Aluno* alunos = nullptr;
    if (n > 0) {
        // With nothrow, room that cannot be had is a null address, not a
        // crash. Room beyond the largest block there can be (a 32-bit
        // system's limit) would make new throw instead, so it is not asked for.
        if (static_cast<std::size_t>(n) <= SIZE_MAX / 2 / sizeof(Aluno))
            alunos = new (std::nothrow) Aluno[static_cast<std::size_t>(n)];
        if (alunos == nullptr)
            console::falha("nao ha memoria para %d alunos", n);
    }

    leVetorAlunos(alunos, n);
    console::limpaTela();
    imprimeVetorAlunos(alunos, n);

    delete[] alunos;
    return 0;
}
