// A student's program against the exercise's cases, as ./check runs them:
// each case in a worker of its own, within its time limit and ./check's
// output limit; standard input through a pipe, and a dialogue case on a
// terminal, each answer given at the read that asks for it. The results
// are judged and worded by report.js, as ./check judges and words them.

import { InputQueue, runProgram } from './host.js';
import { SIGNAL, STDERR_LIMIT, caseResult, outputLimit } from './report.js';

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

// The answers of a dialogue, each given whole at the read that asks for
// it, then the end of the input (Ctrl-D on a terminal).
class Answers {
    #answers;
    #rest = null;

    constructor(steps) {
        this.#answers = steps.filter(([kind]) => kind === 'send').map(([, text]) => bytesOf(text));
    }

    async read(max) {
        this.#rest ??= this.#answers.shift() ?? new Uint8Array(0);
        const given = this.#rest.subarray(0, max);
        this.#rest = this.#rest.length > max ? this.#rest.subarray(max) : null;
        return given;
    }

    cancel() {}
}

// A fault of the engine as ./check's report has a crash: UndefinedBehavior-
// Sanitizer's trap (at a line of main.c) or an exhausted stack as a
// sanitizer report, the rest as the signal a native run would get.
// where(offset) finds the place of a trap: { location, function } or null.
export async function faultOutcome(fault, where) {
    if (fault.stack) {
        return { status: 1, sanitizer_report: 'ERROR: stack-overflow: the browser\'s stack ran out (a recursion '
            + 'without end, or one deeper than the browser holds)\n' };
    }
    if (/unreachable/.test(fault.message)) {
        const place = await where(fault.offset);
        if (place?.location) {
            const found = place.reason ? `${place.reason[0].toLowerCase()}${place.reason.slice(1)}`
                : 'undefined behavior (the sanitizer does not say which)';
            return {
                status: 1,
                sanitizer_report: `${place.location}: runtime error: ${found}\n`
                    + `SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior ${place.location}`
                    + `${place.function ? ` in ${place.function}` : ''}\n`,
                place: { ...place, found },
            };
        }
        // abort(), a failed assert: the C library's own trap.
        return { status: -SIGNAL.SIGABRT };
    }
    if (/divide|remainder|unrepresentable/i.test(fault.message))
        return { status: -SIGNAL.SIGFPE };
    return { status: -SIGNAL.SIGSEGV };
}

// Runs one case; resolves with the run as report.js takes it.
function runCase(module, testCase, { name, timeout, where }) {
    const terminal = testCase.steps.length > 0;
    const limit = outputLimit(testCase);
    const out = [];
    const err = [];
    let outLength = 0;
    let errLength = 0;
    let timedOut = false;
    let limited = false;
    let input;
    if (terminal) {
        input = new Answers(testCase.steps);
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
            if (fd === 1) {
                const room = limit - outLength;
                out.push(bytes.subarray(0, room));
                outLength += Math.min(bytes.length, room);
                if (bytes.length > room && !limited) {
                    limited = true;
                    session.stop();
                }
            } else {
                err.push(bytes.subarray(0, Math.max(0, STDERR_LIMIT - errLength)));
                errLength += bytes.length;
            }
        },
    });
    const timer = setTimeout(() => {
        timedOut = true;
        session.stop();
    }, (timeout || testCase.timeout) * 1000);
    return {
        stop: () => session.stop(),
        done: session.done.then(async (result) => {
            clearTimeout(timer);
            const run = {
                stdout: out.map(latin1).join(''),
                stderr: err.map(latin1).join(''),
                status: result.stopped ? null : result.status,
                timed_out: timedOut,
                output_limit_reached: limited,
                sanitizer_report: null,
            };
            return result.fault ? { ...run, ...(await faultOutcome(result.fault, where)) } : run;
        }),
    };
}

// Checks the module against the cases (as build-site.mjs exports them):
// resolves with each case's result (report.js's caseResult), in order, or
// with null once stopped. options: name (argv[0]); timeout (seconds for
// every case, as --timeout); where (a trap's place, for faultOutcome);
// started(index), before each case; stopped(), true once the check is to
// stop.
export async function checkProgram(module, cases, { name, timeout = null, where, started = () => {}, stopped = () => false }) {
    const results = [];
    for (const [index, testCase] of cases.entries()) {
        if (stopped())
            return null;
        started(index);
        const running = runCase(module, testCase, { name, timeout, where });
        const watch = setInterval(() => {
            if (stopped())
                running.stop();
        }, 100);
        const run = await running.done;
        clearInterval(watch);
        if (stopped())
            return null;
        results.push({ ...caseResult(testCase, run, { timeout }), place: run.place ?? null });
    }
    return results;
}
