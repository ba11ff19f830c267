/*
 * Turns a format and its array of arguments into text appended to the caller's string.
 * append_formatted walks the format once, copying plain runs whole and taking one argument per
 * conversion. Reals go to append_real2, which splits the double into an integer and a power of two
 * and works in integers alone, so the only rounding is the one to hundredths. Nothing is kept
 * between calls.
 */
#include "output.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace console::detail {

namespace {

void append_integer(std::string& out, long long value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

// Writes m * 2^e (e >= 0) in decimal; for a double that is up to 309 digits.
void append_scaled_integer(std::string& out, std::uint64_t m, int e)
{
    constexpr std::uint32_t base = 1000000000;
    std::vector<std::uint32_t> limbs; // base 10^9, least significant first
    do {
        limbs.push_back(static_cast<std::uint32_t>(m % base));
        m /= base;
    } while (m != 0);
    // A limb is below 2^30, so a shift of at most 29 plus the carry stays within 64 bits; larger
    // exponents take several passes.
    for (; e > 0; e -= 29) {
        const int shift = e < 29 ? e : 29;
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t scaled = (static_cast<std::uint64_t>(limb) << shift) + carry;
            limb = static_cast<std::uint32_t>(scaled % base);
            carry = scaled / base;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % base));
            carry /= base;
        }
    }
    append_integer(out, limbs.back());
    // Lower limbs need their leading zeros: limbs 5 and 1, least significant first, print as
    // 1000000005.
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
        char digits[10];
        const auto result = std::to_chars(digits, digits + sizeof digits, *limb);
        out.append(9 - static_cast<std::size_t>(result.ptr - digits), '0');
        out.append(digits, static_cast<std::size_t>(result.ptr - digits));
    }
}

} // namespace

void append_real2(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    // The sign is written before any rounding, so -0.001 gives -0.00.
    if (std::signbit(value))
        out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return;
    }

    // value = m * 2^e exactly, read off the bits of the double.
    const auto bits = std::bit_cast<std::uint64_t>(std::fabs(value));
    const auto biased_exponent = static_cast<int>(bits >> 52);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;
    // Normal numbers have an implicit top bit, and 1075 is the bias 1023 plus 52 fraction bits:
    // 1.0 becomes 2^52 * 2^-52. Zero and subnormals keep e at -1074.
    if (biased_exponent != 0) {
        m |= std::uint64_t{1} << 52;
        e = biased_exponent - 1075;
    }
    if (e >= 0) {
        append_scaled_integer(out, m, e);
        out += ".00";
        return;
    }

    const int k = -e;
    std::uint64_t whole = 0;
    std::uint64_t hundredths = 0;
    // Below 2^-64 the value is under 2^-11 and rounds to 0.00.
    if (k < 64) {
        const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
        whole = m >> k;
        const std::uint64_t scaled = (m & mask) * 100; // below 2^60
        // For 0.125, k is 55 and scaled / 2^55 is 12.5: hundredths gets 12, rest equals half, and
        // the result is 0.13.
        hundredths = scaled >> k;
        const std::uint64_t rest = scaled & mask;
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        if (rest >= half) // an exact tie rounds away from zero
            ++hundredths;
        // Rounding can carry into the whole part: 0.999 reaches 100 hundredths and prints as 1.00.
        if (hundredths == 100) {
            ++whole;
            hundredths = 0;
        }
    }
    append_integer(out, static_cast<long long>(whole));
    out += '.';
    out += static_cast<char>('0' + hundredths / 10);
    out += static_cast<char>('0' + hundredths % 10);
}

void append_formatted(std::string& out, const char* format, const WriteArgument* arguments)
{
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            // The text up to the next conversion, at once.
            const char* text = at;
            // Stops on the last plain character, so the outer loop's ++at lands on the % or the
            // end.
            while (at[1] != '\0' && at[1] != '%')
                ++at;
            out.append(text, static_cast<std::size_t>(at + 1 - text));
            continue;
        }
        ++at;
        if (*at == '%') {
            out += '%';
            continue;
        }
        const WriteArgument& argument = *arguments++;
        // The argument's kind selects the formatting, not the letter in the format, so the two
        // must agree.
        switch (argument.kind) {
        case Conversion::Integer:
            append_integer(out, argument.integer);
            break;
        case Conversion::Character:
            out += argument.character;
            break;
        case Conversion::Text: {
            std::size_t length = 0;
            // The capacity is tested first, so a text that fills its array without a zero
            // character is not read past its end.
            while (length < argument.text_capacity && argument.text[length] != '\0')
                ++length;
            out.append(argument.text, length);
            break;
        }
        case Conversion::Real:
            append_real2(out, argument.real);
            at += 2; // the ".2" before the f
            break;
        default:
            break;
        }
    }
}

} // namespace console::detail
