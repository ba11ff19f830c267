// Seconds to hours, minutes and seconds: integer division and remainder.
#include "console.hpp"

int main()
{
    int n, h, m, s;

    console::escreve("Informe os segundos: ");
    console::le("%d", n);

    // Division truncates toward zero and a remainder takes the sign of n, so
    // a negative count gives parts that are zero or negative.
    h = n / 3600;
    m = n % 3600 / 60;
    s = n % 60;

    console::escreve("Resultado: %dh %dm %ds", h, m, s);
    return 0;
}
