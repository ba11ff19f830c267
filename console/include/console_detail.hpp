// What console.hpp is built on: each format checked against its arguments
// when the program is compiled, the arguments handed to the layer as plain
// records, and the layer's entry points that the templates call.
#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace console::detail {

enum class Conversion : unsigned char { Integer, Real, Character, Text, Line, None };

// Not constexpr: reaching it while a format is checked at compile time is the
// compile error that reports a format that does not match its arguments, or
// that the layer does not offer.
void format_does_not_match_arguments();

template <class T>
constexpr Conversion write_conversion()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, char>)
        return Conversion::Character;
    else if constexpr (std::is_same_v<U, bool>)
        return Conversion::None;
    else if constexpr (std::signed_integral<U> || (std::unsigned_integral<U> && sizeof(U) < 8))
        return Conversion::Integer;
    else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>)
        return Conversion::Real;
    else if constexpr (std::is_convertible_v<const U&, const char*>)
        return Conversion::Text;
    else
        return Conversion::None;
}

template <class T>
constexpr Conversion read_conversion()
{
    if constexpr (std::is_same_v<T, int>)
        return Conversion::Integer;
    else if constexpr (std::is_same_v<T, float>)
        return Conversion::Real;
    else if constexpr (std::is_same_v<T, char>)
        return Conversion::Character;
    else if constexpr (std::is_bounded_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)
        return Conversion::Line;
    else
        return Conversion::None;
}

// White space in a read format: any of it skips any white space.
constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks a format and yields its conversions in order; None at the end.
// A write format's other text is written as it is; a read format holds only
// white space and conversions. Anything else is a compile error: a write
// conversion the runtime lacks, or text in a read format, which the course
// never matches against the input. Its line read, %[^\n]s, ends the format:
// in scanf that s is a letter that would have to come next, and a line is
// followed only by a line break or the end of the input, so nothing after it
// would ever be read.
struct FormatScanner {
    const char* at;
    bool reading;

    constexpr Conversion next()
    {
        for (; *at != '\0'; ++at) {
            if (*at != '%') {
                if (reading && !is_space(*at))
                    format_does_not_match_arguments();
                continue;
            }
            const char* code = at + 1;
            if (!reading && *code == '%') {
                ++at;
                continue;
            }
            if (*code == 'd') {
                at = code + 1;
                return Conversion::Integer;
            }
            if (*code == 'c') {
                at = code + 1;
                return Conversion::Character;
            }
            if (!reading && *code == 's') {
                at = code + 1;
                return Conversion::Text;
            }
            if (!reading && code[0] == '.' && code[1] == '2' && code[2] == 'f') {
                at = code + 3;
                return Conversion::Real;
            }
            if (reading && *code == 'f') {
                at = code + 1;
                return Conversion::Real;
            }
            if (reading && code[0] == '[' && code[1] == '^' && code[2] == '\n' && code[3] == ']') {
                at = code + 4;
                if (*at == 's') {
                    ++at;
                    if (*at != '\0')
                        format_does_not_match_arguments();
                }
                return Conversion::Line;
            }
            format_does_not_match_arguments();
        }
        return Conversion::None;
    }
};

template <bool Reading, Conversion... Expected>
struct CheckedFormat {
    const char* text;

    template <std::size_t N>
    consteval CheckedFormat(const char (&format)[N]) : text(format)
    {
        FormatScanner scanner{format, Reading};
        const Conversion expected[] = {Expected..., Conversion::None};
        for (Conversion conversion : expected) {
            if (scanner.next() != conversion)
                format_does_not_match_arguments();
        }
    }
};

template <class... Args>
using WriteFormat = CheckedFormat<false, write_conversion<Args>()...>;

template <class... Args>
using ReadFormat = CheckedFormat<true, read_conversion<Args>()...>;

struct WriteArgument {
    Conversion kind;
    long long integer = 0;
    double real = 0;
    char character = 0;
    const char* text = nullptr;
    // A character array is written up to its zero character or its end,
    // whichever comes first, so a text without its zero is still bounded.
    std::size_t text_capacity = static_cast<std::size_t>(-1);
};

template <class T>
WriteArgument write_argument(const T& value)
{
    constexpr Conversion kind = write_conversion<T>();
    WriteArgument argument{kind};
    if constexpr (kind == Conversion::Integer)
        argument.integer = static_cast<long long>(value);
    else if constexpr (kind == Conversion::Real)
        argument.real = static_cast<double>(value);
    else if constexpr (kind == Conversion::Character)
        argument.character = value;
    else {
        argument.text = value;
        if constexpr (std::is_bounded_array_v<std::remove_cvref_t<T>>)
            argument.text_capacity = std::extent_v<std::remove_cvref_t<T>>;
    }
    return argument;
}

struct ReadTarget {
    Conversion kind;
    void* where;
    std::size_t capacity;
};

template <class T>
ReadTarget read_target(T& variable)
{
    return {read_conversion<T>(), &variable, sizeof(T)};
}

// What is written is handed to standard output at each read, at the end of
// the program and by flush_output.
void write_formatted(const char* format, const WriteArgument* arguments);
void flush_output();
[[noreturn]] void fail_formatted(const char* format, const WriteArgument* arguments);
// Returns how many targets were filled; with must_fill, a read that fails
// ends the program instead.
int read_formatted(const char* format, const ReadTarget* targets, bool must_fill);

// Runs body(context) on a stack that holds `levels` nested calls: the
// process's own where it holds them, otherwise, on a thread of its own, one
// of profundidadeMaxima levels; when no such stack can be had, ends the
// program with a clear error instead.
void call_with_large_stack(long long levels, void (*body)(void*), void* context);

constexpr long long larger_magnitude(long long so_far, long long value)
{
    const long long magnitude = value < 0 ? -value : value;
    return magnitude > so_far ? magnitude : so_far;
}

} // namespace console::detail
