// Runs a program's .wasm with a byte stream in and a byte stream out.
//
// Its standard input blocks, as a console's does. Where the browser has
// JSPI (WebAssembly.Suspending), a read suspends the program on this page's
// thread until bytes come. Elsewhere the program runs in a worker that waits
// with Atomics.wait on a SharedArrayBuffer, which the browser allows only on
// a cross-origin isolated page (the server's COOP and COEP headers). The
// run itself, its imports, its exit and its failures, is run.js's on both;
// a host only gives it its reads and takes its output.

import { CONTROL, CONTROL_SLOTS, INPUT_BUFFER_BYTES, MESSAGE, STATE } from './handshake.js';
import { RunStopped, runModule } from './run.js';
import { hostFailure, missingImports } from './wasi.js';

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

function runOnThisThread(module, { input, onOutput, ...options }) {
    const done = runModule(module, { ...options, output: onOutput, read: (max) => input.read(max), suspending: true });
    return { done, stop: () => input.cancel(new RunStopped()) };
}

function runInWorker(module, { name, terminal = false, outputFull = false, input, onOutput }) {
    const control = new Int32Array(new SharedArrayBuffer(CONTROL_SLOTS * Int32Array.BYTES_PER_ELEMENT));
    const buffer = new Uint8Array(new SharedArrayBuffer(INPUT_BUFFER_BYTES));
    const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    let finish;
    const done = new Promise((resolve) => { finish = resolve; });
    const end = (result) => {
        worker.terminate();
        finish(result);
    };

    worker.onmessage = ({ data: message }) => {
        if (message.type === MESSAGE.OUTPUT) {
            onOutput(message.fd, message.bytes);
        } else if (message.type === MESSAGE.READ) {
            input.read(Math.min(message.max, buffer.length)).then((bytes) => {
                buffer.set(bytes);
                control[CONTROL.LENGTH] = bytes.length;
                Atomics.store(control, CONTROL.STATE, STATE.READY);
                Atomics.notify(control, CONTROL.STATE);
            }, () => {});
        } else if (message.type === MESSAGE.EXIT) {
            end({ status: message.status, memoryBytes: message.memoryBytes });
        }
    };
    // The worker's script itself failed: the program never ran.
    worker.onerror = (event) => {
        event.preventDefault();
        onOutput(2, new TextEncoder().encode(hostFailure(name, new Error(event.message || 'the worker failed'))));
        end({ status: 1, memoryBytes: 0 });
    };
    worker.postMessage({ type: MESSAGE.RUN, module, name, terminal, outputFull, control, buffer });
    return {
        done,
        stop() {
            input.cancel(new RunStopped());
            end({ stopped: true });
        },
    };
}
