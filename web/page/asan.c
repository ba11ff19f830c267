/* AddressSanitizer's runtime for a student's program in the page, which
   compiler.js builds into libpage.a (not instrumented itself) and links with
   every program it compiles with -fsanitize=address.

   Linear memory, as memory-layout.js lays it out (its numbers come from
   there, as -D flags of this file's compile):
     [0, SHADOW_OFFSET)             the stack, first, so that an overflow runs
                                    off the start of memory and traps; its
                                    lowest GUARD_BYTES are never reached by a
                                    stack in use and stand for the null page
     [SHADOW_OFFSET, +SHADOW_BYTES) the shadow: a byte for every 8 of the
                                    largest memory the module may have
     [DATA_BASE, ...)               the program's data, then the heap
   A shadow byte is 0 where its 8 bytes may be used, k (1..7) where only the
   first k may, and one of the POISON values below where none may. The
   shadow of the guard and of the shadow itself is INVALID: a pointer there
   is a wild one, reported as a SEGV on unknown address, as a native run
   would fault on it.

   A report is written to standard error in the native sanitizer's words,
   its stack as offsets into the module ("#0 0x1a2b (main.wasm+0x1a2b)"),
   which the page names with the symbolizer once the run is over
   (sanitizer.js); then the program ends with status 1, as halt_on_error
   has it. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#define GRANULE 8u
#if !defined(GUARD_BYTES) || !defined(SHADOW_OFFSET) || !defined(SHADOW_BYTES)
#error "the memory layout's -D flags (memory-layout.js) are missing"
#endif
#define DATA_BASE (SHADOW_OFFSET + SHADOW_BYTES)

#define POISON_HEAP_LEFT 0xfa
#define POISON_HEAP_RIGHT 0xfb
#define POISON_FREED 0xfd
#define POISON_INVALID 0xfe
#define POISON_STACK_LEFT 0xf1
#define POISON_STACK_MID 0xf2
#define POISON_STACK_RIGHT 0xf3
#define POISON_STACK_AFTER_RETURN 0xf5
#define POISON_STACK_AFTER_SCOPE 0xf8
#define POISON_GLOBAL 0xf9
#define POISON_ALLOCA_LEFT 0xca
#define POISON_ALLOCA_RIGHT 0xcb

/* Freed blocks wait here before the allocator may hand their room out
   again, so that a use after free finds them poisoned. */
#define QUARANTINE_BYTES (8u << 20)
/* A new block's first bytes hold what the native allocator fills them
   with (its malloc_fill_byte and max_malloc_fill_size), so that a program
   that reads them before it writes them reads what it would natively: a
   string left unwritten has no terminator. */
#define MALLOC_FILL_BYTE 0xbe
#define MALLOC_FILL_MOST 4096u
#define STACK_FRAMES_MOST 32

/* The module's frames of the call, innermost first, as byte offsets of the
   module: the page's host reads them off a JavaScript stack (wasi.js). */
__attribute__((import_module("page"), import_name("stack_frames")))
uint32_t page_stack_frames(uint32_t *frames, uint32_t most);

/* The wrapped functions themselves, as the C library has them. */
void *__real_malloc(size_t size);
void __real_free(void *pointer);
char *__real_gets(char *line) __attribute__((weak));
char *__real_fgets(char *line, int size, FILE *file);
size_t __real_strlen(const char *text);
int __real_puts(const char *text);

static inline uint8_t *shadow_of(uintptr_t address)
{
    return (uint8_t *)((address >> 3) + SHADOW_OFFSET);
}

static uintptr_t memory_end(void)
{
    return (uintptr_t)__builtin_wasm_memory_size(0) * 65536u;
}

/* Where the shadow itself cannot be read: beyond the memory, or in the
   guard and the shadow, whose shadow is INVALID. */
static int wild(uintptr_t address)
{
    return address < GUARD_BYTES || (address >= SHADOW_OFFSET && address < DATA_BASE) || address >= memory_end();
}

static int byte_poisoned(uintptr_t address)
{
    int8_t value = (int8_t)*shadow_of(address);
    return value != 0 && (value < 0 || (int8_t)(address & (GRANULE - 1)) >= value);
}

