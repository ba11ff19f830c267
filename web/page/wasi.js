// WASI preview 1, as far as the programs use it: their arguments, standard
// input, output and error, and their exit. Shared by the page's own host
// (main thread) and the worker host; fd_read is left to each, as one waits
// with a promise and the other blocks.

export const WASI_MODULE = 'wasi_snapshot_preview1';

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSPC = 51;
const ERRNO_SPIPE = 70;
const FILETYPE_UNKNOWN = 0;
const FILETYPE_CHARACTER_DEVICE = 2;
const RIGHT_FD_READ = 1n << 1n;
const RIGHT_FD_WRITE = 1n << 6n;

// proc_exit unwinds the program's stack as this exception.
export class ProgramExit extends Error {
    constructor(status) {
        super(`exit status ${status}`);
        this.status = status;
    }
}

// The imports of the module that the page does not provide.
export function missingImports(module) {
    return WebAssembly.Module.imports(module)
        .filter(({ module: from, name, kind }) => !(from === WASI_MODULE && kind === 'function' && PROVIDED.includes(name)))
        .map(({ module: from, name }) => `${from}.${name}`);
}

// Copies bytes into the buffers of an iovec array, in order; returns how
// many fit.
function scatter(memory, iovs, count, bytes) {
    const view = new DataView(memory.buffer);
    let copied = 0;
    for (let i = 0; i < count && copied < bytes.length; i++) {
        const buffer = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        const part = bytes.subarray(copied, copied + length);
        new Uint8Array(memory.buffer, buffer, part.length).set(part);
        copied += part.length;
    }
    return copied;
}

// The room of an iovec array, in bytes.
export function capacity(memory, iovs, count) {
    const view = new DataView(memory.buffer);
    let total = 0;
    for (let i = 0; i < count; i++)
        total += view.getUint32(iovs + 8 * i + 4, true);
    return total;
}

// The imports but fd_read. `program`: { args: [name], terminal: whether
// standard input and output are a terminal, write(fd, bytes): false when
// the bytes cannot be written (a full device) }. `memory()` is the
// instance's memory, known only once it is instantiated.
export function wasiImports(program, memory) {
    const encoder = new TextEncoder();
    const args = program.args.map((arg) => encoder.encode(`${arg}\0`));
    const view = () => new DataView(memory().buffer);

    return {
        args_sizes_get(countAt, sizeAt) {
            view().setUint32(countAt, args.length, true);
            view().setUint32(sizeAt, args.reduce((sum, arg) => sum + arg.length, 0), true);
            return ERRNO_SUCCESS;
        },
        args_get(pointersAt, bufferAt) {
            let at = bufferAt;
            args.forEach((arg, i) => {
                view().setUint32(pointersAt + 4 * i, at, true);
                new Uint8Array(memory().buffer, at, arg.length).set(arg);
                at += arg.length;
            });
            return ERRNO_SUCCESS;
        },
        fd_fdstat_get(fd, statAt) {
            if (fd > 2)
                return ERRNO_BADF;
            // A terminal is a character device that cannot seek: what
            // isatty() asks. A pipe has no type of its own in WASI.
            const v = view();
            v.setUint8(statAt, program.terminal ? FILETYPE_CHARACTER_DEVICE : FILETYPE_UNKNOWN);
            v.setUint16(statAt + 2, 0, true);
            v.setBigUint64(statAt + 8, fd === 0 ? RIGHT_FD_READ : RIGHT_FD_WRITE, true);
            v.setBigUint64(statAt + 16, 0n, true);
            return ERRNO_SUCCESS;
        },
        fd_seek(fd) {
            return fd <= 2 ? ERRNO_SPIPE : ERRNO_BADF;
        },
        fd_close(fd) {
            return fd <= 2 ? ERRNO_SUCCESS : ERRNO_BADF;
        },
        fd_write(fd, iovs, count, writtenAt) {
            if (fd !== 1 && fd !== 2)
                return ERRNO_BADF;
            const v = view();
            const parts = [];
            let total = 0;
            for (let i = 0; i < count; i++) {
                const buffer = v.getUint32(iovs + 8 * i, true);
                const length = v.getUint32(iovs + 8 * i + 4, true);
                parts.push(new Uint8Array(memory().buffer, buffer, length));
                total += length;
            }
            const bytes = new Uint8Array(total);
            let at = 0;
            for (const part of parts) {
                bytes.set(part, at);
                at += part.length;
            }
            if (total > 0 && !program.write(fd, bytes))
                return ERRNO_NOSPC;
            v.setUint32(writtenAt, total, true);
            return ERRNO_SUCCESS;
        },
        proc_exit(status) {
            throw new ProgramExit(status);
        },
    };
}

// The WASI functions this host gives: the imports above and fd_read, which
// each host adds. A module that imports anything else cannot run here, and
// the page says what; tests/wasm/module.py holds every program to this list.
export const PROVIDED = [...Object.keys(wasiImports({ args: [] }, () => null)), 'fd_read'].sort();

// fd_read's answer once bytes have come: the bytes go into the buffers and
// their count to nreadAt. An empty read is the end of the input.
export const READ_BAD_FD = ERRNO_BADF;

export function finishRead(memory, iovs, count, nreadAt, bytes) {
    const copied = scatter(memory, iovs, count, bytes);
    new DataView(memory.buffer).setUint32(nreadAt, copied, true);
    return ERRNO_SUCCESS;
}

// What the program's error line says when the host, not the program, had
// to stop it: the browser's stack ran out, or the code trapped. Worded as
// the console layer's own errors ("<program>: ...", status 1).
export function hostFailure(name, error) {
    // Engines name an exhausted stack differently: a RangeError of the
    // "call stack" in most, an InternalError of "too much recursion" in one.
    const text = String(error && error.message);
    if ((error instanceof RangeError && /stack/i.test(text)) || (error?.name === 'InternalError' && /recursion/i.test(text)))
        return `${name}: a pilha deste navegador acabou antes do fim da recursao\n`;
    return `${name}: o programa parou com um erro: ${error && error.message ? error.message : error}\n`;
}
