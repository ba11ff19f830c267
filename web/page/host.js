// Runs a program's .wasm with a byte stream in and a byte stream out.
//
// Its standard input blocks, as a console's does. Where the browser has
// JSPI (WebAssembly.Suspending), a read suspends the program on this page's
// thread until bytes come. Elsewhere the program runs in a worker that waits
// with Atomics.wait on a SharedArrayBuffer, which the browser allows only on
// a cross-origin isolated page (the server's COOP and COEP headers).

import { ProgramExit, READ_BAD_FD, capacity, finishRead, hostFailure, missingImports, wasiImports } from './wasi.js';

export class LoadError extends Error {}

// Bytes given to the program as its standard input, in order; end() is the
// end of the input (Ctrl-D on an empty line, or the end of a case's input).
export class InputQueue {
    #chunks = [];
    #ended = false;
    #waiting = null;
    #failure = null;

    push(bytes) {
        if (this.#ended || bytes.length === 0)
            return;
        this.#chunks.push(bytes);
        this.#wake();
    }

    end() {
        this.#ended = true;
        this.#wake();
    }

    get ended() {
        return this.#ended;
    }

    // A read waiting now, and every later one, fails with this error.
    cancel(error) {
        this.#failure = error;
        this.#wake();
    }

    // At least one byte and at most `max`, or none at the end of the input.
    async read(max) {
        if (max === 0)
            return new Uint8Array(0);
        while (this.#chunks.length === 0 && !this.#ended && !this.#failure)
            await new Promise((resolve) => { this.#waiting = resolve; });
        if (this.#failure)
            throw this.#failure;
        if (this.#chunks.length === 0)
            return new Uint8Array(0);
        const first = this.#chunks[0];
        if (first.length <= max) {
            this.#chunks.shift();
            return first;
        }
        this.#chunks[0] = first.subarray(max);
        return first.subarray(0, max);
    }

    #wake() {
        const resolve = this.#waiting;
        this.#waiting = null;
        if (resolve)
            resolve();
    }
}

// Which host this browser gives, or why it gives none.
export function chooseHost() {
    if (typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function')
        return { host: 'jspi' };
    if (globalThis.crossOriginIsolated && typeof SharedArrayBuffer === 'function')
        return { host: 'worker' };
    return {
        host: null,
        reason: 'this browser cannot wait for the program\'s input: it has no WebAssembly JSPI, and this page ' +
            'is not cross-origin isolated, so a worker cannot block either (the server must send the headers ' +
            'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp)',
    };
}

const compiled = new Map();

// Fetches and compiles a program; a LoadError says why it cannot run.
export function loadProgram(url) {
    const key = String(url);
    if (!compiled.has(key))
        compiled.set(key, compile(key));
    return compiled.get(key);
}

async function compile(url) {
    const file = decodeURIComponent(new URL(url).pathname.split('/').pop());
    let response;
    try {
        response = await fetch(url);
    } catch (error) {
        throw new LoadError(`${file} could not be fetched (${error.message})`);
    }
    if (!response.ok)
        throw new LoadError(`${file} could not be fetched: the server answered ${response.status} ${response.statusText}`.trim());
    let module;
    try {
        // Streaming needs the type application/wasm; a host that sends
        // another one still gets its program compiled, from the bytes.
        module = response.headers.get('Content-Type')?.startsWith('application/wasm')
            ? await WebAssembly.compileStreaming(response)
            : await WebAssembly.compile(await response.arrayBuffer());
    } catch (error) {
        throw new LoadError(`${file} is not a WebAssembly program this browser can compile (${error.message})`);
    }
    const missing = missingImports(module);
    if (missing.length)
        throw new LoadError(`${file} needs ${missing.join(', ')}, which this page does not provide`);
    const exports = WebAssembly.Module.exports(module).map(({ name, kind }) => `${kind} ${name}`);
    if (!exports.includes('function _start') || !exports.includes('memory memory'))
        throw new LoadError(`${file} is no WASI program: it has no _start to run, or no memory`);
    return module;
}

class Stopped extends Error {}

// Runs the module once. options: name (the program's argv[0]), terminal
// (standard input and output are a terminal, not pipes), outputFull
// (standard output cannot be written, like /dev/full), input (an
// InputQueue), onOutput(fd, bytes). Returns { host, done, stop }; done
// resolves with { status, memoryBytes } or, once stopped, { stopped: true }.
export function runProgram(module, options) {
    const { host, reason } = chooseHost();
    if (host === 'jspi')
        return { host, ...runOnThisThread(module, options) };
    if (host === 'worker')
        return { host, ...runInWorker(module, options) };
    throw new LoadError(reason);
}

function runOnThisThread(module, { name, terminal = false, outputFull = false, input, onOutput }) {
    let memory;
    const program = {
        args: [name],
        terminal,
        write(fd, bytes) {
            if (fd === 1 && outputFull)
                return false;
            onOutput(fd, bytes);
            return true;
        },
    };
    const imports = wasiImports(program, () => memory);
    imports.fd_read = new WebAssembly.Suspending(async (fd, iovs, count, nreadAt) => {
        if (fd !== 0)
            return READ_BAD_FD;
        const bytes = await input.read(capacity(memory, iovs, count));
        return finishRead(memory, iovs, count, nreadAt, bytes);
    });

    const done = (async () => {
        let status = 0;
        try {
            // At once, not through a promise: the program writes its first
            // prompt before the page draws its next frame. On a small device
            // even its memory may be refused, which ends the run as an error.
            const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: imports });
            memory = instance.exports.memory;
            await WebAssembly.promising(instance.exports._start)();
        } catch (error) {
            if (error instanceof Stopped)
                return { stopped: true };
            if (error instanceof ProgramExit) {
                status = error.status;
            } else {
                onOutput(2, new TextEncoder().encode(hostFailure(name, error)));
                status = 1;
            }
        }
        return { status, memoryBytes: memory ? memory.buffer.byteLength : 0 };
    })();
    return { done, stop: () => input.cancel(new Stopped()) };
}

// The worker's side of a read: control[0] turns to 1 once control[1] bytes
// (0 at the end of the input) wait in `buffer`.
const INPUT_BUFFER_BYTES = 1 << 16;

function runInWorker(module, { name, terminal = false, outputFull = false, input, onOutput }) {
    const control = new Int32Array(new SharedArrayBuffer(8));
    const buffer = new Uint8Array(new SharedArrayBuffer(INPUT_BUFFER_BYTES));
    const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    let finish;
    const done = new Promise((resolve) => { finish = resolve; });
    const end = (result) => {
        worker.terminate();
        finish(result);
    };

    worker.onmessage = ({ data: message }) => {
        if (message.type === 'output') {
            onOutput(message.fd, message.bytes);
        } else if (message.type === 'read') {
            input.read(Math.min(message.max, buffer.length)).then((bytes) => {
                buffer.set(bytes);
                control[1] = bytes.length;
                Atomics.store(control, 0, 1);
                Atomics.notify(control, 0);
            }, () => {});
        } else if (message.type === 'exit') {
            end({ status: message.status, memoryBytes: message.memoryBytes });
        }
    };
    // The worker's script itself failed: the program never ran.
    worker.onerror = (event) => {
        event.preventDefault();
        onOutput(2, new TextEncoder().encode(hostFailure(name, new Error(event.message || 'the worker failed'))));
        end({ status: 1, memoryBytes: 0 });
    };
    worker.postMessage({ module, name, terminal, outputFull, control, buffer });
    return {
        done,
        stop() {
            input.cancel(new Stopped());
            end({ stopped: true });
        },
    };
}
