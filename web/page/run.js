// One run of a program's module, the same on every host: its WASI imports,
// its standard input through `read`, its output to `output`, and how it
// ended. Hosts differ only in how a read waits: on the page's thread (JSPI)
// it is a promise the program is suspended on; in a worker it blocks the
// worker's thread and returns the bytes.

import { ProgramExit, READ_BAD_FD, WASI_MODULE, capacity, finishRead, hostFailure, wasiImports } from './wasi.js';

// Thrown by a read to end the run from outside (a run started again);
// the run then ends with no status of its own.
export class RunStopped extends Error {}

// Runs `module`, a compiled WASI command, once. options:
//   name: the program's argv[0], which also starts the host's error lines;
//   terminal: standard input and output are a terminal, not pipes;
//   outputFull: standard output cannot be written, like /dev/full;
//   output(fd, bytes): what the program wrote on 1 or 2 (the bytes are its
//     own copy);
//   read(max): at least one byte of standard input and at most max, or none
//     at its end; with `suspending`, a promise of them;
//   suspending: reads may suspend the program (JSPI), so a read's promise is
//     awaited with the program's stack kept.
// Resolves with { status, memoryBytes }, or { stopped: true } once a read
// threw RunStopped.
export async function runModule(module, { name, terminal = false, outputFull = false, output, read, suspending = false }) {
    let memory;
    const program = {
        args: [name],
        terminal,
        write(fd, bytes) {
            if (fd === 1 && outputFull)
                return false;
            output(fd, bytes);
            return true;
        },
    };
    const imports = wasiImports(program, () => memory);
    const fdRead = (fd, iovs, count, nreadAt) => {
        if (fd !== 0)
            return READ_BAD_FD;
        const finish = (bytes) => finishRead(memory, iovs, count, nreadAt, bytes);
        const bytes = read(capacity(memory, iovs, count));
        return suspending ? bytes.then(finish) : finish(bytes);
    };
    imports.fd_read = suspending ? new WebAssembly.Suspending(fdRead) : fdRead;

    let status = 0;
    try {
        // At once, not through a promise: the program writes its first
        // prompt before the page draws its next frame. On a small device
        // even its memory may be refused, which ends the run as an error.
        const instance = new WebAssembly.Instance(module, { [WASI_MODULE]: imports });
        memory = instance.exports.memory;
        const start = suspending ? WebAssembly.promising(instance.exports._start) : instance.exports._start;
        await start();
    } catch (error) {
        if (error instanceof RunStopped)
            return { stopped: true };
        if (error instanceof ProgramExit) {
            status = error.status;
        } else {
            output(2, new TextEncoder().encode(hostFailure(name, error)));
            status = 1;
        }
    }
    return { status, memoryBytes: memory ? memory.buffer.byteLength : 0 };
}