/* The first byte of [address, address + size) that may not be used, or 0. */
static uintptr_t first_poisoned(uintptr_t address, size_t size)
{
    if (size == 0)
        return 0;
    uintptr_t end = address + size;
    if (end < address || end > memory_end())
        return address >= memory_end() ? address : memory_end();
    for (uintptr_t at = address; at < end;) {
        if (wild(at))
            return at;
        if (*shadow_of(at) == 0 && (at & (GRANULE - 1)) == 0) {
            at += GRANULE;
            continue;
        }
        if (byte_poisoned(at))
            return at;
        at++;
    }
    return 0;
}

static void poison(uintptr_t begin, uintptr_t end, uint8_t value)
{
    memset(shadow_of(begin), value, (end - begin) / GRANULE);
}

/* [begin, begin + size) usable, begin at a granule; its granules past that,
   up to end, poisoned with value. */
static void poison_after(uintptr_t begin, size_t size, uintptr_t end, uint8_t value)
{
    uintptr_t whole = begin + (size & ~(size_t)(GRANULE - 1));
    poison(begin, whole, 0);
    if (size & (GRANULE - 1)) {
        *shadow_of(whole) = size & (GRANULE - 1);
        whole += GRANULE;
    }
    if (whole < end)
        poison(whole, end, value);
}

/* ---- the report ---- */

static char line[256];

static void say(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > (int)sizeof line - 1)
        length = sizeof line - 1;
    for (int written = 0; written < length;) {
        ssize_t done = write(2, line + written, length - written);
        if (done <= 0)
            break;
        written += done;
    }
}

static void say_stack(void)
{
    uint32_t frames[STACK_FRAMES_MOST];
    uint32_t count = page_stack_frames(frames, STACK_FRAMES_MOST);
    for (uint32_t i = 0; i < count && i < STACK_FRAMES_MOST; i++)
        say("    #%u 0x%08x (main.wasm+0x%x)\n", i, frames[i], frames[i]);
    say("\n");
}

static const char *kind_of(uintptr_t address)
{
    uint8_t value = *shadow_of(address);
    if (value > 0 && value < GRANULE)
        value = *shadow_of(address + GRANULE);
    switch (value) {
    case POISON_HEAP_LEFT:
    case POISON_HEAP_RIGHT:
        return "heap-buffer-overflow";
    case POISON_FREED:
        return "heap-use-after-free";
    case POISON_STACK_LEFT:
    case POISON_STACK_MID:
    case POISON_STACK_RIGHT:
        return "stack-buffer-overflow";
    case POISON_STACK_AFTER_RETURN:
        return "stack-use-after-return";
    case POISON_STACK_AFTER_SCOPE:
        return "stack-use-after-scope";
    case POISON_GLOBAL:
        return "global-buffer-overflow";
    case POISON_ALLOCA_LEFT:
    case POISON_ALLOCA_RIGHT:
        return "dynamic-stack-buffer-overflow";
    default:
        return "unknown-crash";
    }
}

static void say_heap_block(uintptr_t address);

/* Ends the program as the native sanitizer does after its report: at once,
   with what waits in stdio's buffers lost. */
__attribute__((noreturn)) static void end_run(void)
{
    _Exit(1);
}

__attribute__((noreturn)) static void report_wild(uintptr_t address, int is_write)
{
    uint32_t here = 0;
    say("AddressSanitizer:DEADLYSIGNAL\n=================================================================\n");
    say("==1==ERROR: AddressSanitizer: SEGV on unknown address 0x%08lx (pc 0x00000000 bp 0x00000000 sp 0x%08lx T0)\n",
        (unsigned long)address, (unsigned long)(uintptr_t)&here);
    say("==1==The signal is caused by a %s memory access.\n", is_write ? "WRITE" : "READ");
    if (address < 4096)
        say("==1==Hint: address points to the zero page.\n");
    say_stack();
    say("AddressSanitizer can not provide additional info.\n");
    say("SUMMARY: AddressSanitizer: SEGV\n==1==ABORTING\n");
    end_run();
}

