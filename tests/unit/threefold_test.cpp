// triplica called directly, with the values main never passes it.
#include <gtest/gtest.h>

#include <limits>

void triplica(int* a, int* b);

namespace {

constexpr int smallest = std::numeric_limits<int>::min();
constexpr int largest = std::numeric_limits<int>::max();

struct TripleCase {
    int a, b;
    int tripleA, tripleB;
};

class Triple : public testing::TestWithParam<TripleCase> {};

// The neighbours in the array show that nothing beside the two Integers is
// written.
TEST_P(Triple, ChangesOnlyTheTwoIntegersGiven)
{
    const TripleCase& c = GetParam();
    int values[] = {11, c.a, c.b, 13};
    triplica(&values[1], &values[2]);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], c.tripleA);
    EXPECT_EQ(values[2], c.tripleB);
    EXPECT_EQ(values[3], 13);
}

INSTANTIATE_TEST_SUITE_P(Cases, Triple, testing::Values(
    TripleCase{1, 2, 3, 6},
    TripleCase{0, -5, 0, -15},
    // The largest magnitudes whose triple still fits.
    TripleCase{715827882, -715827882, 2147483646, -2147483646},
    TripleCase{-715827882, 715827882, -2147483646, 2147483646}));

TEST(TripleSameAddress, TwiceGivesNineTimes)
{
    int value = -5;
    triplica(&value, &value);
    EXPECT_EQ(value, -45);

    value = 238609294; // nine times it is just below 2^31
    triplica(&value, &value);
    EXPECT_EQ(value, 2147483646);
}

struct OverflowCase {
    int a, b;
    const char* message;
};

class TripleBeyond32BitsDeathTest : public testing::TestWithParam<OverflowCase> {};

TEST_P(TripleBeyond32BitsDeathTest, IsAClearErrorNotAWrappedValue)
{
    const OverflowCase& c = GetParam();
    int a = c.a;
    int b = c.b;
    EXPECT_EXIT(triplica(&a, &b), testing::ExitedWithCode(1), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, TripleBeyond32BitsDeathTest, testing::Values(
    OverflowCase{715827883, 1, ": o triplo de 715827883 nao cabe em um inteiro de 32 bits"},
    OverflowCase{-715827883, 1, ": o triplo de -715827883 nao cabe em um inteiro de 32 bits"},
    OverflowCase{1, -715827883, ": o triplo de -715827883 nao cabe em um inteiro de 32 bits"},
    OverflowCase{largest, 0, "o triplo de 2147483647 nao cabe"},
    OverflowCase{0, smallest, "o triplo de -2147483648 nao cabe"}));

// The first step fits; the second reads its result and does not.
TEST(TripleSameAddressDeathTest, FailsWhenTheSecondStepDoesNotFit)
{
    int value = 300000000;
    EXPECT_EXIT(triplica(&value, &value), testing::ExitedWithCode(1), "o triplo de 900000000 nao cabe");
}

} // namespace
