// A student's program against the exercise's cases, as ./check runs them:
// each case in a worker of its own, within its time limit (./check's, which
// the site exports with the cases) and ./check's output limit; standard
// input through a pipe, and a dialogue case on a terminal, each answer
// given at the read that asks for it, where the page also sees whether the
// program asked before writing its prompt. The results are judged and
// worded by report.js, as ./check judges and words them.

import { InputQueue, runProgram } from './host.js';
import { SIGNAL, STDERR_LIMIT, ShownOutput, caseResult, outputLimit, signalInWords } from './report.js';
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
// it, then the end of the input (Ctrl-D on a terminal). At each read the
// output written so far (an Output) should hold the prompt: the first read
// that comes before its prompt is kept, as ./check's driver keeps it ([the
// prompt, what was written]). What was written is looked at once, at the
// first read after it, and kept only as far as the prompts go.
class Answers {
    #steps;
    #output;
    #shown;
    #seen = 0;
    #expected = '';
    #rest = null;
    unprompted = null;

    constructor(steps, output) {
        this.#steps = [...steps];
        this.#output = output;
        this.#shown = new ShownOutput(steps.filter(([kind]) => kind === 'expect').reduce((sum, [, text]) => sum + text.length, 0));
    }

    async read(max) {
        if (!this.#rest) {
            let prompt = '';
            while (this.#steps.length && this.#steps[0][0] === 'expect') {
                const [, text] = this.#steps.shift();
                this.#expected += text;
                prompt += text;
            }
            if (!this.#steps.length)
                return new Uint8Array(0);
            const written = this.#output.bytes;
            this.#shown.add(latin1(written.subarray(this.#seen)));
            this.#seen = written.length;
            const received = this.#shown;
            if (!this.unprompted && received.length < this.#expected.length && this.#expected.startsWith(received.text))
                this.unprompted = [prompt, received.text];
            this.#rest = bytesOf(this.#steps.shift()[1]);
        }
        const given = this.#rest.subarray(0, max);
        this.#rest = this.#rest.length > max ? this.#rest.subarray(max) : null;
        return given;
    }

    cancel() {}
}

// Standard error as ./check keeps it: its first STDERR_LIMIT bytes and as
// many of its last, where a sanitizer's report stands. The end is cut back
// to its last STDERR_LIMIT only once it holds twice as many, so that each
// byte is copied a bounded number of times.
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

    get text() {
        this.#cut();
        const [tail = ''] = this.#tail;
        return this.#dropped ? `${this.#head}\n[... ${this.#dropped} bytes left out ...]\n${tail}` : this.#head + tail;
    }

    #cut() {
        const tail = this.#tail.join('');
        this.#dropped += Math.max(tail.length - STDERR_LIMIT, 0);
        this.#tail = [tail.slice(-STDERR_LIMIT)];
        this.#tailLength = this.#tail[0].length;
    }
}

// What a run the engine stopped amounts to, as a native run of ./check
// would have it: UndefinedBehaviorSanitizer's trap (at a line of main.c)
// and an exhausted stack as a sanitizer's report on standard error, the
// rest as the signal the program would get. where(offset) finds the place
// of a trap ({ location, function, reason }, or null). Resolves with the
// run's status, the report, `words` for a person at the page, and the
// place of a trap.
export async function faultOutcome(fault, where) {
    const place = await where(fault.offset);
    if (fault.stack) {
        const at = place?.location ?? 'main.c';
        return {
            status: 1,
            report: `${at}: runtime error: stack overflow: the browser's stack ran out (a recursion without end, or one `
                + 'deeper than the browser holds)\n',
            words: `the browser's stack ran out${place?.function ? ` in ${place.function}` : ''}${place ? `, at ${at}` : ''} `
                + '(a recursion without end, or one deeper than the browser holds)',
            place,
        };
    }
    if (/unreachable/.test(fault.message) && place?.location) {
        const found = place.reason ? `${place.reason[0].toLowerCase()}${place.reason.slice(1)}`
            : 'undefined behavior (the sanitizer does not say which)';
        return {
            status: 1,
            report: `${place.location}: runtime error: ${found}\nSUMMARY: UndefinedBehaviorSanitizer: undefined-behavior `
                + `${place.location}${place.function ? ` in ${place.function}` : ''}\n`,
            words: `${found}, at ${place.location}${place.function ? `, in ${place.function}` : ''} (UndefinedBehaviorSanitizer)`,
            place: { ...place, found },
        };
    }
    // abort() and a failed assert trap in the C library itself.
    const signal = /unreachable/.test(fault.message) ? SIGNAL.SIGABRT
        : /divide|remainder|unrepresentable/i.test(fault.message) ? SIGNAL.SIGFPE : SIGNAL.SIGSEGV;
    return { status: -signal, report: null, words: `ended by a signal: ${signalInWords(signal)}`, place: null };
}

// Runs one case; resolves with the run as report.js takes it.
function runCase(module, testCase, { name, timeout, where, frames }) {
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
                const outcome = await faultOutcome(result.fault, where);
                ({ status, place } = outcome);
                if (outcome.report)
                    err.add(outcome.report);
            }
            return {
                stdout: latin1(out.bytes),
                stderr: frames ? await symbolizedReport(err.text, frames) : err.text,
                status,
                timed_out: timedOut,
                output_limit_reached: limited,
                unprompted_read: input.unprompted ?? null,
                seconds: (performance.now() - started) / 1000,
                place,
            };
        }),
    };
}

// Checks the module against the cases (as build-site.mjs exports them):
// resolves with each case's result (report.js's caseResult, with the place
// of a trap), in order, or with null once stopped. options: name (argv[0]);
// timeout (seconds for every case, as --timeout); where (a trap's place,
// for faultOutcome); frames (the frames of byte offsets of the module, which
// name AddressSanitizer's report: sanitizer.js); started(index), before each case; stopped(), true
// once the check is to stop.
export async function checkProgram(module, cases, {
    name, timeout = null, where, frames = null, started = () => {}, stopped = () => false,
}) {
    const results = [];
    for (const [index, testCase] of cases.entries()) {
        if (stopped())
            return null;
        started(index);
        const running = runCase(module, testCase, { name, timeout, where, frames });
        const watch = setInterval(() => {
            if (stopped())
                running.stop();
        }, 100);
        const run = await running.done;
        clearInterval(watch);
        if (stopped())
            return null;
        results.push({ ...caseResult(testCase, run, { timeout }), place: run.place });
    }
    return results;
}