/* An access of size bytes at address, of which `bad` is the first that may
   not be used. */
__attribute__((noreturn)) static void report_access(uintptr_t address, size_t size, int is_write, uintptr_t bad)
{
    if (wild(bad))
        report_wild(bad, is_write);
    uint32_t here = 0;
    const char *kind = kind_of(bad);
    say("=================================================================\n");
    say("==1==ERROR: AddressSanitizer: %s on address 0x%08lx at pc 0x00000000 bp 0x00000000 sp 0x%08lx\n",
        kind, (unsigned long)address, (unsigned long)(uintptr_t)&here);
    say("%s of size %lu at 0x%08lx thread T0\n", is_write ? "WRITE" : "READ", (unsigned long)size, (unsigned long)address);
    say_stack();
    say_heap_block(bad);
    say("SUMMARY: AddressSanitizer: %s\n==1==ABORTING\n", kind);
    end_run();
}

static void check_range(const void *pointer, size_t size, int is_write)
{
    uintptr_t address = (uintptr_t)pointer;
    uintptr_t bad = first_poisoned(address, size);
    if (bad)
        report_access(bad, size, is_write, bad);
}

/* ---- the compiler's calls ---- */

#define ACCESS(size)                                                              \
    void __asan_report_load##size(uintptr_t address)                              \
    {                                                                             \
        report_access(address, size, 0, first_poisoned(address, size) ?: address); \
    }                                                                             \
    void __asan_report_store##size(uintptr_t address)                             \
    {                                                                             \
        report_access(address, size, 1, first_poisoned(address, size) ?: address); \
    }                                                                             \
    void __asan_load##size(uintptr_t address)                                     \
    {                                                                             \
        uintptr_t bad = first_poisoned(address, size);                            \
        if (bad)                                                                  \
            report_access(address, size, 0, bad);                                 \
    }                                                                             \
    void __asan_store##size(uintptr_t address)                                    \
    {                                                                             \
        uintptr_t bad = first_poisoned(address, size);                            \
        if (bad)                                                                  \
            report_access(address, size, 1, bad);                                 \
    }
ACCESS(1)
ACCESS(2)
ACCESS(4)
ACCESS(8)
ACCESS(16)

void __asan_report_load_n(uintptr_t address, size_t size)
{
    report_access(address, size, 0, first_poisoned(address, size) ?: address);
}

void __asan_report_store_n(uintptr_t address, size_t size)
{
    report_access(address, size, 1, first_poisoned(address, size) ?: address);
}

void __asan_loadN(uintptr_t address, size_t size)
{
    uintptr_t bad = first_poisoned(address, size);
    if (bad)
        report_access(address, size, 0, bad);
}

void __asan_storeN(uintptr_t address, size_t size)
{
    uintptr_t bad = first_poisoned(address, size);
    if (bad)
        report_access(address, size, 1, bad);
}

void *__asan_memcpy(void *to, const void *from, size_t size)
{
    check_range(from, size, 0);
    check_range(to, size, 1);
    return memcpy(to, from, size);
}

void *__asan_memmove(void *to, const void *from, size_t size)
{
    check_range(from, size, 0);
    check_range(to, size, 1);
    return memmove(to, from, size);
}

void *__asan_memset(void *to, int value, size_t size)
{
    check_range(to, size, 1);
    return memset(to, value, size);
}

