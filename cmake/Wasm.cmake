# The wasm build: how each module lays out its memory, and its tests, which
# run the modules under node (tests/wasm/run_wasi).
# The layout is the page's too, for a student's program: memory-layout.js
# says why it is so.
set(memory_layout_file ${PROJECT_SOURCE_DIR}/web/page/memory-layout.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${memory_layout_file})
file(READ ${memory_layout_file} memory_layout)
string(JSON wasm_stack_bytes GET "${memory_layout}" stackBytes)
string(JSON wasm_max_memory_bytes GET "${memory_layout}" maxMemoryBytes)
target_link_options(project_options INTERFACE
    -Wl,--stack-first
    -Wl,-z,stack-size=${wasm_stack_bytes}
    # The stack, the data and the first blocks of the heap, grown from there.
    -Wl,--initial-memory=2097152
    -Wl,--max-memory=${wasm_max_memory_bytes}
    # The release modules carry no names or debug sections: a page loads less.
    $<$<CONFIG:Release,MinSizeRel>:-Wl,--strip-all>
)
# Every test of this build runs a .wasm program: `ctest -L wasm`.
set_property(DIRECTORY PROPERTY LABELS wasm)
