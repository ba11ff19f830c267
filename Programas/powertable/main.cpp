// Power table: the powers of the bases 2 to 10 with the exponents 0 to 9,
// each one computed by repeated multiplication in a function of its own.
#include "console.hpp"

int potencia(int base, int expoente)
{
    if (expoente == 0)
        return 1;
    int resultado = base;
    for (int i = 2; i <= expoente; i++)
        resultado = resultado * base;
    return resultado;
}

int main()
{
    int base, exp, maxBase = 10, maxExp = 9, n;
    for (base = 2; base <= maxBase; base++) {
        for (exp = 0; exp <= maxExp; exp++) {
            n = potencia(base, exp);
            console::escreve("%d^%d = %d\n", base, exp, n);
        }
        // The block's last line has its own line break: this one leaves an empty line.
        console::escreveCaractere('\n');
    }
    return 0;
}
