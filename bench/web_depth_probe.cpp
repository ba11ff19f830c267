// addproduct's recursion without its depth limit, for bench/web.mjs to find
// how deep a browser's stack lets it go. multiplica comes from
// Programas/addproduct/main.cpp itself, compiled with the wasm build's own
// flags (its main renamed), so each level is the program's own frame.
#include "console.hpp"

long long multiplica(int n1, int n2);

int main()
{
    int n1, n2;
    console::le("%d %d", n1, n2);
    console::escreve("%d\n", multiplica(n1, n2));
    return 0;
}
