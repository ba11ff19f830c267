// Real power: a Real base raised to an Integer exponent by repeated
// multiplication, every product rounded to single precision.
#include <cfloat>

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
    float anterior = 1.0f; // the power before resultado: base to the 0
    float resultado = base;
    for (long long i = 2; i <= vezes; i++) {
        float produto = resultado * base;
        // A product equal to the one two passes before (two more factors of
        // the base leave its sign as it was) means the values now repeat
        // every two passes: a value that no longer changes (0.00, inf), or
        // one that alternates (1 and -1, inf and -inf, 0 and -0 for a
        // negative base). The last pass would give produto after an even
        // number of passes more, and resultado after an odd number.
        if (produto == anterior) {
            if ((vezes - i) % 2 == 0)
                resultado = produto;
            break;
        }
        anterior = resultado;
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
