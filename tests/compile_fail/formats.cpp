// Built by the tests compile_fail.format_*, one case at a time: the control
// must compile, and each other case, a format that does not match its
// arguments or that the layer does not offer, must not.
#include "console.hpp"

int main()
{
    int n = 0;
    int m = 0;
    float x = 0;
    char c = 0;
    char line[8] = "";
#if defined(FORMAT_CASE_control)
    console::escreve("%d e %.2f\n", n, x);
    console::le("%d %f", n, x);
    // A percent sign, a character, a text, and text beyond ASCII, written.
    console::escreve("100%% de %d: %c, %s, número\n", n, c, line);
    // Each kind of white space, in a read format.
    console::le(" %d\t%d\n%f\v%c\f%c\r", n, m, x, c, c);
    // A line, with and without the course's s, which ends the format.
    console::le("%[^\n] %c", line, c);
    console::le(" %[^\n]s", line);
#elif defined(FORMAT_CASE_real_written_as_integer)
    console::escreve("%d e %d\n", n, x);
#elif defined(FORMAT_CASE_argument_missing)
    console::escreve("%d e %.2f\n", n);
#elif defined(FORMAT_CASE_argument_left_over)
    console::escreve("%d\n", n, x);
#elif defined(FORMAT_CASE_integer_read_into_real)
    console::le("%d %d", n, x);
// Writing: %% is a percent sign, not a conversion; a Real takes %.2f only.
#elif defined(FORMAT_CASE_percent_sign_written_before_d)
    console::escreve("%%d\n", n);
#elif defined(FORMAT_CASE_real_written_with_three_decimals)
    console::escreve("%.3f\n", x);
#elif defined(FORMAT_CASE_real_written_with_width_two)
    console::escreve("%02f\n", x);
#elif defined(FORMAT_CASE_real_written_as_2g)
    console::escreve("%.2g\n", x);
#elif defined(FORMAT_CASE_real_written_with_plain_f)
    console::escreve("%f\n", x);
// Reading: a line is %[^\n], each of its characters as it stands.
#elif defined(FORMAT_CASE_line_read_of_a_set)
    console::le("%[ \n]", line);
#elif defined(FORMAT_CASE_line_read_up_to_a_tab)
    console::le("%[^\t]", line);
#elif defined(FORMAT_CASE_line_read_unclosed)
    console::le("%[^\n", line);
#elif defined(FORMAT_CASE_line_read_in_parentheses)
    console::le("%(^\n]", line);
#elif defined(FORMAT_CASE_line_read_with_s_then_more)
    console::le("%[^\n]s %d", line, n);
#elif defined(FORMAT_CASE_line_read_with_s_then_blank)
    console::le("%[^\n]s ", line);
// Reading: no text to match, be it a comma, a percent sign or a letter
// beyond ASCII.
#elif defined(FORMAT_CASE_comma_in_read_format)
    console::le("%d,%d", n, m);
#elif defined(FORMAT_CASE_percent_sign_in_read_format)
    console::le("%d%%", n);
#elif defined(FORMAT_CASE_utf8_in_read_format)
    console::le("nº %d", n);
#endif
    return 0;
}
