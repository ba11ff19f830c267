// The writing of the console layer: formats and the two-decimal Real.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "output.hpp"

namespace console::detail {
namespace {

// Checks the exact text that append_real2 and append_formatted add to a string. Two small helpers
// give each call a fresh empty string, so no case sees another's output. The Reals come from a
// table, one test for each row, while the formats are called with their arguments written out
// beside the expected text.
std::string real2(double value)
{
    std::string text;
    append_real2(text, value);
    return text;
}

struct RealCase {
    // A double holds every float exactly, so a row such as 99.995f keeps the float's own value,
    // about 99.995003, and rounds up to 100.00.
    double value;
    const char* text;
};

class RealWrite : public testing::TestWithParam<RealCase> {};

// 0.125 is exact in binary, a true tie, and gives 0.13 where rounding half to even would give
// 0.12; 0.995 is stored slightly below its tie and gives 0.99.
TEST_P(RealWrite, RoundsTheExactValueAndTiesAwayFromZero)
{
    EXPECT_EQ(real2(GetParam().value), GetParam().text);
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// The sign stays on a zero and on a negative value that rounds to zero, but a NaN is written
// without one.
INSTANTIATE_TEST_SUITE_P(Cases, RealWrite, testing::Values(
    RealCase{0.0, "0.00"},
    RealCase{8.0, "8.00"},
    RealCase{7.5, "7.50"},
    RealCase{9.876f, "9.88"},
    RealCase{0.125, "0.13"},
    RealCase{15.625, "15.63"},
    RealCase{-0.125, "-0.13"},
    RealCase{8.125f, "8.13"},
    RealCase{2.675, "2.67"},  // its binary value lies below the tie
    RealCase{2.675f, "2.67"},
    RealCase{0.005, "0.01"},
    RealCase{0.004999, "0.00"},
    RealCase{0.995, "0.99"},
    RealCase{0.999, "1.00"},
    RealCase{99.995f, "100.00"},
    RealCase{-2.0, "-2.00"},
    RealCase{-0.0, "-0.00"},
    RealCase{16777216.0f, "16777216.00"},
    // A whole Real is m * 2^e, its decimal digits scaled by 2^e up to 29
    // bits at a time: the ends of the ranges whose last step is 28 or 29 bits.
    RealCase{0x1.fffffffffffffp+79, "1208925819614629040488448.00"},
    RealCase{0x1p80, "1208925819614629174706176.00"},
    RealCase{1.5e24f, "1500000020772641782628352.00"},
    RealCase{0x1.fffffffffffffp+80, "2417851639229258080976896.00"},
    RealCase{0x1p81, "2417851639229258349412352.00"},
    RealCase{0x1p109, "649037107316853453566312041152512.00"},
    RealCase{0x1.fffffffffffffp+109, "1298074214633706763017436006449152.00"},
    RealCase{0x1p110, "1298074214633706907132624082305024.00"},
    RealCase{1e38f, "99999996802856924650656260769173209088.00"},
    RealCase{3.4028234663852886e38, "340282346638528859811704183484516925440.00"},
    RealCase{1e300, "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.00"},
    RealCase{std::numeric_limits<float>::denorm_min(), "0.00"},
    // A subnormal double: its exponent is that of the smallest normal one.
    RealCase{std::numeric_limits<double>::denorm_min(), "0.00"},
    RealCase{-std::numeric_limits<double>::denorm_min(), "-0.00"},
    RealCase{0x0.fffffffffffffp-1022, "0.00"},
    RealCase{infinity, "inf"},
    RealCase{-infinity, "-inf"},
    RealCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
    RealCase{-std::numeric_limits<double>::quiet_NaN(), "nan"}));

// append_formatted gets the address of the first argument and no count, so the list must hold one
// for each conversion that takes a value.
std::string formatted(const char* format, std::initializer_list<WriteArgument> arguments)
{
    std::string text;
    append_formatted(text, format, arguments.begin());
    return text;
}

TEST(FormattedWrite, FillsEachConversionInOrder)
{
    EXPECT_EQ(formatted("%d * %d = %d.\n", {write_argument(4), write_argument(-3), write_argument(-12LL)}),
              "4 * -3 = -12.\n");
    // 5000050000 needs more than 32 bits, so a plain %d must take its width from the argument.
    EXPECT_EQ(formatted("Resultado: %d\n", {write_argument(5000050000LL)}), "Resultado: 5000050000\n");
    // 2147483648 does not fit an int, so negating that literal would give a wider type; the
    // subtraction stays an int.
    EXPECT_EQ(formatted("%d", {write_argument(-2147483647 - 1)}), "-2147483648");
    EXPECT_EQ(formatted("A soma eh: %.2f + %.2fi\n", {write_argument(1.0f), write_argument(-2.0f)}),
              "A soma eh: 1.00 + -2.00i\n");
    EXPECT_EQ(formatted("Sexo = %c", {write_argument('F')}), "Sexo = F");
    EXPECT_EQ(formatted("   Nome: %s\n", {write_argument("Ana ")}), "   Nome: Ana \n");
    EXPECT_EQ(formatted("100%%", {}), "100%");
    EXPECT_EQ(formatted("%d%% de %d%%", {write_argument(50), write_argument(100)}), "50% de 100%");
}

// A format's text beyond ASCII (UTF-8) is written byte for byte.
TEST(FormattedWrite, TextBeyondAsciiIsWrittenAsItIs)
{
    EXPECT_EQ(formatted("Número: %d €\n", {write_argument(7)}), "Número: 7 €\n");
    EXPECT_EQ(formatted("%s", {write_argument("ação")}), "ação");
}

TEST(FormattedWrite, TextArrayWithoutZeroStopsAtItsEnd)
{
    // Four letters leave no room for a terminator, so the end can only come from the array's size.
    const char full[4] = {'a', 'b', 'c', 'd'};
    const char line[8] = "ab";
    EXPECT_EQ(formatted("[%s][%s]", {write_argument(full), write_argument(line)}), "[abcd][ab]");
}

} // namespace
} // namespace console::detail
