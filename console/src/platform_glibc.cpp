#include "platform.hpp"

#include <cerrno>

namespace console::detail {

const char* program_name()
{
    // glibc keeps argv[0]'s base name for its own messages.
    return program_invocation_short_name;
}

} // namespace console::detail
