#include "console.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input.hpp"
#include "output.hpp"
#include "platform.hpp"

namespace console::detail {

namespace {

[[noreturn]] void report_write_failure()
{
    std::fprintf(stderr, "%s: erro ao escrever a saida padrao\n", program_name());
    std::_Exit(1);
}

// What the program writes waits here until it is flushed, or until some
// kilobytes have gathered: a call into stdio for every few characters costs
// more than formatting them.
std::string pending;
constexpr std::size_t pending_limit = 4096;

void write_pending()
{
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), stdout) != pending.size())
        report_write_failure();
    pending.clear();
}

// Output that cannot be written in full must not end as a success.
void flush_at_exit()
{
    write_pending();
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report_write_failure();
}

// Where a write goes: pending, once it has its room and flush_at_exit is sure
// to hand it on.
std::string& output_text()
{
    static const bool ready = (pending.reserve(2 * pending_limit), std::atexit(flush_at_exit) == 0);
    (void)ready;
    return pending;
}

void end_of_write()
{
    if (pending.size() >= pending_limit)
        write_pending();
}

void write_bytes(const char* data, std::size_t size)
{
    output_text().append(data, size);
    end_of_write();
}

[[noreturn]] void fail_with(const char* message)
{
    flush_output();
    std::fprintf(stderr, "%s: %s\n", program_name(), message);
    std::exit(1);
}

Input& standard_input()
{
    static Input input(read_input_byte, nullptr);
    return input;
}

const char* expected_text(Conversion kind, ReadStatus status)
{
    switch (kind) {
    case Conversion::Integer:
        if (status == ReadStatus::out_of_range)
            return "numero inteiro fora do intervalo de -2147483648 a 2147483647";
        return status == ReadStatus::end ? "fim da entrada; esperado um numero inteiro" : "esperado um numero inteiro";
    case Conversion::Real:
        return status == ReadStatus::end ? "fim da entrada; esperado um numero real" : "esperado um numero real";
    case Conversion::Character:
        return "fim da entrada; esperado um caractere";
    default:
        return "fim da entrada; esperada uma linha de texto";
    }
}

ReadStatus read_one(Input& input, const ReadTarget& target)
{
    switch (target.kind) {
    case Conversion::Integer:
        return read_integer(input, *static_cast<int*>(target.where));
    case Conversion::Real:
        return read_real(input, *static_cast<float*>(target.where));
    case Conversion::Character:
        return read_character(input, *static_cast<char*>(target.where));
    default: {
        bool truncated = false;
        const ReadStatus status = read_line(input, static_cast<char*>(target.where), target.capacity, truncated);
        if (truncated)
            std::fprintf(stderr, "%s: aviso: linha com mais de %lu caracteres; ficaram os primeiros %lu\n",
                         program_name(), static_cast<unsigned long>(target.capacity - 1),
                         static_cast<unsigned long>(target.capacity - 1));
        return status;
    }
    }
}

} // namespace

// Every prompt is on the screen before the program waits for its answer.
void flush_output()
{
    write_pending();
    if (std::fflush(stdout) != 0)
        report_write_failure();
}

void write_formatted(const char* format, const WriteArgument* arguments)
{
    append_formatted(output_text(), format, arguments);
    end_of_write();
}

void fail_formatted(const char* format, const WriteArgument* arguments)
{
    std::string message;
    append_formatted(message, format, arguments);
    fail_with(message.c_str());
}

int read_formatted(const char* format, const ReadTarget* targets, bool must_fill)
{
    flush_output();
    Input& input = standard_input();
    int filled = 0;
    // The format was checked when the program was compiled: white space,
    // and conversions, the last of which may be the course's %[^\n]s.
    for (const char* at = format; *at != '\0'; ++at) {
        if (is_space(*at)) {
            skip_space(input);
            continue;
        }
        ++at; // past the %, at the conversion's letter or the [ of [^\n]
        if (*at == '[') {
            at = std::strchr(at, ']');
            if (at[1] == 's')
                ++at;
        }
        const ReadTarget& target = targets[filled];
        const ReadStatus status = read_one(input, target);
        if (status == ReadStatus::ok) {
            ++filled;
            continue;
        }
        if (must_fill || status == ReadStatus::out_of_range)
            fail_with(expected_text(target.kind, status));
        return filled;
    }
    return filled;
}

} // namespace console::detail

namespace console {

void escreveLinha(const char* texto)
{
    detail::write_bytes(texto, std::strlen(texto));
    detail::write_bytes("\n", 1);
}

void escreveCaractere(char c)
{
    detail::write_bytes(&c, 1);
}

void limpaTela()
{
    if (detail::output_is_terminal()) {
        detail::flush_output();
        detail::clear_terminal();
    }
}

} // namespace console
