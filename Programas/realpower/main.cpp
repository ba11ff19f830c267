// Real power: a Real base raised to an Integer exponent by repeated
// multiplication, every product rounded to single precision.
#include <cfloat>
#include <cmath>

#include "console.hpp"

// Each product must be rounded to a float before the next factor; the x87
// unit of a 32-bit build would keep them in 80 bits unless told to use SSE2.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float (-msse2 -mfpmath=sse)");

float potencia(float base, int expoente)
{
    if (expoente == 0)
        return 1.0f;
    // The magnitude of -2147483648 does not fit an int, so the count is a long long.
    long long vezes = expoente < 0 ? -static_cast<long long>(expoente) : expoente;
    float resultado = base;
    for (long long i = 2; i <= vezes; i++) {
        float produto = resultado * base;
        // A pass that leaves the value unchanged, sign included, will do so
        // on every later pass too (0.00 and inf get there soon): stop early.
        if (produto == resultado && std::signbit(produto) == std::signbit(resultado))
            break;
        resultado = produto;
    }
    // A negative exponent: 1 over the power of its magnitude.
    if (expoente < 0)
        resultado = 1.0f / resultado;
    return resultado;
}

int main()
{
    float base, resultado;
    int expoente;
    console::escreveLinha("Informe a base e o expoente:");
    console::le("%f %d", base, expoente);
    resultado = potencia(base, expoente);
    console::escreve("Resultado: %.2f\n", resultado);
    return 0;
}
