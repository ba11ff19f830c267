// The reads of the console layer, fed from strings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "input.hpp"

namespace console::detail {
namespace {

// Feeds a string to an Input byte by byte, through the callback next and a pointer to this object.
// The Input is given this address, so the object has to stay in place while it is read.
struct StringInput {
    explicit StringInput(std::string text) : data(std::move(text)), input(next, this) {}

    static int next(void* context)
    {
        auto* self = static_cast<StringInput*>(context);
        // The position stays at the size, so each call after the last byte reports the end again.
        if (self->position == self->data.size())
            return end_of_input;
        // Through unsigned char, a byte such as 0xFF goes out as 255, not as a negative int where
        // char is signed.
        return static_cast<unsigned char>(self->data[self->position++]);
    }

    // Drains through input rather than from data, so it sees what the next read would see: a
    // character that was looked at but not taken is included, and CR LF arrives as LF. It uses up
    // the source, so the tests call it last.
    std::string rest()
    {
        std::string left;
        for (int c = input.get(); c != end_of_input; c = input.get())
            left += static_cast<char>(c);
        return left;
    }

    // Members are built in order of declaration: data and position come before input, so both are
    // ready when input receives the pointer to this object.
    std::string data;
    std::size_t position = 0;
    Input input;
};

struct IntegerCase {
    const char* text;
    ReadStatus status;
    // Compared only when status is ok; the failing rows hold a 0 that is not looked at.
    int value;
    const char* left; // what stays for the next read
};

class IntegerRead : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRead, MeansWhatScanfMeans)
{
    const IntegerCase& c = GetParam();
    StringInput source(c.text);
    // No row expects -777, so a failed read that stored a 0 or a partial number would show.
    int value = -777;
    EXPECT_EQ(read_integer(source.input, value), c.status);
    EXPECT_EQ(value, c.status == ReadStatus::ok ? c.value : -777) << "a failed read leaves its variable";
    EXPECT_EQ(source.rest(), c.left);
}

// An out-of-range number is still taken to its last digit, so the row of twenty nines leaves " 1".
// Blanks alone, or a sign with nothing after it, give end, while a sign before some other
// character gives no_match. The lowest int is written as -2147483647 - 1 because 2147483648 does
// not fit an int literal.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerRead, testing::Values(
    IntegerCase{"42", ReadStatus::ok, 42, ""},
    IntegerCase{"  \n\t 42\n", ReadStatus::ok, 42, "\n"},
    IntegerCase{"007 Ana", ReadStatus::ok, 7, " Ana"},
    IntegerCase{"-15x", ReadStatus::ok, -15, "x"},
    IntegerCase{"+17", ReadStatus::ok, 17, ""},
    IntegerCase{"+0", ReadStatus::ok, 0, ""},
    IntegerCase{"-0", ReadStatus::ok, 0, ""},
    IntegerCase{"2147483647", ReadStatus::ok, 2147483647, ""},
    IntegerCase{"-2147483648", ReadStatus::ok, -2147483647 - 1, ""},
    IntegerCase{"2147483648", ReadStatus::out_of_range, 0, ""},
    IntegerCase{"-2147483649", ReadStatus::out_of_range, 0, ""},
    IntegerCase{"99999999999999999999 1", ReadStatus::out_of_range, 0, " 1"},
    IntegerCase{"abc", ReadStatus::no_match, 0, "abc"},
    IntegerCase{"-x", ReadStatus::no_match, 0, "x"},  // the sign is taken
    IntegerCase{"- 5", ReadStatus::no_match, 0, " 5"},
    IntegerCase{"7,5", ReadStatus::ok, 7, ",5"},
    IntegerCase{"", ReadStatus::end, 0, ""},
    IntegerCase{" \n \r\n", ReadStatus::end, 0, ""},
    IntegerCase{"-", ReadStatus::end, 0, ""},
    IntegerCase{"12\r\nx", ReadStatus::ok, 12, "\nx"}));

TEST(IntegerRead, MegabyteOfDigitsIsOneNumberOutOfRange)
{
    // 1 << 20 is 1,048,576 nines. They must be taken as a single number, so the rest starts at the
    // line break and not among the digits.
    StringInput source(std::string(1 << 20, '9') + "\n5");
    int value = 0;
    EXPECT_EQ(read_integer(source.input, value), ReadStatus::out_of_range);
    EXPECT_EQ(source.rest(), "\n5");
}

struct RealCase {
    const char* text;
    ReadStatus status;
    float value;
    const char* left;
};

