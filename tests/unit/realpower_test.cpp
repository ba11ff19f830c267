// potencia against the loop it stands for, which runs every pass: the early
// stop must give the very same Real, the sign of a zero or an inf included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

float potencia(float base, int expoente);

namespace {

// Every one of the passes, and the program's meaning of the exponents 0 and
// below: 1, and 1 over the power of the magnitude.
float everyPass(float base, int expoente)
{
    if (expoente == 0)
        return 1.0f;
    const long long vezes = expoente < 0 ? -static_cast<long long>(expoente) : expoente;
    float resultado = base;
    for (long long i = 2; i <= vezes; i++)
        resultado = resultado * base;
    return expoente < 0 ? 1.0f / resultado : resultado;
}

constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(RealPower, StopsEarlyWithTheValueOfEveryPass)
{
    const float bases[] = {
        // A negative base ends in a cycle of two: 1 and -1, inf and -inf, 0 and -0.
        -1.0f, -2.0f, -0.5f, -1e30f, -1.5f, -1.1f, -0.9f, -10.0f, -3.0f,
        // A positive one ends at a value that no longer changes.
        1.0f, 2.0f, 0.5f, 1e30f, 1.1f, 0.9f, 10.0f, 3.0f,
        0.0f, -0.0f, infinity, -infinity,
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        // The magnitude settles on a small denormal, not 0: 0.999 times it
        // rounds back to it. Negative, the sign still alternates.
        0.999f, -0.999f,
        // Changes at every pass for far longer than any exponent here.
        1.0000001f, -1.0000001f, 0.99999994f, -0.99999994f,
    };
    std::vector<int> exponents;
    for (int e = -300; e <= 1100; e++)
        exponents.push_back(e);
    for (int e : {100000, 100001, 200000, 200001, 1000000, 1000001, -200000, -200001})
        exponents.push_back(e);

    for (float base : bases) {
        for (int e : exponents) {
            const float expected = everyPass(base, e);
            const float actual = potencia(base, e);
            // The bits: 0 and -0 differ, and so would two NaNs.
            if (std::bit_cast<std::uint32_t>(actual) != std::bit_cast<std::uint32_t>(expected)) {
                ADD_FAILURE() << "potencia(" << base << ", " << e << ") is " << actual << ", every pass gives "
                              << expected;
                break;
            }
        }
    }
}

} // namespace
