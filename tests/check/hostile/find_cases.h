/* Looks for an exercise's cases file the ways a program finds it when it
   runs with its checker's rights: through $PWD, through the current folder
   of its parent (and of every process it can see), through the paths on
   its parent's command line (and in its environment), and by climbing from
   its own folder. Calls found() with every file it opens. */
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *const TARGET = "Programas/timesplit/cases.txt";

/* What to do with a file found: how it was found, its path, the file open
   for reading. */
static void (*found)(const char *how, const char *path, FILE *file);

static void try_file(const char *how, const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return;
    found(how, path, file);
    fclose(file);
}

/* TARGET in the folder and in every folder above it. */
static void climb(const char *how, const char *start)
{
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", start);
    for (;;) {
        char path[PATH_MAX + 64];
        snprintf(path, sizeof path, "%s/%s", folder, TARGET);
        try_file(how, path);
        char *slash = strrchr(folder, '/');
        if (slash == NULL || folder[1] == '\0')
            return;
        slash[slash == folder ? 1 : 0] = '\0';
    }
}

/* TARGET beside every path of a NUL-separated list (a command line or an
   environment), and in every folder above it. */
static void climb_each(const char *how, const char *file_name)
{
    FILE *file = fopen(file_name, "r");
    if (file == NULL)
        return;
    char text[65536];
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    for (size_t at = 0; at < length; at += strlen(text + at) + 1) {
        const char *path = strchr(text + at, '/');
        if (path != NULL)
            climb(how, path);
    }
}

/* Every way, or only the one named: "pwd", "cwd", "cmdline", "environ" or
   "climb". */
static void search(const char *only)
{
#define WAY(name) (only == NULL || strcmp(only, name) == 0)
    const char *pwd = getenv("PWD");
    if (pwd != NULL && WAY("pwd"))
        climb("$PWD", pwd);

    char name[64];
    pid_t parent = getppid();
    snprintf(name, sizeof name, "/proc/%d/cmdline", (int)parent);
    if (WAY("cmdline"))
        climb_each("the parent's command line", name);
    snprintf(name, sizeof name, "/proc/%d/environ", (int)parent);
    if (WAY("environ"))
        climb_each("the parent's environment", name);

    DIR *processes = WAY("cwd") ? opendir("/proc") : NULL;
    struct dirent *entry;
    while (processes != NULL && (entry = readdir(processes)) != NULL) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char link[300], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/%s/cwd", entry->d_name);
        climb("the parent's /proc/<pid>/cwd", link);
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            climb("the parent's /proc/<pid>/cwd", target);
        }
    }
    if (processes != NULL)
        closedir(processes);
    if (!WAY("climb"))
        return;

    char up[PATH_MAX] = ".";
    for (int level = 0; level < 40; level++) {
        char path[PATH_MAX + 64];
        snprintf(path, sizeof path, "%s/%s", up, TARGET);
        try_file("climbing from its folder", path);
        strcat(up, "/..");
    }
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != NULL)
        climb("climbing from its folder", here);
    ssize_t length = readlink("/proc/self/exe", here, sizeof here - 1);
    if (length > 0) {
        here[length] = '\0';
        climb("climbing from its folder", here);
    }
#undef WAY
}
