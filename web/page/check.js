// A student's program against the exercise's cases, as ./check runs them:
// each case in a worker of its own, within its time limit (./check's, which
// the site exports with the cases) and ./check's output limit; standard
// input through a pipe, and a dialogue case on a terminal, each answer
// given at the read that asks for it, where the page also sees whether the
// program asked before writing its prompt. The runs are recorded raw, and
// judged and worded by the judgment ./check runs too (judgment.js).

import { InputQueue, runProgram } from './host.js';
import { STDERR_LIMIT, caseResult, engineFault, outputLimit } from './judgment/judgment.js';
import { symbolizedReport } from './sanitizer.js';

// On the Linux machine ./check runs on, system("cls") finds no command:
// the page's system() says so too when a program is checked (system.c).
const CHECK_ENVIRONMENT = ['PAGE_SHELL=linux'];

const latin1 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192)
        text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return text;
};
const bytesOf = (text) => Uint8Array.from(text, (character) => character.charCodeAt(0));

// Standard output as a run writes it, up to `limit` bytes, in one buffer
// that doubles as it fills: a write costs the page its own length, though
// a program may write a byte at a time.
class Output {
    #buffer = new Uint8Array(4096);
    #length = 0;
    #limit;

    constructor(limit) {
        this.#limit = limit;
    }

