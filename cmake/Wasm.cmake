# The wasm build: how each module lays out its memory, and its tests, which
# run the modules under node (tests/wasm/run_wasi).
target_link_options(project_options INTERFACE
    # The shadow stack first, below the data: an overflow runs off the start
    # of memory and traps, instead of overwriting the data silently.
    -Wl,--stack-first
    # 1 MiB: the recursion keeps its frames on the engine's own stack, not
    # here; unoptimised, where every local lives here, profundidadeMaxima
    # levels still take a fraction of it.
    -Wl,-z,stack-size=1048576
    # The stack, the data and the first blocks of the heap, grown from there.
    -Wl,--initial-memory=2097152
    # 256 MiB, what any browser tab gives: classlist's room for millions of
    # records, and past it a clear "nao ha memoria" at once.
    -Wl,--max-memory=268435456
    # The release modules carry no names or debug sections: a page loads less.
    $<$<CONFIG:Release,MinSizeRel>:-Wl,--strip-all>
)
# Every test of this build runs a .wasm program: `ctest -L wasm`.
set_property(DIRECTORY PROPERTY LABELS wasm)
