// A thread with a stack of a chosen size, for recursion deeper than the
// process's own stack holds. Each platform has its own deep_stack_<name>.cpp,
// which also defines profundidadeMaxima.
#pragma once

#include <cstddef>

#include "console.hpp"

namespace console::detail {

// Runs body(context) on a new thread whose stack has `bytes` bytes, reserved
// at once and given memory only as the recursion reaches it, and waits for
// it to end. False, with nothing run, when no such thread can be had. The
// wasm build, which has no threads, runs it on the stack it has.
bool run_with_stack(std::size_t bytes, void (*body)(void*), void* context);

// What a thread of run_with_stack starts with: its one parameter.
struct ThreadBody {
    void (*run)(void*);
    void* context;
};

// Whether the process's own stack, where the call is made, holds `levels`
// more levels. Where its limit is not known, it holds none.
bool own_stack_holds(long long levels);

// A level of recursion is one frame of a function of a few Integers: about
// 48 bytes in a debug or sanitize build, 64-bit or 32-bit (return address,
// saved registers, the spilled parameters), none where the compiler turns
// the recursion into a loop. The budget is twice that or more, so
// profundidadeMaxima holds in every build; the start room is for the frames
// below the first level. On 32-bit Windows that makes 961 MB of addresses,
// which the .exe's 4 GiB address space (it is large-address-aware) still has
// in one piece.
constexpr std::size_t bytes_per_level = sizeof(void*) == 8 ? 128 : 96;
constexpr std::size_t start_room = std::size_t{1} << 20;

// A function, as profundidadeMaxima may be set when the program starts.
inline std::size_t large_stack_bytes()
{
    return bytes_per_level * static_cast<std::size_t>(profundidadeMaxima) + start_room;
}

} // namespace console::detail