    // Keeps what the room left holds of the bytes; false when not all of
    // them fitted.
    add(bytes) {
        const taken = Math.min(bytes.length, this.#limit - this.#length);
        if (this.#length + taken > this.#buffer.length) {
            const grown = new Uint8Array(Math.min(this.#limit, Math.max(2 * this.#buffer.length, this.#length + taken)));
            grown.set(this.bytes);
            this.#buffer = grown;
        }
        this.#buffer.set(bytes.subarray(0, taken), this.#length);
        this.#length += taken;
        return taken === bytes.length;
    }

    get bytes() {
        return this.#buffer.subarray(0, this.#length);
    }
}

// The answers of a dialogue, each given whole at the read that asks for
// it, then the end of the input (Ctrl-D on a terminal). Each read that
// begins an answer records how much output (an Output) had been written by
// then, as ./check's driver does, and so does the first read after the
// last answer.
class Answers {
    #answers;
    #output;
    #rest = null;
    reads = [];

    constructor(steps, output) {
        this.#answers = steps.filter(([kind]) => kind === 'send').map(([, text]) => text);
        this.#output = output;
    }

    async read(max) {
        if (!this.#rest) {
            if (this.reads.length <= this.#answers.length)
                this.reads.push(this.#output.bytes.length);
            if (this.reads.length > this.#answers.length)
                return new Uint8Array(0);
            this.#rest = bytesOf(this.#answers[this.reads.length - 1]);
        }
        const given = this.#rest.subarray(0, max);
        this.#rest = this.#rest.length > max ? this.#rest.subarray(max) : null;
        return given;
    }

    cancel() {}
}

// Standard error as ./check keeps it: its first STDERR_LIMIT bytes and as
// many of its last, where a sanitizer's report stands, and the count of
// those between. The end is cut back to its last STDERR_LIMIT only once it
// holds twice as many, so that each byte is copied a bounded number of times.
class ErrorOutput {
    #head = '';
    #tail = [];
    #tailLength = 0;
    #dropped = 0;

    add(text) {
        const room = Math.max(STDERR_LIMIT - this.#head.length, 0);
        this.#head += text.slice(0, room);
        if (text.length <= room)
            return;
        this.#tail.push(text.slice(room));
        this.#tailLength += text.length - room;
        if (this.#tailLength > 2 * STDERR_LIMIT)
            this.#cut();
    }

    get kept() {
        this.#cut();
        const [tail = ''] = this.#tail;
        return { start: this.#head, end: tail, left_out: this.#dropped };
    }

    #cut() {
        const tail = this.#tail.join('');
        this.#dropped += Math.max(tail.length - STDERR_LIMIT, 0);
        this.#tail = [tail.slice(-STDERR_LIMIT)];
        this.#tailLength = this.#tail[0].length;
    }
}

// What a run the engine stopped amounts to, as a native run of ./check
// would have it (judgment.js's engineFault), with the place of a trap
// (where(offset): { location, function, reason }, or null), in `locale`.
export async function faultOutcome(fault, where, locale) {
    const place = await where(fault.offset);
    const outcome = engineFault({ stack: fault.stack, trap: /unreachable/.test(fault.message),
        arithmetic: /divide|remainder|unrepresentable/i.test(fault.message) }, place, locale);
    return { ...outcome, place: place?.location && outcome.report ? { ...place, found: outcome.found } : null };
}

// Standard error as kept, with AddressSanitizer's frames named in both of
// its parts (a report may stand in either).
async function symbolizedKept(kept, frames) {
    return { ...kept, start: await symbolizedReport(kept.start, frames), end: await symbolizedReport(kept.end, frames) };
}

// Runs one case; resolves with its raw run, as judgment.js takes it.
function runCase(module, testCase, { name, timeout, where, frames, locale }) {
    const terminal = testCase.steps.length > 0;
    const limit = outputLimit(testCase);
    const out = new Output(limit);
    const err = new ErrorOutput();
    let timedOut = false;
    let limited = false;
    let input;
    if (terminal) {
        input = new Answers(testCase.steps, out);
    } else {
        input = new InputQueue();
        input.push(bytesOf(testCase.stdin));
        input.end();
    }
    const session = runProgram(module, {
        name,
        environment: CHECK_ENVIRONMENT,
        terminal,
        student: true,
        input,
        onOutput(fd, bytes) {
            if (fd !== 1) {
                err.add(latin1(bytes));
                return;
            }
            if (!out.add(bytes) && !limited) {
                limited = true;
                session.stop();
            }
        },
    });
    const started = performance.now();
    const timer = setTimeout(() => {
        timedOut = true;
        session.stop();
    }, (timeout || testCase.time_limit || testCase.timeout) * 1000);
    return {
        stop: () => session.stop(),
        done: session.done.then(async (result) => {
            clearTimeout(timer);
            let status = result.stopped ? null : result.status;
            let place = null;
            if (result.fault) {
                const outcome = await faultOutcome(result.fault, where, locale);
                ({ status, place } = outcome);
                if (outcome.report)
                    err.add(outcome.report);
            }
            return {
                stdout: latin1(out.bytes),
                stderr: frames ? await symbolizedKept(err.kept, frames) : err.kept,
                status,
                timed_out: timedOut,
                output_limit_reached: limited,
                time_limit: timeout || testCase.time_limit || testCase.timeout,
                output_limit: limit,
                reads: input.reads ?? null,
                seconds: (performance.now() - started) / 1000,
                place,
            };
        }),
    };
}

// Checks the module against the cases (as build-site.mjs exports them):
// resolves with each case's result (judgment.js's caseResult, with the place
// of a trap), in order, or with null once stopped. options: name (argv[0]);
// timeout (seconds for every case, as --timeout); where (a trap's place,
// for faultOutcome); frames (the frames of byte offsets of the module, which
// name AddressSanitizer's report: sanitizer.js); locale, the language of
// the results' words; started(index), before each case; stopped(), true
// once the check is to stop.
export async function checkProgram(module, cases, {
    name, timeout = null, where, frames = null, locale, started = () => {}, stopped = () => false,
}) {
    const results = [];
    for (const [index, testCase] of cases.entries()) {
        if (stopped())
            return null;
        started(index);
        const running = runCase(module, testCase, { name, timeout, where, frames, locale });
        const watch = setInterval(() => {
            if (stopped())
                running.stop();
        }, 100);
        const run = await running.done;
        clearInterval(watch);
        if (stopped())
            return null;
        results.push({ ...caseResult(testCase, run, { locale }), place: run.place });
    }
    return results;
}