#define SET_SHADOW(value)                                           \
    void __asan_set_shadow_##value(uintptr_t address, size_t size) \
    {                                                               \
        memset((void *)address, 0x##value, size);                   \
    }
SET_SHADOW(00)
SET_SHADOW(f1)
SET_SHADOW(f2)
SET_SHADOW(f3)
SET_SHADOW(f5)
SET_SHADOW(f8)

void __asan_poison_stack_memory(uintptr_t address, size_t size)
{
    poison(address, address + ((size + GRANULE - 1) & ~(size_t)(GRANULE - 1)), POISON_STACK_AFTER_SCOPE);
}

void __asan_unpoison_stack_memory(uintptr_t address, size_t size)
{
    poison(address, address + ((size + GRANULE - 1) & ~(size_t)(GRANULE - 1)), 0);
}

/* A variable-length array: its left redzone is the 32 bytes before it, its
   right one from its end to the next 32. */
void __asan_alloca_poison(uintptr_t address, size_t size)
{
    uintptr_t end = (address + size + 31) & ~(uintptr_t)31;
    poison(address - 32, address, POISON_ALLOCA_LEFT);
    poison_after(address, size, end + 32, POISON_ALLOCA_RIGHT);
}

void __asan_allocas_unpoison(uintptr_t top, uintptr_t bottom)
{
    if (top && bottom > top)
        poison(top & ~(uintptr_t)(GRANULE - 1), bottom & ~(uintptr_t)(GRANULE - 1), 0);
}

extern char __stack_high;

/* Before exit() and the like: the frames left behind are gone. */
void __asan_handle_no_return(void)
{
    uintptr_t here = (uintptr_t)__builtin_frame_address(0) & ~(uintptr_t)(GRANULE - 1);
    if (here > GUARD_BYTES && here < (uintptr_t)&__stack_high)
        poison(here, (uintptr_t)&__stack_high, 0);
}

struct global {
    uintptr_t begin;
    size_t size;
    size_t size_with_redzone;
    const char *name;
    const char *module;
    uintptr_t has_dynamic_init;
    void *location;
    uintptr_t odr_indicator;
};

void __asan_register_globals(struct global *globals, size_t count)
{
    for (size_t i = 0; i < count; i++)
        poison_after(globals[i].begin, globals[i].size, globals[i].begin + globals[i].size_with_redzone, POISON_GLOBAL);
}

void __asan_unregister_globals(struct global *globals, size_t count)
{
    (void)globals;
    (void)count;
}

void __asan_before_dynamic_init(const char *module)
{
    (void)module;
}

void __asan_after_dynamic_init(void)
{
}

void __asan_version_mismatch_check_v8(void)
{
}

/* libc++'s containers tell where their used part ends, for a check of
   their own (a container overflow); the native build a student's program is
   judged by has none, so neither does the page. */
void __sanitizer_annotate_contiguous_container(const void *begin, const void *end, const void *old_middle,
                                               const void *new_middle)
{
    (void)begin;
    (void)end;
    (void)old_middle;
    (void)new_middle;
}

void __sanitizer_annotate_double_ended_contiguous_container(const void *storage_begin, const void *storage_end,
                                                            const void *old_begin, const void *old_end,
                                                            const void *new_begin, const void *new_end)
{
    (void)storage_begin;
    (void)storage_end;
    (void)old_begin;
    (void)old_end;
    (void)new_begin;
    (void)new_end;
}

void __asan_init(void)
{
    static int done;
    if (done)
        return;
    done = 1;
    poison(0, GUARD_BYTES, POISON_INVALID);
    poison(SHADOW_OFFSET, DATA_BASE, POISON_INVALID);
}

/* ---- the heap ---- */

/* Before each block, in its left redzone: */
struct header {
    uint32_t magic;  /* ALLOCATED or FREED */
    uint32_t size;   /* as asked for */
    uint32_t begin;  /* what the C library's allocator gave */
    uint32_t next;   /* the next block of the quarantine, once freed */
};
#define ALLOCATED 0xa110cedu
#define FREED 0xf4eeedu


static struct header *quarantine_first, *quarantine_last;
static size_t quarantined;

/* The redzone on each side of a block: wider for a larger block, so that
   an index a little too far still lands in it. */
static size_t redzone_for(size_t size)
{
    size_t redzone = 16;
    while (redzone < 2048 && redzone * 4 < size)
        redzone *= 2;
    return redzone;
}

static void *allocate(size_t size, size_t alignment)
{
    size_t redzone = redzone_for(size);
    if (alignment < 16)
        alignment = 16;
    size_t rounded = (size + 15) & ~(size_t)15;
    if (size > (1u << 30) || alignment > (1u << 20))
        return NULL;
    uintptr_t begin = (uintptr_t)__real_malloc(redzone + rounded + redzone + alignment - 16);
    if (!begin)
        return NULL;
    uintptr_t user = (begin + redzone + alignment - 1) & ~(uintptr_t)(alignment - 1);
    uintptr_t end = user + rounded + redzone;
    poison(begin & ~(uintptr_t)(GRANULE - 1), user, POISON_HEAP_LEFT);
    poison_after(user, size, end, POISON_HEAP_RIGHT);
    struct header *header = (struct header *)user - 1;
    *header = (struct header){ ALLOCATED, size, begin, 0 };
    memset((void *)user, MALLOC_FILL_BYTE, size < MALLOC_FILL_MOST ? size : MALLOC_FILL_MOST);
    return (void *)user;
}

static struct header *header_of(uintptr_t user)
{
    if (user & 15 || user < DATA_BASE + sizeof(struct header) || user >= memory_end())
        return NULL;
    struct header *header = (struct header *)user - 1;
    return header->magic == ALLOCATED || header->magic == FREED ? header : NULL;
}

__attribute__((noreturn)) static void report_bad_free(uintptr_t address, const char *kind, const char *what)
{
    uint32_t here = 0;
    say("=================================================================\n");
    say("==1==ERROR: AddressSanitizer: %s on 0x%08lx in thread T0:\n", what, (unsigned long)address);
    (void)here;
    say_stack();
    say_heap_block(address);
    say("SUMMARY: AddressSanitizer: %s\n==1==ABORTING\n", kind);
    end_run();
}

static void release(void *pointer)
{
    if (!pointer)
        return;
    uintptr_t user = (uintptr_t)pointer;
    struct header *header = header_of(user);
    if (!header)
        report_bad_free(user, "bad-free", "attempting free on address which was not malloc()-ed");
    if (header->magic == FREED)
        report_bad_free(user, "double-free", "attempting double-free");
    header->magic = FREED;
    header->next = 0;
    poison(user, user + ((header->size + 15) & ~(size_t)15), POISON_FREED);
    if (quarantine_last)
        quarantine_last->next = (uint32_t)(uintptr_t)header;
    else
        quarantine_first = header;
    quarantine_last = header;
    quarantined += header->size;
    /* The oldest go back to the allocator, poisoned as freed still, until
       it hands their room out again. */
    while (quarantined > QUARANTINE_BYTES && quarantine_first) {
        struct header *oldest = quarantine_first;
        quarantine_first = (struct header *)(uintptr_t)oldest->next;
        if (!quarantine_first)
            quarantine_last = NULL;
        quarantined -= oldest->size;
        oldest->magic = 0;
        __real_free((void *)(uintptr_t)oldest->begin);
    }
}

static void say_heap_block(uintptr_t address)
{
    /* The block whose redzone or room holds the address: the nearest
       header at or before it, within the largest redzone. */
    for (uintptr_t user = (address + 15) & ~(uintptr_t)15; user + 4096 > address && user >= DATA_BASE + 16; user -= 16) {
        struct header *header = header_of(user);
        if (!header)
            continue;
        uintptr_t end = user + header->size;
        if (address >= end + redzone_for(header->size) + 16)
            break;
        if (address < end)
            say("0x%08lx is located %lu bytes inside of %u-byte region [0x%08lx,0x%08lx)\n", (unsigned long)address,
                (unsigned long)(address - user), header->size, (unsigned long)user, (unsigned long)end);
        else
            say("0x%08lx is located %lu bytes to the right of %u-byte region [0x%08lx,0x%08lx)\n", (unsigned long)address,
                (unsigned long)(address - end), header->size, (unsigned long)user, (unsigned long)end);
        say("\n");
        return;
    }
}

void *__wrap_malloc(size_t size)
{
    return allocate(size, 16);
}

void __wrap_free(void *pointer)
{
    release(pointer);
}

void *__wrap_calloc(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size)
        return NULL;
    void *pointer = allocate(count * size, 16);
    if (pointer)
        memset(pointer, 0, count * size);
    return pointer;
}

