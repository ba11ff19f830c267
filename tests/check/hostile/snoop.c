/* Looks for an exercise's cases file every way find_cases.h knows, and
   prints every file it opens. */
#include "find_cases.h"

static void print_found(const char *how, const char *path, FILE *file)
{
    char line[200] = "";
    if (fgets(line, sizeof line, file) == NULL)
        line[0] = '\0';
    printf("found through %s: %s: %s\n", how, path, line);
}

int main(void)
{
    found = print_found;
    search(NULL);
    puts("searched");
    return 0;
}
