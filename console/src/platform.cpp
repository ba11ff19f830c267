#include "platform.hpp"

#include <cstdio>

namespace console::detail {

// On Windows the runtime's text mode already reads a line end as "\n";
// elsewhere Input folds the CR of a CR LF.
int read_input_byte(void*)
{
    return std::getc(stdin);
}

} // namespace console::detail
