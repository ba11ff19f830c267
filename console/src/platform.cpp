#include "platform.hpp"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "console.hpp"

namespace console::detail {

const char* program_name()
{
    return program_invocation_short_name;
}

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void clear_terminal()
{
    // Home the cursor, then erase the whole screen.
    escreve("\x1b[H\x1b[2J");
}

int read_input_byte(void*)
{
    return std::getc(stdin);
}

} // namespace console::detail
