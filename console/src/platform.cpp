#include "platform.hpp"

#include <cstdio>

#ifdef _WIN32
#include <string.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif
#ifdef __wasi__
#include <cstdint>
#include <string_view>
#include <vector>

#include <wasi/api.h>
#endif

#include "console.hpp"

namespace console::detail {

#ifdef _WIN32

const char* program_name()
{
    // The .exe's base name, so that messages read "classlist: ..." as on Linux.
    static char name[MAX_PATH + 1] = "";
    if (name[0] == '\0') {
        char path[MAX_PATH + 1] = "";
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return "programa";
        path[length] = '\0';
        DWORD start = length;
        while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/')
            --start;
        if (length - start > 4 && _stricmp(path + length - 4, ".exe") == 0)
            length -= 4;
        for (DWORD i = start; i < length; ++i)
            name[i - start] = path[i];
        name[length - start] = '\0';
    }
    return name;
}

bool output_is_terminal()
{
    // Only a console has a console mode; _isatty would also accept NUL.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void clear_terminal()
{
    // What "cls" does, through the console itself: blank every cell of the
    // screen buffer and home the cursor. The text written so far goes first.
    std::fflush(stdout);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(console, &screen))
        return;
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    const COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, home, &done);
    FillConsoleOutputAttribute(console, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(console, home);
}

#else

#ifdef __wasi__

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

#else

const char* program_name()
{
    return program_invocation_short_name;
}

#endif

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void clear_terminal()
{
    // Home the cursor, then erase the whole screen.
    escreve("\x1b[H\x1b[2J");
}

#endif

// On Windows the runtime's text mode already reads a line end as "\n";
// elsewhere Input folds the CR of a CR LF.
int read_input_byte(void*)
{
    return std::getc(stdin);
}

} // namespace console::detail
