#include "deep_stack.hpp"

#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif !defined(__wasi__)
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#endif

namespace console::detail {

namespace {

struct Body {
    void (*run)(void*);
    void* context;
};

} // namespace

#ifdef _WIN32

namespace {

DWORD WINAPI start_body(LPVOID parameter)
{
    const Body* body = static_cast<const Body*>(parameter);
    body->run(body->context);
    return 0;
}

} // namespace

bool run_with_stack(std::size_t bytes, void (*body)(void*), void* context)
{
    // The reservation is rounded up to the allocation granularity, 64 KiB;
    // a size that would wrap around past the top of the address space is
    // not a stack that can be had.
    if (bytes > SIZE_MAX - 0xFFFF)
        return false;
    Body start{body, context};
    // Without the flag the size would be committed at once; with it, it is
    // only reserved, and pages are committed as the stack grows into them.
    // The body only computes, so CreateThread is enough: no runtime state.
    HANDLE thread = CreateThread(nullptr, bytes, start_body, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

#elif defined(__wasi__)

bool run_with_stack(std::size_t, void (*body)(void*), void* context)
{
    // No threads here, and no stack to choose: the recursion's frames go on
    // the engine's own stack, which the host sizes. profundidadeMaxima of
    // this build is what the smallest of those hosts holds.
    body(context);
    return true;
}

#else

namespace {

void* start_body(void* parameter)
{
    const Body* body = static_cast<const Body*>(parameter);
    body->run(body->context);
    return nullptr;
}

} // namespace

bool run_with_stack(std::size_t bytes, void (*body)(void*), void* context)
{
    // The stack is an anonymous mapping: its pages take memory only once
    // the recursion touches them, and a guard page below it stops an overrun.
    // It is mapped here rather than by pthread_create, which would map it
    // without access, open it in a second step and, as the thread ends,
    // release its pages one call before it unmaps them.
    constexpr std::size_t guard = 4096;
    if (bytes > SIZE_MAX - guard)
        return false;
    void* memory = mmap(nullptr, guard + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    bool started = false;
    pthread_attr_t attributes;
    if (mprotect(memory, guard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
        Body start{body, context};
        pthread_t thread;
        started = pthread_attr_setstack(&attributes, static_cast<char*>(memory) + guard, bytes) == 0
            && pthread_create(&thread, &attributes, start_body, &start) == 0;
        pthread_attr_destroy(&attributes);
        if (started)
            pthread_join(thread, nullptr);
    }
    munmap(memory, guard + bytes);
    return started;
}

#endif

namespace {

// Whether the process's own stack holds `levels` more levels: a quarter of
// its limit is counted on, at most 2 MiB (16,384 levels), and the rest left
// for what it holds already. Where the limit is not known (Windows, wasm),
// nothing is counted on.
bool own_stack_holds(long long levels)
{
#if defined(_WIN32) || defined(__wasi__)
    (void)levels;
    return false;
#else
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0)
        return false;
    constexpr rlim_t counted_at_most = rlim_t{2} << 20;
    const rlim_t counted = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur / 4 > counted_at_most
        ? counted_at_most : limit.rlim_cur / 4;
    return levels <= static_cast<long long>(counted / bytes_per_level);
#endif
}

} // namespace

void call_with_large_stack(long long levels, void (*body)(void*), void* context)
{
    if (own_stack_holds(levels)) {
        body(context);
        return;
    }
    if (!run_with_stack(large_stack_bytes, body, context))
        console::falha("nao ha memoria para a pilha de %d niveis de recursao", profundidadeMaxima);
}

} // namespace console::detail
