#include "platform.hpp"

#include <cstdio>

#include <string.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace console::detail {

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

} // namespace console::detail
