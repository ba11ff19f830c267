// Coverage-guided fuzzing of the console layer's reads (libFuzzer).
//
// An input is a short program of reads followed by the bytes they read:
//   byte 0            how many read bytes follow (1 to 8)
//   read bytes        low 3 bits: the read; high 5 bits: a line's capacity
//   the rest          standard input
// The reads run in turn, again and again, until the input is used up. Every
// read is checked against a plain model of what scanf means on the same
// bytes: its status, its value, and how much of the input it took. A line is
// read into a heap buffer of exactly its capacity, so AddressSanitizer
// catches a write past its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "input.hpp"

namespace {

using console::detail::end_of_input;
using console::detail::Input;
using console::detail::ReadStatus;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "console read differs from its model: %s\n", what);
        std::abort();
    }
}

struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;

    static int next(void* context)
    {
        auto* self = static_cast<MemorySource*>(context);
        if (self->position == self->size)
            return end_of_input;
        return self->data[self->position++];
    }
};

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The same bytes as the reads should see them: text mode folds each CR LF
// into one LF, a CR anywhere else is a character of its own.
class Model {
public:
    Model(const std::uint8_t* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                continue;
            text_.push_back(static_cast<char>(data[i]));
        }
    }

    int peek(std::size_t ahead = 0) const
    {
        return at_ + ahead < text_.size() ? static_cast<unsigned char>(text_[at_ + ahead]) : end_of_input;
    }
    int get()
    {
        const int c = peek();
        if (c != end_of_input)
            ++at_;
        return c;
    }
    std::size_t position() const { return at_; }
    bool at_end() const { return at_ == text_.size(); }

    void skip_space()
    {
        while (is_space(peek()))
            ++at_;
    }

    ReadStatus integer(int& value)
    {
        skip_space();
        bool negative = false;
        if (peek() == '+' || peek() == '-')
            negative = get() == '-';
        if (!is_digit(peek()))
            return at_end() ? ReadStatus::end : ReadStatus::no_match;
        std::string digits;
        while (is_digit(peek())) {
            const int c = get();
            if (!digits.empty() || c != '0')
                digits.push_back(static_cast<char>(c));
        }
        if (digits.size() > 10)
            return ReadStatus::out_of_range;
        const long long magnitude = digits.empty() ? 0 : std::stoll(digits);
        const long long signed_value = negative ? -magnitude : magnitude;
        if (signed_value < -2147483648LL || signed_value > 2147483647LL)
            return ReadStatus::out_of_range;
        value = static_cast<int>(signed_value);
        return ReadStatus::ok;
    }

    // The longest decimal number here, handed to strtof, which rounds it
    // correctly.
    ReadStatus real(float& value)
    {
        skip_space();
        std::string number;
        if (peek() == '+' || peek() == '-')
            number.push_back(static_cast<char>(get()));
        if (!is_digit(peek()) && !(peek() == '.' && is_digit(peek(1))))
            return at_end() ? ReadStatus::end : ReadStatus::no_match;
        while (is_digit(peek()))
            number.push_back(static_cast<char>(get()));
        if (peek() == '.') {
            number.push_back(static_cast<char>(get()));
            while (is_digit(peek()))
                number.push_back(static_cast<char>(get()));
        }
        if (peek() == 'e' || peek() == 'E') {
            const bool sign = peek(1) == '+' || peek(1) == '-';
            if (is_digit(peek(sign ? 2 : 1))) {
                number.push_back(static_cast<char>(get()));
                if (sign)
                    number.push_back(static_cast<char>(get()));
                while (is_digit(peek()))
                    number.push_back(static_cast<char>(get()));
            }
        }
        value = std::strtof(number.c_str(), nullptr);
        return ReadStatus::ok;
    }

    ReadStatus line(std::string& kept, std::size_t capacity, bool& truncated)
    {
        if (at_end())
            return ReadStatus::end;
        std::string whole;
        while (peek() != '\n' && !at_end())
            whole.push_back(static_cast<char>(get()));
        const std::size_t room = capacity == 0 ? 0 : capacity - 1;
        kept = whole.substr(0, room);
        truncated = whole.size() > room;
        return ReadStatus::ok;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

bool same_bits(float a, float b)
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

enum Read : unsigned { integer, real, character, spaced_character, line, spaced_line, spaces, read_kinds };

void run_read(unsigned code, Input& input, Model& model)
{
    const auto kind = static_cast<Read>((code & 7u) % read_kinds);
    if (kind == spaced_character || kind == spaced_line || kind == spaces) {
        console::detail::skip_space(input);
        model.skip_space();
    }
    switch (kind) {
    case integer: {
        int value = -777;
        int expected = -777;
        const ReadStatus expected_status = model.integer(expected);
        check(console::detail::read_integer(input, value) == expected_status, "integer status");
        check(value == expected, "integer value, or a failed read changed it");
        break;
    }
    case real: {
        float value = -777.0f;
        float expected = -777.0f;
        const ReadStatus expected_status = model.real(expected);
        check(console::detail::read_real(input, value) == expected_status, "real status");
        check(same_bits(value, expected), "real value, or a failed read changed it");
        break;
    }
    case character:
    case spaced_character: {
        char value = '#';
        const int expected = model.get();
        const ReadStatus status = console::detail::read_character(input, value);
        check(status == (expected == end_of_input ? ReadStatus::end : ReadStatus::ok), "character status");
        check(value == (expected == end_of_input ? '#' : static_cast<char>(expected)), "character value");
        break;
    }
    case line:
    case spaced_line: {
        const std::size_t capacity = code >> 3;
        // Exactly the capacity, so a write past it is a sanitizer report.
        const auto text = std::make_unique<char[]>(capacity);
        std::memset(text.get(), '#', capacity);
        std::string kept;
        bool truncated = false;
        bool expected_truncated = false;
        const ReadStatus expected_status = model.line(kept, capacity, expected_truncated);
        check(console::detail::read_line(input, text.get(), capacity, truncated) == expected_status, "line status");
        if (expected_status == ReadStatus::ok) {
            check(truncated == expected_truncated, "line truncation");
            check(std::memcmp(text.get(), kept.data(), kept.size()) == 0, "line text");
            check(capacity == 0 || text[kept.size()] == '\0', "line ends with a zero character");
        }
        break;
    }
    default:
        break;
    }
    check(input.peek() == model.peek(), "what the read left for the next one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t count = 1 + data[0] % 8u;
    if (size < 1 + count)
        return 0;
    const std::uint8_t* reads = data + 1;
    MemorySource source{data + 1 + count, size - 1 - count};
    Input input(MemorySource::next, &source);
    Model model(source.data, source.size);

    // A read that fails takes nothing, so a round of reads that took nothing
    // skips one character, as a person would type past it.
    while (!model.at_end()) {
        const std::size_t before = model.position();
        for (std::size_t i = 0; i < count; ++i)
            run_read(reads[i], input, model);
        if (model.position() == before && !model.at_end()) {
            check(input.get() == model.get(), "a character taken with get");
        }
    }
    check(input.peek() == end_of_input, "the end of the input");
    return 0;
}
