// Built by the tests compile_fail.format_*, one case at a time: the control
// must compile, and each other case, a format that does not match its
// arguments, must not.
#include "console.hpp"

int main()
{
    int n = 0;
    float x = 0;
#if defined(FORMAT_CASE_control)
    console::escreve("%d e %.2f\n", n, x);
    console::le("%d %f", n, x);
#elif defined(FORMAT_CASE_real_written_as_integer)
    console::escreve("%d e %d\n", n, x);
#elif defined(FORMAT_CASE_argument_missing)
    console::escreve("%d e %.2f\n", n);
#elif defined(FORMAT_CASE_argument_left_over)
    console::escreve("%d\n", n, x);
#elif defined(FORMAT_CASE_integer_read_into_real)
    console::le("%d %d", n, x);
#endif
    return 0;
}
