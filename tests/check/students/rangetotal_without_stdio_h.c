/* Adds up the integers between two numbers, both ends included, after putting the ends in order: 5
   and 2 give 2 + 3 + 4 + 5 = 14. */
int somaIntervalo(int n1, int n2)
{
    int menor, maior, i;
    int n = 0;
    if (n1 < n2) {
        menor = n1;
        maior = n2;
    } else {
        menor = n2;
        maior = n1;
    }
    for (i = menor; i <= maior; i++)
        n = n + i;
    return n;
}

int main()
{
    int n1, n2, n;
    puts("Informe o inicio e o fim do intervalo:");
    scanf("%d %d", &n1, &n2);
    n = somaIntervalo(n1, n2);
    printf("Resultado: %d\n", n);
    return 0;
}