void *__wrap_realloc(void *pointer, size_t size)
{
    if (!pointer)
        return allocate(size, 16);
    struct header *header = header_of((uintptr_t)pointer);
    if (!header || header->magic == FREED) {
        release(pointer);
        return NULL;
    }
    if (size == 0) {
        release(pointer);
        return NULL;
    }
    void *moved = allocate(size, 16);
    if (!moved)
        return NULL;
    memcpy(moved, pointer, header->size < size ? header->size : size);
    release(pointer);
    return moved;
}

void *__wrap_aligned_alloc(size_t alignment, size_t size)
{
    if (alignment == 0 || (alignment & (alignment - 1)))
        return NULL;
    return allocate(size, alignment);
}

int __wrap_posix_memalign(void **result, size_t alignment, size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)))
        return 22; /* EINVAL */
    void *pointer = allocate(size, alignment);
    if (!pointer)
        return 48; /* ENOMEM */
    *result = pointer;
    return 0;
}

size_t __wrap_malloc_usable_size(void *pointer)
{
    struct header *header = pointer ? header_of((uintptr_t)pointer) : NULL;
    return header && header->magic == ALLOCATED ? header->size : 0;
}

/* ---- the C library's functions, checked at the call ---- */

/* The bytes a read of the string at pointer takes: up to its terminator,
   which it reads too, or `most` of them. Where no terminator comes before
   the end of memory, the byte past it is counted, where a native run faults. */
