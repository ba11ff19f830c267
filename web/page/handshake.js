// What the page (host.js) and the worker running a program (worker.js) say
// to each other. Messages are objects with a `type`:
//   page to worker, once:  RUN { module, name, terminal, outputFull, control, buffer }
//   worker to page:        OUTPUT { fd, bytes }, READ { max }, EXIT { status, memoryBytes }
// A read blocks the worker: it sets control[STATE] to WAITING, posts READ
// and waits (Atomics.wait) until the page has put at most `max` bytes in
// `buffer`, their count in control[LENGTH] (0: the end of the input), and
// turned control[STATE] to READY.

export const MESSAGE = Object.freeze({ RUN: 'run', OUTPUT: 'output', READ: 'read', EXIT: 'exit' });

// Slots of the shared Int32Array `control`.
export const CONTROL = Object.freeze({ STATE: 0, LENGTH: 1 });
export const CONTROL_SLOTS = 2;
export const STATE = Object.freeze({ WAITING: 0, READY: 1 });

// The most one read hands over; the program reads again for more.
export const INPUT_BUFFER_BYTES = 1 << 16;
