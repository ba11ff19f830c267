// Runs a program's .wasm with a byte stream in and a byte stream out, in a
// worker, so that the page never waits for it and can stop it at once.
//
// Its standard input blocks, as a console's does. Where the browser has
// JSPI (WebAssembly.Suspending), a read suspends the program in its worker
// until the page posts the bytes. Elsewhere the worker blocks in
// Atomics.wait on a SharedArrayBuffer, which the browser allows only on a
// cross-origin isolated page (the server's COOP and COEP headers, or the
// site's service worker, sw.js). The run itself, its imports, its exit and
// its failures, is run.js's on both; a host only gives it its reads and
// takes its output.

import { CONTROL, CONTROL_SLOTS, INPUT_BUFFER_BYTES, MESSAGE, STATE, WAIT } from './handshake.js';
import { words } from './judgment/words.js';
import { LoadError, fetchProgram, reasonIn, runnable } from './load.js';
import { hostFailure } from './wasi.js';

export { LoadError, reasonIn };

// What a read waiting when the run is stopped fails with.
class RunStopped extends Error {}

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

// Which host this browser gives, or null. The page decides, and tells the
// worker: a browser with JSPI has it in its workers too.
export function chooseHost() {
    if (typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function')
        return WAIT.JSPI;
    if (globalThis.crossOriginIsolated && typeof SharedArrayBuffer === 'function')
        return WAIT.ATOMICS;
    return null;
}

// The deepest recursion the console layer promises on each host: what the
// host's stack held in Chromium (bench/README.md) with a margin of at least
// 4/3. It reaches the program as PROFUNDIDADE_MAXIMA; a host that sets
// none (node, any other WASI host) gets the wasm build's 3,000.
export const RECURSION_DEPTH = Object.freeze({ [WAIT.JSPI]: 8000, [WAIT.ATOMICS]: 4000 });

// The environment a program of the suite gets on this host.
export function hostEnvironment(host = chooseHost()) {
    return host ? [`PROFUNDIDADE_MAXIMA=${RECURSION_DEPTH[host]}`] : [];
}

const compiled = new Map();

// Fetches and compiles a program; a LoadError says why it cannot run.
export function loadProgram(url) {
    const key = String(url);
    if (!compiled.has(key))
        compiled.set(key, fetchProgram(key));
    return compiled.get(key);
}

// A student's program, as the page's compiler made it.
export async function compileStudentProgram(bytes) {
    return runnable(await WebAssembly.compile(bytes), { key: 'pageTheProgram' }, { student: true });
}

// Workers waiting for a run: one is started ahead, so that a run, or a run
// after one that was stopped, need not wait for a worker to load; one that
// ended its run takes the next.
const WORKER = new URL('./worker.js', import.meta.url);
const idle = [];
const IDLE_KEPT = 2;
// The next spare starts a little after a run, not beside its first prompt.
const SPARE_DELAY_MS = 300;

// `started`: a worker the page started already, with worker.js.
export function prepareWorker(started = null) {
    if (started)
        idle.push(started);
    if (idle.length === 0)
        idle.push(new Worker(WORKER, { type: 'module' }));
}

function takeWorker() {
    const worker = idle.pop() ?? new Worker(WORKER, { type: 'module' });
    setTimeout(prepareWorker, SPARE_DELAY_MS);
    return worker;
}

function giveBack(worker) {
    if (idle.length < IDLE_KEPT)
        idle.push(worker);
    else
        worker.terminate();
}

// Runs a program once, in a worker: `program` is its compiled module, or
// the address of its .wasm, which the worker fetches and compiles. options:
// name (the program's argv[0]), environment ("NAME=value" strings),
// terminal (standard input and output are a terminal, not pipes),
// outputFull (standard output cannot be written, like /dev/full), student
// (a student's own program), input (an InputQueue, or any object with its
// read and cancel), onOutput(fd, bytes). Returns { host, module, done, stop }:
// module is a promise of the compiled module, which rejects with the
// LoadError of a program that cannot run; done resolves with { status,
// memoryBytes, fault } (run.js) or, once stopped (or when it could not run),
// { stopped: true }. stop() ends the worker at once, whatever the program is
// doing.
export function runProgram(program, {
    name, environment = [], terminal = false, outputFull = false, student = false, input, onOutput,
}) {
    const host = chooseHost();
    if (!host)
        throw new LoadError('pageNoBrowserHost');
    const worker = takeWorker();
    const given = program instanceof WebAssembly.Module ? program : null;
    let compiled;
    const module = given ? Promise.resolve(given) : new Promise((resolve, reject) => { compiled = { resolve, reject }; });
    module.catch(() => {});
    let finish;
    const done = new Promise((resolve) => { finish = resolve; });
    let ended = false;
    const end = (result, reusable) => {
        if (ended)
            return;
        ended = true;
        worker.onmessage = null;
        worker.onerror = null;
        if (reusable)
            giveBack(worker);
        else
            worker.terminate();
        finish(result);
    };
    const shared = host === WAIT.ATOMICS ? {
        control: new Int32Array(new SharedArrayBuffer(CONTROL_SLOTS * Int32Array.BYTES_PER_ELEMENT)),
        buffer: new Uint8Array(new SharedArrayBuffer(INPUT_BUFFER_BYTES)),
    } : {};
    const answer = (bytes) => {
        if (ended)
            return;
        if (host === WAIT.JSPI) {
            worker.postMessage({ type: MESSAGE.INPUT, bytes });
        } else {
            shared.buffer.set(bytes);
            shared.control[CONTROL.LENGTH] = bytes.length;
            Atomics.store(shared.control, CONTROL.STATE, STATE.READY);
            Atomics.notify(shared.control, CONTROL.STATE);
        }
    };
    worker.onmessage = ({ data: message }) => {
        if (message.type === MESSAGE.MODULE) {
            compiled.resolve(message.module);
        } else if (message.type === MESSAGE.FAILED) {
            compiled.reject(message.entry ? new LoadError(message.entry.key, message.entry.parameters)
                : new LoadError('pageFailure', { reason: message.message }));
            end({ stopped: true }, true);
        } else if (message.type === MESSAGE.OUTPUT) {
            onOutput(message.fd, message.bytes);
        } else if (message.type === MESSAGE.READ) {
            input.read(Math.min(message.max, INPUT_BUFFER_BYTES)).then(answer, () => {});
        } else if (message.type === MESSAGE.EXIT) {
            end({ status: message.status, memoryBytes: message.memoryBytes, fault: message.fault }, true);
        }
    };
    // The worker's script itself failed: the program never ran.
    worker.onerror = (event) => {
        event.preventDefault();
        const failure = event.message ? new LoadError('pageFailure', { reason: event.message }) : new LoadError('pageWorkerFailed');
        compiled?.reject(failure);
        // The program's error line, as the console layer's own, is in one
        // language whatever the page's; the reason in English, as a browser's own.
        onOutput(2, new TextEncoder().encode(hostFailure(name, reasonIn(failure, words))));
        end({ status: 1, memoryBytes: 0 }, false);
    };
    worker.postMessage({
        type: MESSAGE.RUN, ...(given ? { module: given } : { url: String(program) }), name, environment, terminal, outputFull,
        student, wait: host, ...shared,
    });
    return {
        host,
        module,
        done,
        stop() {
            input.cancel(new RunStopped());
            compiled?.reject(new LoadError('pageStoppedBeforeLoaded'));
            end({ stopped: true }, false);
        },
    };
}
