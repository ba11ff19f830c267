// The large stack for deep recursion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <pthread.h>
#endif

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

#ifdef __linux__
pthread_t caller;

// n where the call runs on the caller's thread, -n on another.
long long where_it_runs(int n)
{
    return pthread_equal(pthread_self(), caller) ? n : -n;
}

// Linux knows the limit of the process's own stack: a shallow call runs
// there, with no thread to start; a deep one gets the large stack.
TEST(LargeStack, ShallowCallRunsOnTheCallersStack)
{
    caller = pthread_self();
    EXPECT_EQ(chamaComPilhaGrande(where_it_runs, 6), 6);
    EXPECT_EQ(chamaComPilhaGrande(where_it_runs, -1000), -1000);
    EXPECT_EQ(chamaComPilhaGrande(where_it_runs, profundidadeMaxima), -profundidadeMaxima);
}
#endif

TEST(LargeStack, StackThatCannotBeHadIsRefusedNotRun)
{
#ifdef __wasi__
    GTEST_SKIP() << "the wasm build has no stack to ask for: the body runs on the one it has";
#endif
    auto mark = [](void* ran_flag) { *static_cast<bool*>(ran_flag) = true; };
    // SIZE_MAX: no room for a guard page beside it either.
    for (std::size_t bytes : {SIZE_MAX / 2, SIZE_MAX}) {
        bool ran = false;
        EXPECT_FALSE(run_with_stack(bytes, mark, &ran)) << bytes;
        EXPECT_FALSE(ran) << bytes;
    }
}

} // namespace
} // namespace console::detail
