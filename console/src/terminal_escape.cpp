// The terminal of the builds whose standard output is a file descriptor and
// whose terminals take escape sequences: Linux and WASI (node's, the page's).
#include <unistd.h>

#include "console.hpp"
#include "platform.hpp"

namespace console::detail {

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void clear_terminal()
{
    // Home the cursor, then erase the whole screen.
    escreve("\x1b[H\x1b[2J");
}

} // namespace console::detail
