// The console layer: reading and writing with the meaning of the course's
// console runtime (scanf, printf, puts, putchar and the "cls" command), the
// same on every platform.
//
// Formats are the runtime's own and are checked against the arguments when
// the program is compiled.
//   Writing: %d (any signed integer), %s (text), %c (character),
//            %.2f (Real, two decimals), %% (a percent sign).
//   Reading: %d (int), %f (float), %c (char), %[^\n] (char array: a line),
//            white space (skips any white space), any other character
//            (must come next in the input, otherwise reading stops there).
#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace console::detail {

enum class Conversion : unsigned char { Integer, Real, Character, Text, Line, None };

// Not constexpr: reaching it while a format is checked at compile time is the
// compile error that reports a format that does not match its arguments.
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

constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks a format and yields its conversions in order; None at the end.
// Literal text is skipped. An unknown conversion is a compile error.
struct FormatScanner {
    const char* at;
    bool reading;

    constexpr Conversion next()
    {
        for (; *at != '\0'; ++at) {
            if (*at != '%')
                continue;
            const char* code = at + 1;
            if (*code == '%') {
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

namespace console {

// printf: writes the format with its arguments.
template <class... Args>
void escreve(detail::WriteFormat<std::type_identity_t<Args>...> formato, const Args&... valores)
{
    const detail::WriteArgument arguments[] = {detail::write_argument(valores)..., {detail::Conversion::None}};
    detail::write_formatted(formato.text, arguments);
}

// puts: writes the text and a line break.
void escreveLinha(const char* texto);

// putchar: writes one character.
void escreveCaractere(char c);

// The "cls" command: clears a terminal; writes nothing when standard output
// is redirected, so a redirected run holds only what the program wrote.
void limpaTela();

// scanf: fills the variables in order. A read that fails (the end of the
// input, a character that cannot start the value, an Integer beyond 32 bits)
// ends the program: one line on standard error and exit status 1.
template <class... Args>
void le(detail::ReadFormat<std::type_identity_t<Args>...> formato, Args&... variaveis)
{
    const detail::ReadTarget targets[] = {detail::read_target(variaveis)..., {detail::Conversion::None, nullptr, 0}};
    detail::read_formatted(formato.text, targets, true);
}

// scanf for variables that have a start value: a read that fails leaves its
// variable, and every one after it, as it was. Returns how many were filled.
// An Integer beyond 32 bits still ends the program, as it has no true value.
template <class... Args>
int tentaLer(detail::ReadFormat<std::type_identity_t<Args>...> formato, Args&... variaveis)
{
    const detail::ReadTarget targets[] = {detail::read_target(variaveis)..., {detail::Conversion::None, nullptr, 0}};
    return detail::read_formatted(formato.text, targets, false);
}

// Ends the program with a clear error: "<program>: <message>" on standard
// error, exit status 1. What was written before stays written.
template <class... Args>
[[noreturn]] void falha(detail::WriteFormat<std::type_identity_t<Args>...> mensagem, const Args&... valores)
{
    const detail::WriteArgument arguments[] = {detail::write_argument(valores)..., {detail::Conversion::None}};
    detail::fail_formatted(mensagem.text, arguments);
}

// Deep recursion. A recursive function nests one call per step, and the
// process's own stack (8 MiB on Linux, 1 MiB on Windows) holds at most some
// hundred thousand of them. chamaComPilhaGrande calls funcao(argumentos...)
// on a stack that holds profundidadeMaxima nested calls of a function of a
// few Integers, in every build type, and returns its result: a thread of its
// own, whose memory is reserved at once and taken only as deep as the
// recursion goes. The function must not throw; it runs alone, while the
// caller waits. It steps one of its Integers by 1 per level, so the largest
// of them in magnitude bounds the depth: a call that the process's own stack
// holds runs there, with no thread to start. Where no such stack can be had,
// the program ends with a clear error.
template <class Funcao, std::signed_integral... Args>
auto chamaComPilhaGrande(Funcao funcao, Args... argumentos)
{
    using Resultado = decltype(funcao(argumentos...));
    Resultado resultado{};
    auto chamada = [&] { resultado = funcao(argumentos...); };
    using Chamada = decltype(chamada);
    long long niveis = 0;
    ((niveis = detail::larger_magnitude(niveis, argumentos)), ...);
    detail::call_with_large_stack(niveis, [](void* contexto) { (*static_cast<Chamada*>(contexto))(); }, &chamada);
    return resultado;
}

// The deepest recursion chamaComPilhaGrande promises: a program checks its
// depth against it before the call, as beyond it no stack is promised. Each
// platform sets its own: 10,000,000 natively and on Windows; in WebAssembly,
// whose calls nest on the stack of the engine that runs it, what the
// smallest of its hosts holds.
extern const int profundidadeMaxima;

} // namespace console
