#include "deep_stack.hpp"

namespace console {

// What the smallest of the hosts' stacks holds, with a margin (docs/developers.md,
// section WebAssembly, has the figures).
const int profundidadeMaxima = 3'000;

} // namespace console

namespace console::detail {

bool run_with_stack(std::size_t, void (*body)(void*), void* context)
{
    // No threads here, and no stack to choose: the recursion's frames go on
    // the engine's own stack, which the host sizes.
    body(context);
    return true;
}

// The engine's stack has no limit to read: the call goes through
// run_with_stack, as everywhere a deep call does.
bool own_stack_holds(long long)
{
    return false;
}

} // namespace console::detail