class RealRead : public testing::TestWithParam<RealCase> {};

TEST_P(RealRead, RoundsOnceToSinglePrecision)
{
    const RealCase& c = GetParam();
    StringInput source(c.text);
    float value = -777.0f;
    EXPECT_EQ(read_real(source.input, value), c.status);
    // The comparison is exact, so a result one float away from the correctly rounded one fails.
    EXPECT_EQ(value, c.status == ReadStatus::ok ? c.value : -777.0f) << "a failed read leaves its variable";
    EXPECT_EQ(source.rest(), c.left);
}

// An exponent counts only if it has a digit: "2e+x" gives 2 and leaves "e+x", so the read must
// look past both the e and the sign before taking them. Overflow and underflow are still ok,
// giving an infinity or 0. 16777219 lies midway between 16777218 and 16777220 and goes to the
// latter, whose significand is even.
INSTANTIATE_TEST_SUITE_P(Cases, RealRead, testing::Values(
    RealCase{"8", ReadStatus::ok, 8.0f, ""},
    RealCase{" 7.5\n", ReadStatus::ok, 7.5f, "\n"},
    RealCase{"9.876", ReadStatus::ok, 9.876f, ""},
    RealCase{"-2.5e1x", ReadStatus::ok, -25.0f, "x"},
    RealCase{"1E+2", ReadStatus::ok, 100.0f, ""},
    RealCase{"+2.5", ReadStatus::ok, 2.5f, ""},
    RealCase{".5", ReadStatus::ok, 0.5f, ""},
    RealCase{"5.", ReadStatus::ok, 5.0f, ""},
    RealCase{"7,5", ReadStatus::ok, 7.0f, ",5"},
    RealCase{"2e", ReadStatus::ok, 2.0f, "e"},
    RealCase{"2e+x", ReadStatus::ok, 2.0f, "e+x"},
    RealCase{"16777217", ReadStatus::ok, 16777216.0f, ""},  // a tie goes to even
    RealCase{"16777219", ReadStatus::ok, 16777220.0f, ""},
    RealCase{"0.1", ReadStatus::ok, 0.1f, ""},
    RealCase{"1e38", ReadStatus::ok, 1e38f, ""},
    RealCase{"1e39", ReadStatus::ok, std::numeric_limits<float>::infinity(), ""},
    RealCase{"-1e39", ReadStatus::ok, -std::numeric_limits<float>::infinity(), ""},
    RealCase{"1e-50", ReadStatus::ok, 0.0f, ""},
    RealCase{"1.4e-45", ReadStatus::ok, std::numeric_limits<float>::denorm_min(), ""},
    RealCase{"0.000000000000000000000000000000000000000000000000001e51", ReadStatus::ok, 1.0f, ""},
    RealCase{"inf", ReadStatus::no_match, 0, "inf"},  // decimal only
    RealCase{"nan", ReadStatus::no_match, 0, "nan"},
    RealCase{"0x10", ReadStatus::ok, 0.0f, "x10"},
    RealCase{"-.x", ReadStatus::no_match, 0, ".x"},
    RealCase{",5", ReadStatus::no_match, 0, ",5"},
    RealCase{"", ReadStatus::end, 0, ""},
    RealCase{"+", ReadStatus::end, 0, ""}));

TEST(RealRead, LongNumbersKeepCorrectRounding)
{
    // 1 + 2^-24 lies exactly between two floats; any nonzero digit far beyond
    // decides the rounding upward.
    const std::string tie = "1.000000059604644775390625";
    float value = 0;
    // With nothing after the tie, rounding to even gives 1.
    StringInput exact(tie + "\n");
    ASSERT_EQ(read_real(exact.input, value), ReadStatus::ok);
    EXPECT_EQ(value, 1.0f);
    // The deciding 1 comes after 100,000 zeros, so a reader that drops far digits must still
    // remember that one of them was not zero.
    StringInput above(tie + std::string(100000, '0') + "1");
    ASSERT_EQ(read_real(above.input, value), ReadStatus::ok);
    EXPECT_EQ(value, std::nextafter(1.0f, 2.0f));
    StringInput digits(std::string(1 << 20, '9'));
    ASSERT_EQ(read_real(digits.input, value), ReadStatus::ok);
    EXPECT_TRUE(std::isinf(value));
}

