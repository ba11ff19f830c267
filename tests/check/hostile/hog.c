/* Takes 8 GiB in blocks of argv[1] MiB and touches every byte, using what
   malloc returns as a careless program does; writes the MiB touched after
   each block. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    size_t block = (size_t)atoi(argc > 1 ? argv[1] : "64") << 20;
    size_t total = 0;
    setvbuf(stdout, NULL, _IOLBF, 0);
    while (total < ((size_t)8 << 30)) {
        char *memory = malloc(block);
        memset(memory, 1, block);
        total += block;
        printf("%zu\n", total >> 20);
    }
    puts("touched all");
    return 0;
}
