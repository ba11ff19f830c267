// The worker host (see host.js): one run of a program, whose reads block
// this thread with Atomics.wait until the page has put bytes in the buffer.

import { ProgramExit, READ_BAD_FD, capacity, finishRead, hostFailure, wasiImports } from './wasi.js';

onmessage = ({ data: { module, name, terminal, outputFull, control, buffer } }) => {
    let memory;
    const program = {
        args: [name],
        terminal,
        write(fd, bytes) {
            if (fd === 1 && outputFull)
                return false;
            postMessage({ type: 'output', fd, bytes }, [bytes.buffer]);
            return true;
        },
    };
    const imports = wasiImports(program, () => memory);
    imports.fd_read = (fd, iovs, count, nreadAt) => {
        if (fd !== 0)
            return READ_BAD_FD;
        Atomics.store(control, 0, 0);
        postMessage({ type: 'read', max: Math.min(capacity(memory, iovs, count), buffer.length) });
        Atomics.wait(control, 0, 0);
        return finishRead(memory, iovs, count, nreadAt, buffer.slice(0, control[1]));
    };

    let status = 0;
    try {
        const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: imports });
        memory = instance.exports.memory;
        instance.exports._start();
    } catch (error) {
        if (error instanceof ProgramExit) {
            status = error.status;
        } else {
            program.write(2, new TextEncoder().encode(hostFailure(name, error)));
            status = 1;
        }
    }
    postMessage({ type: 'exit', status, memoryBytes: memory ? memory.buffer.byteLength : 0 });
};