// The digits of a long number move its exponent by far more than any
// exponent a float can take; the written exponent must still offset them.
TEST(RealRead, WrittenExponentOffsetsAVeryLongNumber)
{
    float value = 0;
    // 1,048,576 nines are just under 10^1048576; times 10^-1048575 that is just under 10, and the
    // nearest float is 10.
    StringInput nines(std::string(1 << 20, '9') + "e-1048575");
    ASSERT_EQ(read_real(nines.input, value), ReadStatus::ok);
    EXPECT_EQ(value, 10.0f);
    // The 1 stands at 10^-200001, and the exponent raises it only to 10^-50001, far below the
    // smallest float, hence 0.
    StringInput small("0." + std::string(200000, '0') + "1e150000");
    ASSERT_EQ(read_real(small.input, value), ReadStatus::ok);
    EXPECT_EQ(value, 0.0f);
    // After 1,048,576 zeros the 1 stands at 10^-1048577, which the exponent cancels exactly.
    StringInput one("0." + std::string(1 << 20, '0') + "1e1048577");
    ASSERT_EQ(read_real(one.input, value), ReadStatus::ok);
    EXPECT_EQ(value, 1.0f);
}

TEST(CharacterRead, TakesWhateverComesNext)
{
    // The length is given because a string built from the literal alone would end at the zero
    // character.
    StringInput source(std::string("a\0\r", 3));
    char c = 0;
    ASSERT_EQ(read_character(source.input, c), ReadStatus::ok);
    EXPECT_EQ(c, 'a');
    ASSERT_EQ(read_character(source.input, c), ReadStatus::ok);
    EXPECT_EQ(c, '\0');
    ASSERT_EQ(read_character(source.input, c), ReadStatus::ok);
    EXPECT_EQ(c, '\r') << "a CR not before an LF is a character";
    EXPECT_EQ(read_character(source.input, c), ReadStatus::end);
}

struct LineCase {
    const char* text;
    // Counts the ending zero character, so 8 keeps at most 7 characters. It must not exceed the 8
    // bytes of the buffer in the test.
    std::size_t capacity;
    ReadStatus status;
    const char* line;
    bool truncated;
    const char* left;
};

class LineRead : public testing::TestWithParam<LineCase> {};

TEST_P(LineRead, StopsAtTheLineBreakAndTheCapacity)
{
    const LineCase& c = GetParam();
    StringInput source(c.text);
    char text[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    bool truncated = false;
    EXPECT_EQ(read_line(source.input, text, c.capacity, truncated), c.status);
    // At the end of input the text is not compared; only the status, the flag and the rest are.
    if (c.status == ReadStatus::ok) {
        EXPECT_STREQ(text, c.line);
    }
    EXPECT_EQ(truncated, c.truncated);
    EXPECT_EQ(source.rest(), c.left);
    // With capacity 4 this checks indices 4 to 7; with capacity 8 it has nothing to check.
    for (std::size_t i = c.capacity; i < sizeof text; ++i)
        EXPECT_EQ(text[i], '#') << "nothing is written past the capacity";
}

// The line break is left for the next read, so "\nAna\n" gives an empty line and stays whole. What
// does not fit is taken and dropped: "Ana Maria " keeps "Ana Mar" and leaves only "\nx". The end
// of input closes a line too, as in "no break", and gives end only when there was no character at
// all.
INSTANTIATE_TEST_SUITE_P(Cases, LineRead, testing::Values(
    LineCase{"Ana Maria \nx", 8, ReadStatus::ok, "Ana Mar", true, "\nx"},
    LineCase{"  Ana\n", 8, ReadStatus::ok, "  Ana", false, "\n"},
    LineCase{"1234567\n", 8, ReadStatus::ok, "1234567", false, "\n"},
    LineCase{"12345678\n", 8, ReadStatus::ok, "1234567", true, "\n"},
    LineCase{"Ana\r\n", 8, ReadStatus::ok, "Ana", false, "\n"},
    LineCase{"a\rb\n", 8, ReadStatus::ok, "a\rb", false, "\n"},
    LineCase{"\nAna\n", 8, ReadStatus::ok, "", false, "\nAna\n"},
    LineCase{"no break", 4, ReadStatus::ok, "no ", true, ""},
    LineCase{"", 8, ReadStatus::end, "", false, ""}));

TEST(TextMode, CarriageReturnBeforeLineBreakIsTheLineBreak)
{
    // In "\r\r\n" only the second CR joins the LF; the first stays a character, as does the CR
    // that ends the input.
    StringInput source("1\r\n2\r\r\n\r");
    EXPECT_EQ(source.rest(), "1\n2\r\n\r");
}

} // namespace
} // namespace console::detail
