// troca called directly: the cases main never reaches.
#include <gtest/gtest.h>

#include <limits>

// Checks through pointers that one call of troca exchanges two values and a second restores them,
// and that passing one address twice changes nothing.
void troca(int* a, int* b);

namespace {

constexpr int smallest = std::numeric_limits<int>::min();
constexpr int largest = std::numeric_limits<int>::max();

struct SwapCase {
    int a, b;
};

class Swap : public testing::TestWithParam<SwapCase> {};

TEST_P(Swap, ExchangesExactlyAndTwiceRestores)
{
    const SwapCase& c = GetParam();
    int a = c.a;
    int b = c.b;
    troca(&a, &b);
    EXPECT_EQ(a, c.b);
    EXPECT_EQ(b, c.a);
    troca(&a, &b);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
}

INSTANTIATE_TEST_SUITE_P(Cases, Swap, testing::Values(
    SwapCase{1, 2},
    SwapCase{7, 7},
    SwapCase{smallest, largest},
    SwapCase{-1, 0}));

TEST(SwapSameAddress, KeepsTheValue)
{
    for (int value : {42, smallest, largest}) {
        int v = value;
        // Both pointers name v here: a swap by XOR would leave 0 instead of 42.
        troca(&v, &v);
        EXPECT_EQ(v, value);
    }
}

} // namespace
