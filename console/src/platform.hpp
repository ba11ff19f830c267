// What differs between the platforms the programs run on: each has its own
// platform_<name>.cpp (the terminal of Linux and WASI is terminal_escape.cpp);
// what they share is in platform.cpp.
#pragma once

namespace console::detail {

// The program's own name, without folder or extension, for messages.
const char* program_name();

bool output_is_terminal();

// Clears the terminal that standard output is, after what was written so far.
void clear_terminal();

// The next byte of standard input (0 to 255) or -1 at its end.
int read_input_byte(void* context);

} // namespace console::detail
