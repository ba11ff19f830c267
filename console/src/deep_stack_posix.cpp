#include "deep_stack.hpp"

#include <cstdint>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace console {

const int profundidadeMaxima = 10'000'000;

} // namespace console

namespace console::detail {

namespace {

void* start_body(void* parameter)
{
    const ThreadBody* body = static_cast<const ThreadBody*>(parameter);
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
        ThreadBody start{body, context};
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

bool own_stack_holds(long long levels)
{
    // A quarter of the stack's limit is counted on, at most 2 MiB (16,384
    // levels), and the rest left for what it holds already.
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0)
        return false;
    constexpr rlim_t counted_at_most = rlim_t{2} << 20;
    const rlim_t counted = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur / 4 > counted_at_most
        ? counted_at_most : limit.rlim_cur / 4;
    return levels <= static_cast<long long>(counted / bytes_per_level);
}

} // namespace console::detail
