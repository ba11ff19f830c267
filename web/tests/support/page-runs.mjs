// A case run through a program's page: standard input and output as pipes,
// the raw result collected there and handed to the suite's verdict.

import { openPage } from './browser.mjs';
import { BUILD, judge, readCases, timeScale } from './suite.mjs';

// Runs in the page: one case through the page's host, standard input and
// output as pipes. Byte strings cross as Latin-1 text, as the cases do.
// Resolves with what the host's run gave ({ status, memoryBytes } or
// { stopped }), the host, stdout and stderr, the seconds it took, and the
// failure of a dialogue whose prompt did not come; a run past limitMs is
// stopped, and says so (timedOut).
export async function runCaseInPage({ wasm, name, stdin, steps, outputFull, stepWaitMs, limitMs = 60000 }) {
    const host = await import(new URL('../assets/host.js', location.href));
    const module = await host.loadProgram(new URL(wasm, location.href));
    const toBytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
    const toText = (chunks) => {
        let text = '';
        for (const chunk of chunks) {
            for (let i = 0; i < chunk.length; i += 8192)
                text += String.fromCharCode(...chunk.subarray(i, i + 8192));
        }
        return text;
    };
    const out = [];
    const err = [];
    let arrived = () => {};
    const input = new host.InputQueue();
    const started = performance.now();
    const session = host.runProgram(module, {
        name,
        terminal: false,
        outputFull,
        input,
        onOutput(fd, bytes) {
            (fd === 1 ? out : err).push(bytes.slice());
            arrived();
        },
    });
    let failure = null;
    let timedOut = false;
    const timer = setTimeout(() => {
        timedOut = true;
        session.stop();
    }, limitMs);
    if (!steps) {
        input.push(toBytes(stdin));
        input.end();
    } else {
        // Each answer only once the output before it is on the page.
        (async () => {
            let expected = '';
            for (const [kind, text] of steps) {
                if (kind === 'expect') {
                    expected += text;
                    continue;
                }
                const deadline = performance.now() + stepWaitMs;
                let received = toText(out);
                while (received.length < expected.length && performance.now() < deadline) {
                    await Promise.race([new Promise((resolve) => { arrived = resolve; }),
                        new Promise((resolve) => setTimeout(resolve, 50))]);
                    received = toText(out);
                }
                if (received.length < expected.length)
                    failure = `prompt still waits in a buffer: before sending ${JSON.stringify(text)} the output was `
                        + `${JSON.stringify(received)}, not ${JSON.stringify(expected)}`;
                else if (!received.startsWith(expected))
                    failure = `before sending ${JSON.stringify(text)} the output was ${JSON.stringify(received)}, `
                        + `not ${JSON.stringify(expected)}`;
                if (failure) {
                    session.stop();
                    return;
                }
                input.push(toBytes(text));
            }
            input.end();
        })();
    }
    const result = await session.done;
    clearTimeout(timer);
    return { ...result, failure, timedOut, host: session.host, stdout: toText(out), stderr: toText(err),
        seconds: (performance.now() - started) / 1000 };
}

// How long a dialogue's prompt may take to arrive.
const STEP_WAIT_MS = 5000;
// Beyond a case's limit, what a page that no longer answers is given
// before it counts as hung.
const HUNG_GRACE_MS = 5000;

// The run as the suite's verdict takes it (texts as Latin-1).
function rawRun(testCase, dialogue, result, limit) {
    const run = { case: testCase.name, dialogue, stdout: '', stderr: '', status: null, failure: null, max_rss_kib: null };
    if (result.hung)
        return { ...run, failure: `no end within ${limit} s` };
    if (result.error)
        return { ...run, failure: `the page failed: ${result.error}` };
    return {
        ...run,
        stdout: result.stdout,
        stderr: result.stderr,
        status: result.stopped ? null : result.status,
        failure: result.timedOut ? `no end within ${limit} s` : result.failure,
        max_rss_kib: result.stopped ? null : Math.ceil(result.memoryBytes / 1024),
        seconds: result.seconds,
    };
}

// Runs every case of a table that the wasm build holds (those `select`
// keeps), on one page of the program (a fresh one after a case that never
// ended), through pipes and, for a dialogue, once more answering each
// prompt only once it has come; then has the suite judge the runs.
// Returns the failures, one text each, and how many runs there were.
export async function runTable(browser, siteUrl, name, file, { withoutJspi = false, select = () => true } = {}) {
    const host = withoutJspi ? 'atomics' : 'jspi';
    const scale = timeScale();
    const runs = [];
    for (const testCase of readCases(file).filter((c) => c.only.includes(BUILD) && select(c))) {
        runs.push({ testCase, dialogue: false });
        if (testCase.steps.length)
            runs.push({ testCase, dialogue: true });
    }
    const raw = [];
    const hostProblems = [];
    let opened = null;
    try {
        for (const { testCase, dialogue } of runs) {
            opened ??= await openPage(browser, `${siteUrl}${name}/`, { withoutJspi });
            const limit = testCase.timeout * scale;
            let timer;
            const result = await Promise.race([
                opened.page.evaluate(runCaseInPage, {
                    wasm: `${name}.wasm`,
                    name,
                    stdin: testCase.stdin,
                    steps: dialogue ? testCase.steps : null,
                    outputFull: testCase.output_full,
                    stepWaitMs: STEP_WAIT_MS,
                    limitMs: limit * 1000,
                }).catch((error) => ({ error: error.message })),
                // The limit is kept from here: a page that hangs says
                // nothing more.
                new Promise((resolve) => { timer = setTimeout(() => resolve({ hung: true }), limit * 1000 + HUNG_GRACE_MS); }),
            ]);
            clearTimeout(timer);
            if (result.hung || result.error) {
                await opened.context.close();
                opened = null;
            }
            raw.push(rawRun(testCase, dialogue, result, limit));
            hostProblems.push(result.host && result.host !== host ? [`ran on the ${result.host} host, not the ${host} one`] : []);
        }
    } finally {
        await opened?.context.close();
    }
    const failures = judge(file, raw).map(({ case: caseName, dialogue, problems }, i) => ({
        label: `${name}.${caseName}${dialogue ? ' (dialogue)' : ''}`,
        problems: [...hostProblems[i], ...problems],
    })).filter(({ problems }) => problems.length)
        .map(({ label, problems }) => `${label}\n    ${problems.join('\n').replace(/\n/g, '\n    ')}`);
    return { failures, ran: runs.length };
}
