// The console layer: reading and writing with the meaning of the course's
// console runtime (scanf, printf, puts, putchar and the "cls" command), the
// same on every platform.
//
// Formats are the runtime's own and are checked against the arguments when
// the program is compiled.
//   Writing: %d (any signed integer), %s (text), %c (character),
//            %.2f (Real, two decimals), %% (a percent sign).
//   Reading: %d (int), %f (float), %c (char), %[^\n] (char array: a line;
//            written %[^\n]s as the course writes it, it ends the format)
//            and white space (skips any white space); no other text.
#pragma once

#include <concepts>
#include <type_traits>

#include "console_detail.hpp"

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
// whose calls nest on the stack of the engine that runs it, what its host
// says it holds, or 3,000 where the host says nothing.
extern const int profundidadeMaxima;

} // namespace console