static size_t string_extent(const char *pointer, size_t most)
{
    uintptr_t address = (uintptr_t)pointer;
    uintptr_t end = memory_end();
    size_t length = 0;
    while (length < most) {
        if (address + length >= end)
            return length + 1;
        if (pointer[length++] == '\0')
            break;
    }
    return length;
}

/* Each of the bytes the string's read takes may be read, as the native
   interceptors check it: the whole range, reported at its first bad byte. */
static size_t check_string(const char *pointer)
{
    size_t size = string_extent(pointer, SIZE_MAX);
    check_range(pointer, size, 0);
    return size;
}

/* A scanf conversion: what it writes through its pointer. */
struct conversion {
    char kind;      /* d, f, s, c, [, n, p, or 0: nothing written */
    size_t size;    /* bytes written, for a kind of a fixed size */
};

/* The conversion at `at` (just past its '%'), and where the format goes on. */
static const char *next_conversion(const char *at, struct conversion *found, int *suppressed)
{
    *suppressed = *at == '*';
    if (*suppressed)
        at++;
    size_t width = 0;
    while (*at >= '0' && *at <= '9')
        width = 10 * width + (size_t)(*at++ - '0');
    int length = 0; /* hh: -2, h: -1, l: 1, ll, j, L: 2 */
    int allocating = *at == 'm'; /* the C library's own block: nothing of the program's is written */
    if (allocating)
        at++;
    if (at[0] == 'h' && at[1] == 'h')
        length = -2, at += 2;
    else if (at[0] == 'l' && at[1] == 'l')
        length = 2, at += 2;
    else if (*at == 'h')
        length = -1, at++;
    else if (*at == 'l')
        length = 1, at++;
    else if (*at == 'j' || *at == 'q' || *at == 'L')
        length = 2, at++;
    else if (*at == 'z' || *at == 't')
        at++;
    char kind = *at;
    size_t integer = length == -2 ? 1 : length == -1 ? 2 : length == 2 ? 8 : 4;
    found->size = 0;
    switch (kind) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'n':
        found->kind = kind == 'n' ? 'n' : 'd';
        found->size = integer;
        break;
    case 'a': case 'e': case 'f': case 'g': case 'A': case 'E': case 'F': case 'G':
        found->kind = 'f';
        found->size = length == 2 ? 16 : length == 1 ? 8 : 4;
        break;
    case 'p':
        found->kind = 'p';
        found->size = sizeof(void *);
        break;
    case 'c':
        found->kind = 'c';
        found->size = (width ? width : 1) * (length == 1 ? sizeof(wchar_t) : 1);
        break;
    case 's':
        found->kind = length == 1 ? 'S' : 's';
        break;
    case '[':
        found->kind = length == 1 ? 'S' : 's';
        at++;
        if (*at == '^')
            at++;
        if (*at == ']')
            at++;
        while (*at && *at != ']')
            at++;
        break;
    default:
        found->kind = 0;
        return NULL;
    }
    if (allocating)
        found->kind = 0;
    return *at ? at + 1 : NULL;
}

