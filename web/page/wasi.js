// WASI preview 1, as far as the programs use it: their arguments and
// environment, standard input, output and error, and their exit. Shared by
// both hosts (host.js); fd_read is left to each, as one waits with a promise
// and the other blocks. A student's own program, built by the page's
// compiler, may ask for more of the C library: studentImports.

export const WASI_MODULE = 'wasi_snapshot_preview1';
// What the page adds for a student's program: the frames of its stack,
// which AddressSanitizer's runtime (asan.c) names in a report.
export const PAGE_MODULE = 'page';

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_INVAL = 28;
const ERRNO_NOENT = 44;
const ERRNO_NOSPC = 51;
const ERRNO_NOSYS = 52;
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

// The imports of the module that the page does not provide. A student's
// module gets every WASI function, some as stubs.
export function missingImports(module, { student = false } = {}) {
    return WebAssembly.Module.imports(module)
        .filter(({ module: from, name, kind }) => !(kind === 'function'
            && ((from === WASI_MODULE && (student || PROVIDED.includes(name))) || (student && from === PAGE_MODULE && name in PAGE_IMPORTS))))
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

// A list of strings as WASI hands them over (the arguments, the
// environment): their count and size, then the pointers and the strings.
function stringList(strings, view, memory) {
    const encoder = new TextEncoder();
    const encoded = strings.map((text) => encoder.encode(`${text}\0`));
    return [
        (countAt, sizeAt) => {
            view().setUint32(countAt, encoded.length, true);
            view().setUint32(sizeAt, encoded.reduce((sum, text) => sum + text.length, 0), true);
            return ERRNO_SUCCESS;
        },
        (pointersAt, bufferAt) => {
            let at = bufferAt;
            encoded.forEach((text, i) => {
                view().setUint32(pointersAt + 4 * i, at, true);
                new Uint8Array(memory().buffer, at, text.length).set(text);
                at += text.length;
            });
            return ERRNO_SUCCESS;
        },
    ];
}

// The imports but fd_read. `program`: { args: [name], environment:
// ["NAME=value", ...], terminal: whether standard input and output are a
// terminal, write(fd, bytes): false when the bytes cannot be written (a
// full device) }. `memory()` is the instance's memory, known only once it
// is instantiated.
export function wasiImports(program, memory) {
    // One view while the memory keeps its buffer (it is replaced as the
    // memory grows): a program may write a byte at a time.
    let cached = null;
    const view = () => {
        const { buffer } = memory();
        if (cached?.buffer !== buffer)
            cached = new DataView(buffer);
        return cached;
    };
    const [argsSizesGet, argsGet] = stringList(program.args, view, memory);
    const [environSizesGet, environGet] = stringList(program.environment ?? [], view, memory);

    return {
        args_sizes_get: argsSizesGet,
        args_get: argsGet,
        // The console layer asks for the recursion depth its host holds.
        environ_sizes_get: environSizesGet,
        environ_get: environGet,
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
            let total = 0;
            for (let i = 0; i < count; i++)
                total += v.getUint32(iovs + 8 * i + 4, true);
            const bytes = new Uint8Array(total);
            let at = 0;
            for (let i = 0; i < count; i++) {
                const length = v.getUint32(iovs + 8 * i + 4, true);
                if (length)
                    bytes.set(new Uint8Array(v.buffer, v.getUint32(iovs + 8 * i, true), length), at);
                at += length;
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

// What a student's program may also ask of the C library (the clock for
// srand(time(NULL)), random bytes, sleep, a file it tries to open): the
// real thing where the page has it, an answer of "none" where it has not:
// no files and no folders. Every other WASI function is there too, and
// fails with ENOSYS, so that a module that names one still runs.
export function studentImports(module, memory) {
    const view = () => new DataView(memory().buffer);
    const nanoseconds = (clock) => (clock === 0
        ? BigInt(Date.now()) * 1000000n
        : BigInt(Math.round((performance.timeOrigin + performance.now()) * 1e6)));
    const given = {
        clock_time_get(clock, precision, timeAt) {
            if (clock < 0 || clock > 3)
                return ERRNO_INVAL;
            view().setBigUint64(timeAt, nanoseconds(clock), true);
            return ERRNO_SUCCESS;
        },
        clock_res_get(clock, resolutionAt) {
            view().setBigUint64(resolutionAt, 1000n, true);
            return ERRNO_SUCCESS;
        },
        random_get(bufferAt, length) {
            for (let at = 0; at < length; at += 65536)
                crypto.getRandomValues(new Uint8Array(memory().buffer, bufferAt + at, Math.min(65536, length - at)));
            return ERRNO_SUCCESS;
        },
        // Each subscription is answered at once: a clock's as come (a sleep
        // returns at once), a read's or a write's as ready.
        poll_oneoff(subscriptionsAt, eventsAt, count, eventCountAt) {
            const v = view();
            for (let i = 0; i < count; i++) {
                const subscription = subscriptionsAt + 48 * i;
                const event = eventsAt + 32 * i;
                v.setBigUint64(event, v.getBigUint64(subscription, true), true);
                v.setUint16(event + 8, ERRNO_SUCCESS, true);
                v.setUint8(event + 10, v.getUint8(subscription + 8));
                for (let at = 11; at < 32; at++)
                    v.setUint8(event + at, 0);
            }
            v.setUint32(eventCountAt, count, true);
            return ERRNO_SUCCESS;
        },
        // No folder is open to the program, so the C library finds no file.
        fd_prestat_get: () => ERRNO_BADF,
        fd_prestat_dir_name: () => ERRNO_BADF,
        path_open: () => ERRNO_NOENT,
        fd_fdstat_set_flags: (fd) => (fd <= 2 ? ERRNO_SUCCESS : ERRNO_BADF),
        sched_yield: () => ERRNO_SUCCESS,
    };
    const imports = {};
    for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
        if (from === WASI_MODULE && kind === 'function')
            imports[name] = given[name] ?? (() => ERRNO_NOSYS);
    }
    return imports;
}

// A wasm program has no return addresses of its own: its frames are read
// off a JavaScript stack, whose wasm frames carry their byte offsets.
const FRAMES_LOOKED_AT = 64;
const PAGE_IMPORTS = { stack_frames: true };

export function pageImports(memory) {
    return {
        // Writes at most `most` offsets at `at`, innermost first; returns
        // their count.
        stack_frames(at, most) {
            const limit = Error.stackTraceLimit;
            Error.stackTraceLimit = FRAMES_LOOKED_AT;
            const stack = String(new Error().stack);
            Error.stackTraceLimit = limit;
            const offsets = [...stack.matchAll(/wasm-function\[\d+\]:0x([0-9a-f]+)/g)].map((found) => parseInt(found[1], 16));
            const view = new DataView(memory().buffer);
            const count = Math.min(most, offsets.length);
            for (let i = 0; i < count; i++)
                view.setUint32(at + 4 * i, offsets[i], true);
            return count;
        },
    };
}

// fd_read's answer once bytes have come: the bytes go into the buffers and
// their count to nreadAt. An empty read is the end of the input.
export const READ_BAD_FD = ERRNO_BADF;

export function finishRead(memory, iovs, count, nreadAt, bytes) {
    const copied = scatter(memory, iovs, count, bytes);
    new DataView(memory.buffer).setUint32(nreadAt, copied, true);
    return ERRNO_SUCCESS;
}

// Whether the engine stopped the program because its stack ran out.
// Engines name an exhausted stack differently: a RangeError of the "call
// stack" in most, an InternalError of "too much recursion" in one.
export function stackRanOut(error) {
    const text = String(error && error.message);
    return (error instanceof RangeError && /stack/i.test(text)) || (error?.name === 'InternalError' && /recursion/i.test(text));
}

// What the program's error line says when the host, not the program, had
// to stop it: the browser's stack ran out, or the code trapped. Worded as
// the console layer's own errors ("<program>: ...", status 1).
export function hostFailure(name, error) {
    if (stackRanOut(error))
        return `${name}: a pilha deste navegador acabou antes do fim da recursao\n`;
    return `${name}: o programa parou com um erro: ${error && error.message ? error.message : error}\n`;
}
