// Reading the console as a stream of characters, in text mode, with the
// conversions of the runtime's scanf.
#pragma once

#include <cstddef>

namespace console::detail {

constexpr int end_of_input = -1;

class Input {
public:
    // Gives the next byte of the source (0 to 255) or end_of_input.
    using Source = int (*)(void* context);

    Input(Source source, void* context) : source_(source), context_(context) {}

    // The next character, a CR right before an LF folded into that LF.
    int peek(std::size_t ahead = 0);
    int get();

private:
    int fetch_raw();
    int fetch();

    Source source_;
    void* context_;
    int raw_pending_ = no_char;
    // Characters looked at but not yet taken; a conversion never needs more.
    static constexpr std::size_t lookahead_size = 4;
    static constexpr int no_char = -2;
    int lookahead_[lookahead_size] = {};
    std::size_t lookahead_count_ = 0;
};

enum class ReadStatus { ok, no_match, end, out_of_range };

void skip_space(Input& input);

// %d: white space, an optional sign, decimal digits. A sign that is not
// followed by a digit is taken and the read fails at the next character.
ReadStatus read_integer(Input& input, int& value);

// %f: white space, then a decimal number with optional sign, fraction and
// exponent, rounded once to single precision.
ReadStatus read_real(Input& input, float& value);

// " %c" after the blank was skipped: the next character, whatever it is.
ReadStatus read_character(Input& input, char& value);

// %[^\n]: every character up to the next line break, which stays unread. At
// most capacity - 1 characters are kept and ended by a zero character; the
// rest of a longer line is dropped and `truncated` is set. An empty line
// gives an empty text; the end of the input before any character fails.
ReadStatus read_line(Input& input, char* text, std::size_t capacity, bool& truncated);

} // namespace console::detail