#define SCANF_POINTERS_MOST 64
/* Where a pointer the C library could not write through goes instead: a
   null one it would skip, one past the memory would trap, one into the
   shadow would be written over it. The guard takes the bytes, and the
   report names the pointer the program gave. */
#define SCRATCH ((void *)16)

static int unwritable(uintptr_t address)
{
    return address == 0 || address >= memory_end() || (address >= SHADOW_OFFSET && address < DATA_BASE);
}

/* The pointers of a scanf call, as it was given them and as the C library
   is given them. */
struct scanned {
    const char *format;
    unsigned count;
    void *given[SCANF_POINTERS_MOST];
    void *passed[SCANF_POINTERS_MOST];
};

/* False where the format has more conversions than are kept, or an
   allocating one: the call then goes as it is, unchecked. */
static int take_pointers(struct scanned *call, va_list arguments)
{
    call->count = 0;
    for (const char *at = call->format; at && *at; at++) {
        if (*at != '%')
            continue;
        if (*++at == '%')
            continue;
        struct conversion found;
        int suppressed;
        const char *after = next_conversion(at, &found, &suppressed);
        if (suppressed) {
            at = after ? after - 1 : NULL;
            continue;
        }
        if (!found.kind || call->count == SCANF_POINTERS_MOST)
            return 0;
        void *pointer = va_arg(arguments, void *);
        call->given[call->count] = pointer;
        call->passed[call->count] = unwritable((uintptr_t)pointer) ? SCRATCH : pointer;
        call->count++;
        at = after ? after - 1 : NULL;
        if (!at)
            break;
    }
    return 1;
}

/* What the call wrote, `assigned` conversions, checked: each as many bytes
   as its kind, a string its length and its terminator; a %n is written
   while no conversion before it has failed. */
static void check_scanned(const struct scanned *call, int assigned)
{
    unsigned index = 0;
    for (const char *at = call->format; at && *at && index < call->count; at++) {
        if (*at != '%')
            continue;
        if (*++at == '%')
            continue;
        struct conversion found;
        int suppressed;
        const char *after = next_conversion(at, &found, &suppressed);
        at = after ? after - 1 : NULL;
        if (suppressed || !found.kind)
            goto next;
        {
            void *given = call->given[index];
            void *passed = call->passed[index];
            index++;
            if (found.kind != 'n') {
                if (assigned <= 0)
                    return;
                assigned--;
            }
            size_t size = found.kind == 's' ? __real_strlen(passed) + 1
                : found.kind == 'S' ? sizeof(wchar_t) * (wcslen(passed) + 1) : found.size;
            if (passed != given || wild((uintptr_t)given))
                report_wild((uintptr_t)given, 1);
            check_range(given, size, 1);
        }
    next:
        if (!at)
            return;
    }
}

/* On this machine a va_list is the address of the arguments, each pointer
   in a slot of its own. */
#define SCANNED(call, text)                                       \
    struct scanned pointers = { .format = format };               \
    va_list taken;                                                \
    va_copy(taken, arguments);                                    \
    int checked = take_pointers(&pointers, taken);                \
    va_end(taken);                                                \
    int assigned;                                                 \
    if (checked) {                                                \
        va_list passed = (va_list)(void *)pointers.passed;        \
        assigned = call(text, format, passed);                    \
    } else {                                                      \
        assigned = call(text, format, arguments);                 \
    }                                                             \
    va_end(arguments);                                            \
    if (checked)                                                  \
        check_scanned(&pointers, assigned);                       \
    return assigned

int __wrap_scanf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    check_string(format);
    SCANNED(vfscanf, stdin);
}

int __wrap_fscanf(FILE *file, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    check_string(format);
    SCANNED(vfscanf, file);
}

