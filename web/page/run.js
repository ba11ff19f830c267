// One run of a program's module, the same on every host: its WASI imports,
// its standard input through `read`, its output to `output`, and how it
// ended. Both hosts run it in a worker (worker.js); they differ only in how
// a read waits: with JSPI it is a promise the program is suspended on,
// with Atomics.wait it blocks the worker's thread and returns the bytes.

import {
    PAGE_MODULE, ProgramExit, READ_BAD_FD, WASI_MODULE, capacity, finishRead, hostFailure, pageImports, stackRanOut,
    studentImports, wasiImports,
} from './wasi.js';

// Runs `module`, a compiled WASI command, once. options:
//   name: the program's argv[0], which also starts the host's error lines;
//   environment: its environment, "NAME=value" strings;
//   terminal: standard input and output are a terminal, not pipes;
//   outputFull: standard output cannot be written, like /dev/full;
//   student: a student's own program, which may ask for more of WASI
//     (wasi.js's studentImports);
//   output(fd, bytes): what the program wrote on 1 or 2 (the bytes are its
//     own copy);
//   read(max): at least one byte of standard input and at most max, or none
//     at its end; with `suspending`, a promise of them;
//   suspending: reads may suspend the program (JSPI), so a read's promise is
//     awaited with the program's stack kept.
// Resolves with { status, memoryBytes }. A run the engine stopped (a trap, the stack run out)
// ends with status 1 and `fault`: the error's message, where in the module
// it was (its byte offset), and `stack: true` for a stack run out; the
// suite's programs also get their error line on standard error (a
// student's is worded by the page, check.js).
export async function runModule(module, {
    name, environment = [], terminal = false, outputFull = false, student = false, output, read, suspending = false,
}) {
    let memory;
    const program = {
        args: [name],
        environment,
        terminal,
        write(fd, bytes) {
            if (fd === 1 && outputFull)
                return false;
            output(fd, bytes);
            return true;
        },
    };
    const imports = { ...(student ? studentImports(module, () => memory) : {}), ...wasiImports(program, () => memory) };
    const fdRead = (fd, iovs, count, nreadAt) => {
        if (fd !== 0)
            return READ_BAD_FD;
        const finish = (bytes) => finishRead(memory, iovs, count, nreadAt, bytes);
        const bytes = read(capacity(memory, iovs, count));
        return suspending ? bytes.then(finish) : finish(bytes);
    };
    imports.fd_read = suspending ? new WebAssembly.Suspending(fdRead) : fdRead;

    let status = 0;
    let fault;
    try {
        // At once, not through a promise: the program writes its first
        // prompt as soon as it can. On a small device even its memory may
        // be refused, which ends the run as an error.
        const instance = new WebAssembly.Instance(module, {
            [WASI_MODULE]: imports, ...(student ? { [PAGE_MODULE]: pageImports(() => memory) } : {}),
        });
        memory = instance.exports.memory;
        const start = suspending ? WebAssembly.promising(instance.exports._start) : instance.exports._start;
        await start();
    } catch (error) {
        if (error instanceof ProgramExit) {
            status = error.status;
        } else {
            if (!student)
                output(2, new TextEncoder().encode(hostFailure(name, error)));
            status = 1;
            fault = { message: String(error?.message ?? error), offset: faultOffset(error), stack: stackRanOut(error) };
        }
    }
    return { status, memoryBytes: memory ? memory.buffer.byteLength : 0, ...(fault ? { fault } : {}) };
}

// Where in the module the engine stopped it: the byte offset of the first
// frame of the stack that is the module's ("wasm-function[8]:0x19b"), or
// null.
function faultOffset(error) {
    const found = /wasm-function\[\d+\]:0x([0-9a-f]+)/.exec(String(error?.stack ?? ''));
    return found ? parseInt(found[1], 16) : null;
}
