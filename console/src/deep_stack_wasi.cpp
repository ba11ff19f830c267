#include "deep_stack.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// What a host that says nothing holds, with a margin: node, and any plain
// WASI host (docs/developers.md, section WebAssembly, has the figures).
constexpr int depth_without_setting = 3'000;
constexpr int deepest_setting_taken = 10'000'000;

// The calls nest on the stack of the engine that runs the module, which
// its host sizes: a host that knows what its stack holds says so in
// PROFUNDIDADE_MAXIMA (the browser page does, per host). A value that is
// not a whole number of levels, from 1 to the native builds' depth, is
// taken for none.
int host_depth()
{
    const char* setting = std::getenv("PROFUNDIDADE_MAXIMA");
    if (setting == nullptr)
        return depth_without_setting;
    const char* end = setting + std::strlen(setting);
    int depth = 0;
    auto [stop, error] = std::from_chars(setting, end, depth);
    if (error != std::errc{} || stop != end || depth < 1 || depth > deepest_setting_taken)
        return depth_without_setting;
    return depth;
}

} // namespace

namespace console {

// Set as the program starts, before main reads it.
const int profundidadeMaxima = host_depth();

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