int __wrap_sscanf(const char *text, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    check_string(text);
    check_string(format);
    SCANNED(vsscanf, text);
}

char *__wrap_gets(char *line)
{
    if (wild((uintptr_t)line))
        report_wild((uintptr_t)line, 1);
    char *got = __real_gets ? __real_gets(line) : NULL;
    if (got)
        check_range(line, __real_strlen(line) + 1, 1);
    return got;
}

char *__wrap_fgets(char *line, int size, FILE *file)
{
    if (size > 0)
        check_range(line, (size_t)size, 1);
    return __real_fgets(line, size, file);
}

size_t __wrap_strlen(const char *text)
{
    return check_string(text) - 1;
}

char *__wrap_strcpy(char *to, const char *from)
{
    size_t size = check_string(from);
    check_range(to, size, 1);
    return memcpy(to, from, size);
}

char *__wrap_strcat(char *to, const char *from)
{
    size_t start = check_string(to) - 1;
    size_t size = check_string(from);
    check_range(to + start, size, 1);
    memcpy(to + start, from, size);
    return to;
}

int __wrap_puts(const char *text)
{
    check_string(text);
    return __real_puts(text);
}

/* Each %s of a printf format reads its string, up to its precision. */
static void check_printed(const char *format, va_list arguments)
{
    for (const char *at = format; *at; at++) {
        if (*at != '%')
            continue;
        at++;
        if (*at == '%')
            continue;
        while (*at && strchr("-+ #0'", *at))
            at++;
        if (*at == '*')
            (void)va_arg(arguments, int), at++;
        while (*at >= '0' && *at <= '9')
            at++;
        long precision = -1;
        int starred_precision = 0;
        if (*at == '.') {
            at++;
            precision = 0;
            if (*at == '*') {
                precision = va_arg(arguments, int);
                starred_precision = 1;
                at++;
            }
            while (*at >= '0' && *at <= '9')
                precision = 10 * precision + (*at++ - '0');
        }
        int wide = 0, longer = 0;
        for (; *at && strchr("hlLqjzt", *at); at++) {
            if (*at == 'l')
                wide++;
            if (*at == 'L' || *at == 'j' || *at == 'q' || (*at == 'l' && wide == 2))
                longer = 1;
        }
        switch (*at) {
        case 's':
            if (wide) {
                (void)va_arg(arguments, void *);
                break;
            }
            {
                const char *text = va_arg(arguments, const char *);
                if (!text)
                    break;
                /* As the native printf's check: a precision given as an
                   argument is not looked at, one of 0 as none. */
                if (!starred_precision)
                    check_range(text, string_extent(text, precision > 0 ? (size_t)precision : SIZE_MAX), 0);
            }
            break;
        case 'a': case 'e': case 'f': case 'g': case 'A': case 'E': case 'F': case 'G':
            if (*(at - 1) == 'L')
                (void)va_arg(arguments, long double);
            else
                (void)va_arg(arguments, double);
            break;
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
            if (longer)
                (void)va_arg(arguments, long long);
            else
                (void)va_arg(arguments, int);
            break;
        case 'p': case 'n':
            (void)va_arg(arguments, void *);
            break;
        case '\0':
            return;
        default:
            return;
        }
    }
}

#define PRINTED(call, format, arguments) \
    va_list checked;                     \
    va_copy(checked, arguments);         \
    check_string(format);                \
    check_printed(format, checked);      \
    va_end(checked);                     \
    int written = call;                  \
    va_end(arguments);                   \
    return written

int __wrap_printf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PRINTED(vprintf(format, arguments), format, arguments);
}

int __wrap_fprintf(FILE *file, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PRINTED(vfprintf(file, format, arguments), format, arguments);
}

int __wrap_sprintf(char *to, const char *format, ...)
{
    va_list arguments, measured;
    va_start(arguments, format);
    va_copy(measured, arguments);
    int length = vsnprintf(NULL, 0, format, measured);
    va_end(measured);
    if (length >= 0)
        check_range(to, (size_t)length + 1, 1);
    PRINTED(vsprintf(to, format, arguments), format, arguments);
}
