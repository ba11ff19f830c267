// The large stack for deep recursion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "console.hpp"
#include "deep_stack.hpp"

namespace console::detail {
namespace {

long long add_up(int n1, int n2);

// Called through a pointer the compiler cannot see through, so no build
// turns the recursion into a loop: every level is a real frame.
long long (*volatile next_level)(int, int) = add_up;

long long add_up(int n1, int n2)
{
    if (n2 == 0)
        return 0;
    return n1 + next_level(n1, n2 - 1);
}

TEST(LargeStack, HoldsTheDeepestRecursionTheProgramsAllow)
{
    // Far more than the process's own stack holds, in this build type too.
    EXPECT_EQ(chamaComPilhaGrande(add_up, 1000, profundidadeMaxima), 1000LL * profundidadeMaxima);
}

TEST(LargeStack, StackThatCannotBeHadIsRefusedNotRun)
{
#ifdef __wasi__
    GTEST_SKIP() << "the wasm build has no stack to ask for: the body runs on the one it has";
#endif
    bool ran = false;
    auto mark = [](void* ran_flag) { *static_cast<bool*>(ran_flag) = true; };
    const bool started = run_with_stack(SIZE_MAX / 2, mark, &ran);
    EXPECT_FALSE(started);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace console::detail
