#include "deep_stack.hpp"

#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace console {

const int profundidadeMaxima = 10'000'000;

} // namespace console

namespace console::detail {

namespace {

DWORD WINAPI start_body(LPVOID parameter)
{
    const ThreadBody* body = static_cast<const ThreadBody*>(parameter);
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
    ThreadBody start{body, context};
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

// Nothing is counted on the main thread's stack (the .exe's 1 MiB): every
// call gets a thread of its own.
bool own_stack_holds(long long)
{
    return false;
}

} // namespace console::detail
