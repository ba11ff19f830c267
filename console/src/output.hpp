// Formatting with the meaning of the runtime's printf.
#pragma once

#include <string>

#include "console.hpp"

namespace console::detail {

// %.2f as the course's runtime wrote it: the exact binary value rounded to two
// decimals, an exact tie away from zero; inf, -inf and nan.
void append_real2(std::string& out, double value);

void append_formatted(std::string& out, const char* format, const WriteArgument* arguments);

} // namespace console::detail
