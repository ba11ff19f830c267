#include "platform.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include <wasi/api.h>

namespace console::detail {

const char* program_name()
{
    // main takes no arguments, so the C library never asked the host for
    // them: argv[0] comes from WASI itself, without folder or ".wasm". An
    // array rather than a string: a failed write at exit still needs it once
    // static objects are gone.
    static char name[64] = "";
    if (name[0] == '\0') {
        __wasi_size_t count = 0;
        __wasi_size_t size = 0;
        if (__wasi_args_sizes_get(&count, &size) != 0 || count == 0 || size == 0)
            return "programa";
        std::vector<std::uint8_t*> arguments(count);
        std::vector<std::uint8_t> text(size);
        if (__wasi_args_get(arguments.data(), text.data()) != 0)
            return "programa";
        std::string_view path(reinterpret_cast<const char*>(arguments[0]));
        path.remove_prefix(path.find_last_of('/') + 1);
        if (path.size() > 5 && path.ends_with(".wasm"))
            path.remove_suffix(5);
        if (path.empty())
            return "programa";
        path.copy(name, sizeof name - 1);
    }
    return name;
}

} // namespace console::detail
