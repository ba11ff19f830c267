#include "input.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace console::detail {

int Input::fetch_raw()
{
    if (raw_pending_ != no_char) {
        const int c = raw_pending_;
        raw_pending_ = no_char;
        return c;
    }
    return source_(context_);
}

int Input::fetch()
{
    const int c = fetch_raw();
    if (c != '\r')
        return c;
    const int after = fetch_raw();
    if (after == '\n')
        return '\n';
    raw_pending_ = after;
    return c;
}

int Input::peek(std::size_t ahead)
{
    // A conversion looks at most three characters ahead; more is a fault in
    // the layer, and must not write past the look-ahead buffer.
    if (ahead >= lookahead_size)
        std::abort();
    while (lookahead_count_ <= ahead)
        lookahead_[lookahead_count_++] = fetch();
    return lookahead_[ahead];
}

int Input::get()
{
    const int c = peek();
    for (std::size_t i = 1; i < lookahead_count_; ++i)
        lookahead_[i - 1] = lookahead_[i];
    --lookahead_count_;
    return c;
}

namespace {

bool is_space_char(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void skip_space(Input& input)
{
    while (is_space_char(input.peek()))
        input.get();
}

namespace {

// White space and an optional sign, which is taken even when no number
// follows it. Then ok only if a number can start here (a digit, or for a
// Real a point before a digit).
ReadStatus start_number(Input& input, bool& negative, bool point_may_start)
{
    skip_space(input);
    negative = false;
    if (input.peek() == '+' || input.peek() == '-')
        negative = input.get() == '-';
    if (is_digit(input.peek()) || (point_may_start && input.peek() == '.' && is_digit(input.peek(1))))
        return ReadStatus::ok;
    return input.peek() == end_of_input ? ReadStatus::end : ReadStatus::no_match;
}

} // namespace

ReadStatus read_integer(Input& input, int& value)
{
    bool negative = false;
    if (const ReadStatus status = start_number(input, negative, false); status != ReadStatus::ok)
        return status;

    // The magnitude is kept as a 64-bit value until it passes 2^31; the digits
    // after that are still taken, so the whole number leaves the input.
    constexpr long long limit = 2147483648LL;
    long long magnitude = 0;
    bool too_large = false;
    while (is_digit(input.peek())) {
        const int digit = input.get() - '0';
        if (!too_large) {
            magnitude = magnitude * 10 + digit;
            too_large = magnitude > limit;
        }
    }
    if (too_large || (!negative && magnitude == limit))
        return ReadStatus::out_of_range;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return ReadStatus::ok;
}

ReadStatus read_real(Input& input, float& value)
{
    bool negative = false;
    if (const ReadStatus status = start_number(input, negative, true); status != ReadStatus::ok)
        return status;

    // The number is rewritten as 0.DIGITS e EXPONENT, its significant digits
    // bounded: past the bound one nonzero digit stands for all that were
    // dropped, which keeps the rounding of the full number.
    constexpr std::size_t max_digits = 200;
    // The exponent stays exact: the digits move it by at most the length of
    // the input, and a written exponent is bounded far beyond any length.
    // Only the sum is bounded, to a power past the range of every float.
    constexpr long long written_bound = 1'000'000'000'000'000LL;
    constexpr long long exponent_bound = 100000;
    std::string digits;
    bool dropped_nonzero = false;
    long long exponent = 0;
    auto take_digit = [&](int c, bool before_point) {
        if (digits.empty() && c == '0') {
            if (!before_point)
                --exponent;
            return;
        }
        if (before_point)
            ++exponent;
        if (digits.size() < max_digits)
            digits.push_back(static_cast<char>(c));
        else if (c != '0')
            dropped_nonzero = true;
    };
    while (is_digit(input.peek()))
        take_digit(input.get(), true);
    if (input.peek() == '.') {
        input.get();
        while (is_digit(input.peek()))
            take_digit(input.get(), false);
    }
    if (input.peek() == 'e' || input.peek() == 'E') {
        const int sign = input.peek(1);
        const bool has_sign = sign == '+' || sign == '-';
        if (is_digit(input.peek(has_sign ? 2 : 1))) {
            input.get();
            if (has_sign)
                input.get();
            long long written = 0;
            while (is_digit(input.peek())) {
                written = written * 10 + (input.get() - '0');
                if (written > written_bound)
                    written = written_bound;
            }
            exponent += sign == '-' ? -written : written;
        }
    }

    if (digits.empty()) {
        value = negative ? -0.0f : 0.0f;
        return ReadStatus::ok;
    }
    if (dropped_nonzero)
        digits.push_back('1');
    // strtof rounds correctly; the text has the C locale's decimal point, the
    // only locale the programs run in.
    exponent = std::clamp(exponent, -exponent_bound, exponent_bound);
    const std::string text = "0." + digits + "e" + std::to_string(exponent);
    const float magnitude = std::strtof(text.c_str(), nullptr);
    value = negative ? -magnitude : magnitude;
    return ReadStatus::ok;
}

ReadStatus read_character(Input& input, char& value)
{
    const int c = input.get();
    if (c == end_of_input)
        return ReadStatus::end;
    value = static_cast<char>(c);
    return ReadStatus::ok;
}

ReadStatus read_line(Input& input, char* text, std::size_t capacity, bool& truncated)
{
    truncated = false;
    if (input.peek() == end_of_input)
        return ReadStatus::end;
    std::size_t length = 0;
    while (input.peek() != '\n' && input.peek() != end_of_input) {
        const int c = input.get();
        if (length + 1 < capacity)
            text[length++] = static_cast<char>(c);
        else
            truncated = true;
    }
    if (capacity > 0)
        text[length] = '\0';
    return ReadStatus::ok;
}

} // namespace console::detail
