#include "deep_stack.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif !defined(__wasi__)
#include <pthread.h>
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
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    Body start{body, context};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, bytes) == 0
        && pthread_create(&thread, &attributes, start_body, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

#endif

void call_with_large_stack(void (*body)(void*), void* context)
{
    if (!run_with_stack(large_stack_bytes, body, context))
        console::falha("nao ha memoria para a pilha de %d niveis de recursao", profundidadeMaxima);
}

} // namespace console::detail
