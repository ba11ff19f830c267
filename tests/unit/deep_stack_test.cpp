// The large stack for deep recursion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_process.hpp"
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

using child_process::ChildEnd;
using child_process::exited_with;
using child_process::in_child;

// What a child returns when this machine cannot give it the limits it needs.
constexpr int cannot_set_up = 77;

bool set_limit(int resource, rlim_t value)
{
    const struct rlimit limit = {value, value};
    return setrlimit(resource, &limit) == 0;
}

constexpr rlim_t mebibytes(rlim_t n)
{
    return n << 20;
}

const std::string no_room_for_the_stack = "console_test: nao ha memoria para a pilha de 10000000 niveis de recursao\n";

// The process's own stack is counted on for a quarter of its limit, at most
// 2 MiB, at 128 bytes a level: 16,384 levels under a limit of 8 MiB or more,
// 8,192 under 4 MiB. One level more goes to the large stack. Under 7 MiB and
// 10 MiB a third, a quarter and a fifth part ways: a quarter of 7 MiB is
// below the 2 MiB (14,336 levels), a third is above it; a quarter of 10 MiB
// is above it (16,384 levels), a fifth is exactly 2 MiB, not above.
struct DepthCase {
    rlim_t stack_limit;
    int levels;
    bool on_own_stack;
};

std::string depth_case_name(const testing::TestParamInfo<DepthCase>& test)
{
    const DepthCase& depth = test.param;
    const std::string limit = depth.stack_limit == RLIM_INFINITY
        ? "unlimited" : std::to_string(depth.stack_limit >> 20) + "MiB";
    return std::to_string(depth.levels) + "_levels_under_" + limit + "_stack";
}

class OwnStackThreshold : public testing::TestWithParam<DepthCase> {};

TEST_P(OwnStackThreshold, FollowsTheStackLimit)
{
    const DepthCase depth = GetParam();
    constexpr int on_caller = 10;
    constexpr int on_another_thread = 11;
    const ChildEnd end = in_child([&] {
        if (!set_limit(RLIMIT_STACK, depth.stack_limit))
            return cannot_set_up;
        caller = pthread_self();
        return chamaComPilhaGrande(where_it_runs, depth.levels) > 0 ? on_caller : on_another_thread;
    });
    if (exited_with(end, cannot_set_up))
        GTEST_SKIP() << "the stack limit cannot be set here";
    EXPECT_TRUE(exited_with(end, depth.on_own_stack ? on_caller : on_another_thread)) << end;
}

#ifndef __has_feature
#define __has_feature(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool shadow_memory = true;
#else
constexpr bool shadow_memory = false;
#endif

// Under 256 MiB of address space the large stack cannot be had: a call on the
// own stack gives its result, any other the clear error, never a crash.
TEST_P(OwnStackThreshold, DeeperCallUnderSmallAddressSpaceIsTheClearError)
{
    if (shadow_memory)
        GTEST_SKIP() << "the sanitizers' shadow memory is far beyond any limit on the address space";
    const DepthCase depth = GetParam();
    const ChildEnd end = in_child([&] {
        if (!set_limit(RLIMIT_STACK, depth.stack_limit) || !set_limit(RLIMIT_AS, mebibytes(256)))
            return cannot_set_up;
        return chamaComPilhaGrande(add_up, 1, depth.levels) == depth.levels ? 0 : 2;
    });
    if (exited_with(end, cannot_set_up))
        GTEST_SKIP() << "the limits cannot be set here";
    if (depth.on_own_stack) {
        EXPECT_TRUE(exited_with(end, 0)) << end;
        EXPECT_EQ(end.error, "");
    } else {
        EXPECT_TRUE(exited_with(end, 1)) << end;
        EXPECT_EQ(end.error, no_room_for_the_stack);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, OwnStackThreshold, testing::Values(
    DepthCase{mebibytes(8), 16384, true},
    DepthCase{mebibytes(8), 16385, false},
    DepthCase{mebibytes(64), 16385, false},
    DepthCase{RLIM_INFINITY, 16384, true},
    DepthCase{RLIM_INFINITY, 16385, false},
    DepthCase{mebibytes(4), 8192, true},
    DepthCase{mebibytes(4), 8193, false},
    DepthCase{mebibytes(4), 10000, false},
    DepthCase{mebibytes(7), 14336, true},
    DepthCase{mebibytes(7), 14337, false},
    DepthCase{mebibytes(10), 16384, true},
    DepthCase{mebibytes(10), 16385, false}),
    depth_case_name);

// A thread that cannot be started: as a user with no room for one more
// process (root ignores the limit, so a child of root becomes nobody first).
TEST(LargeStack, ThreadThatCannotBeStartedIsTheClearError)
{
    const ChildEnd end = in_child([] {
        if (geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            setgroups(0, nullptr);
            if (setgid(nobody) != 0 || setuid(nobody) != 0)
                return cannot_set_up;
        }
        // No room for a thread: a soft limit of 0. The leak check of the
        // sanitize build needs a thread of its own once the child exits, so
        // the room comes back first, up to the hard limit, which stays.
        struct rlimit processes;
        if (getrlimit(RLIMIT_NPROC, &processes) != 0)
            return cannot_set_up;
        processes.rlim_cur = 0;
        if (setrlimit(RLIMIT_NPROC, &processes) != 0)
            return cannot_set_up;
        std::atexit([] {
            struct rlimit room;
            if (getrlimit(RLIMIT_NPROC, &room) == 0) {
                room.rlim_cur = room.rlim_max;
                setrlimit(RLIMIT_NPROC, &room);
            }
        });
        // The limit must bind this process: no child of its own either.
        const pid_t probe = fork();
        if (probe == 0)
            _exit(0);
        if (probe > 0) {
            waitpid(probe, nullptr, 0);
            return cannot_set_up;
        }
        chamaComPilhaGrande(add_up, 1, profundidadeMaxima);
        return 0;
    });
    if (exited_with(end, cannot_set_up))
        GTEST_SKIP() << "no limit on processes binds a child here";
    EXPECT_TRUE(exited_with(end, 1)) << end;
    EXPECT_EQ(end.error, no_room_for_the_stack);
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
