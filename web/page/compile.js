// The page's side of the C and C++ compiler (compiler.js, a worker): started the
// first time a student's program is compiled, with the bytes it fetches
// shown as they come.

import { COMPILER_MESSAGE as MESSAGE } from './handshake.js';
import { STDERR_LIMIT } from './judgment/judgment.js';
import { WordedError } from './load.js';

export class CompilerError extends WordedError {}

export class Compiler {
    #worker = null;
    #next = 0;
    #waiting = new Map();
    #progress;

    // progress(done, total): bytes of the compiler fetched so far.
    constructor({ progress = () => {} } = {}) {
        this.#progress = progress;
    }

    // Resolves with { wasm, messages, language, compiler }, without wasm
    // when the source does not compile (and with stopped where a flood of
    // messages stopped it: compiler.js); messages: { start, end, left_out }.
    // Rejects with a CompilerError when there is no compiler to be had.
    // language: 'C' or 'C++'.
    compile(source, language = 'C') {
        // The messages kept at their start and end as ./check keeps them.
        return this.#ask({ type: MESSAGE.COMPILE, source, language, kept: STDERR_LIMIT });
    }

    // Where in the source a trap at byte `offset` of the module was, and
    // why: { location: "main.c:LINE:COLUMN", function, reason }, or null.
    async symbolize(wasm, offset) {
        try {
            const place = await this.#ask({ type: MESSAGE.SYMBOLIZE, wasm, offset });
            return place.location ? place : null;
        } catch {
            return null;
        }
    }

    // The frames each byte offset of the module stands for (compiler.js's
    // FRAMES), or null where they cannot be had.
    async frames(wasm, offsets) {
        try {
            return (await this.#ask({ type: MESSAGE.FRAMES, wasm, offsets })).frames;
        } catch {
            return null;
        }
    }

    #ask(message) {
        this.#worker ??= this.#start();
        const id = this.#next++;
        return new Promise((resolve, reject) => {
            this.#waiting.set(id, { resolve, reject });
            this.#worker.postMessage({ ...message, id });
        });
    }

    #start() {
        const worker = new Worker(new URL('./compiler.js', import.meta.url), { type: 'module' });
        worker.onmessage = ({ data: { type, id, ...answer } }) => {
            if (type === MESSAGE.PROGRESS) {
                this.#progress(answer.done, answer.total);
                return;
            }
            const waiting = this.#waiting.get(id);
            this.#waiting.delete(id);
            if (type === MESSAGE.DONE)
                waiting?.resolve(answer);
            else
                waiting?.reject(new CompilerError('pageFailure', { reason: answer.message }));
        };
        worker.onerror = (event) => {
            event.preventDefault();
            this.#worker = null;
            for (const { reject } of this.#waiting.values())
                reject(event.message ? new CompilerError('pageFailure', { reason: event.message })
                    : new CompilerError('pageCompilerWorkerFailed'));
            this.#waiting.clear();
        };
        return worker;
    }
}
