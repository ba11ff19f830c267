// How a WebAssembly program lays out its memory: the suite's programs
// (cmake/Wasm.cmake reads memory-layout.json) and a student's in the page
// (compiler.js), whose AddressSanitizer runtime (asan.c) is compiled for
// the same layout (site-compiler.mjs).
//   - The shadow stack first, below the data: an overflow runs off the start
//     of memory and traps, instead of overwriting the data silently.
//   - stackBytes, 1 MiB: a recursion keeps its frames on the engine's own
//     stack, not here; unoptimised, where every local lives here,
//     profundidadeMaxima levels still take a fraction of it.
//   - maxMemoryBytes, 256 MiB, what any browser tab gives: classlist's room
//     for millions of records, and past it a clear "nao ha memoria" at once.
//   - With AddressSanitizer, the stack has sanitizerGuardBytes more at its
//     bottom, never reached by a stack in use, standing for the null page;
//     the shadow lies above the stack, a byte for every 8 of the largest
//     memory; the data and the heap above that.

import layout from './memory-layout.json' with { type: 'json' };

export const MEMORY_FLAGS = Object.freeze([
    '-Wl,--stack-first', `-Wl,-z,stack-size=${layout.stackBytes}`, `-Wl,--max-memory=${layout.maxMemoryBytes}`,
]);

const stackTop = layout.sanitizerGuardBytes + layout.stackBytes;
const shadowBytes = layout.maxMemoryBytes / 8;
const hex = (bytes) => `0x${bytes.toString(16)}`;

// After MEMORY_FLAGS: the stack's size is the later one.
export const SANITIZER_MEMORY_FLAGS = Object.freeze([
    '-mllvm', `-asan-mapping-offset=${hex(stackTop)}`,
    `-Wl,-z,stack-size=${stackTop}`, `-Wl,--global-base=${stackTop + shadowBytes}`,
]);

// asan.c's view of the same layout.
export const SANITIZER_RUNTIME_DEFINES = Object.freeze([
    `-DGUARD_BYTES=${hex(layout.sanitizerGuardBytes)}u`, `-DSHADOW_OFFSET=${hex(stackTop)}u`,
    `-DSHADOW_BYTES=${hex(shadowBytes)}u`,
]);
