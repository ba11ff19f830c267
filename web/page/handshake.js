// What the page (host.js) and the worker running a program (worker.js) say
// to each other. Messages are objects with a `type`:
//   page to worker:  PREFETCH { url }, RUN { module or url, name, environment, terminal, outputFull, student,
//                    wait, control, buffer }, INPUT { bytes }
//   worker to page:  MODULE { module } or FAILED { message }, then OUTPUT { fd, bytes }, READ { max },
//                    EXIT { status, memoryBytes, fault }
// A worker runs one program at a time, and another once it has posted EXIT
// (or FAILED). Given the url of a program, it fetches and compiles it, and
// hands the page the module (MODULE) or says why it cannot run (FAILED);
// PREFETCH has it fetch and compile one ahead (the program page's first
// script does, as it starts the worker, before the page has loaded).
// How a read waits is `wait`:
//   WAIT.JSPI: the program is suspended (JSPI) while the worker posts READ;
//     the page answers with INPUT, at most `max` bytes (none: the end of
//     the input);
//   WAIT.ATOMICS: the read blocks the worker: it sets control[STATE] to
//     WAITING, posts READ and waits (Atomics.wait) until the page has put
//     at most `max` bytes in `buffer`, their count in control[LENGTH] (0:
//     the end of the input), and turned control[STATE] to READY.

export const MESSAGE = Object.freeze({
    PREFETCH: 'prefetch', RUN: 'run', INPUT: 'input', MODULE: 'module', FAILED: 'failed', OUTPUT: 'output', READ: 'read', EXIT: 'exit',
});
export const WAIT = Object.freeze({ JSPI: 'jspi', ATOMICS: 'atomics' });

// Slots of the shared Int32Array `control`.
export const CONTROL = Object.freeze({ STATE: 0, LENGTH: 1 });
export const CONTROL_SLOTS = 2;
export const STATE = Object.freeze({ WAITING: 0, READY: 1 });

// The most one read hands over; the program reads again for more.
export const INPUT_BUFFER_BYTES = 1 << 16;

// What the page (compile.js) and the compiler's worker (compiler.js) say to
// each other; compiler.js describes each.
export const COMPILER_MESSAGE = Object.freeze({
    PREPARE: 'prepare', COMPILE: 'compile', SYMBOLIZE: 'symbolize', FRAMES: 'frames', PROGRESS: 'progress', DONE: 'done', FAILED: 'failed',
});
