// What the browser tests share: the site, its server, Chromium, the cases.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createServer } from '../serve.mjs';

export const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
export const root = path.dirname(web);
export const siteDir = path.resolve(process.env.SITE_DIR ?? path.join(root, 'build/wasm/site'));
// Screenshots and other things a person may want to look at after a run.
export const artifacts = path.join(root, 'build/wasm/browser-artifacts');

// The programs in the order of the course, as the site lists them.
export function listPrograms(dir = siteDir) {
    return [...fs.readFileSync(path.join(dir, 'index.html'), 'utf8').matchAll(/<td><a href="([a-z]+)\/">/g)]
        .map((match) => match[1]);
}

// Debian's Chromium: CHROMIUM names it, or it is found on PATH.
export function chromiumPath() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(folder, name);
            if (fs.existsSync(candidate))
                return candidate;
        }
    }
    throw new Error('no chromium on PATH (tools/install-deps installs it; CHROMIUM=/path/to/chromium names another)');
}

// Headless, and quiet on the network: no update checks, sync or QUIC.
// Playwright gives each launch a fresh profile of its own.
export function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

// The site on a free port of 127.0.0.1; resolves with its address.
export async function serveSite(dir = siteDir) {
    const server = createServer(dir);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }),
    };
}

// The cases of a file, parsed by the transcript runner itself.
export function readCases(file) {
    const output = execFileSync('python3', [path.join(root, 'tests/transcript/run_cases.py'), '--cases', file, '--json'],
        { maxBuffer: 256 << 20 });
    return JSON.parse(output);
}

// The tables of a program: its cases and its bad-input table.
export function tables(name) {
    return [
        { table: 'cases', file: path.join(root, 'Programas', name, 'cases.txt') },
        { table: 'bad_input', file: path.join(root, 'tests/bad_input', `${name}.txt`) },
    ].filter(({ file }) => fs.existsSync(file));
}

// A page with a browser context of its own, so that a program computing on
// the main thread of one page holds up no other.
export async function openPage(browser, url, { viewport, forceWorker = false } = {}) {
    const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 900 } });
    // The worker host, as in a browser without JSPI: the page detects the
    // feature, so taking it away is all it takes.
    if (forceWorker)
        await context.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    return { page, context, errors };
}

// Runs in the page: one case through the page's host, standard input and
// output as pipes. Byte strings cross as Latin-1 text, as the cases do.
export async function runCaseInPage({ wasm, name, stdin, steps, outputFull, stepWaitMs }) {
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
    return { ...result, failure, host: session.host, stdout: toText(out), stderr: toText(err),
        seconds: (performance.now() - started) / 1000 };
}

const STEP_WAIT_MS = 5000;
// A case's timeout is for a native run; a .wasm runs slower, here as under
// node: the wasm build's TIME_SCALE, which its configure writes down.
const TIME_SCALE = Number(fs.readFileSync(path.join(root, 'build/wasm/time-scale.txt'), 'utf8'));

// Runs every case of a table that the wasm build holds, on one page of the
// program (a fresh one after a case that never ended), through pipes and,
// for a dialogue, once more answering each prompt only once it has come.
// Returns the failures, one text each.
export async function runTable(browser, siteUrl, name, cases, { forceWorker = false } = {}) {
    const runs = [];
    for (const testCase of cases.filter((c) => c.only.includes('wasm'))) {
        runs.push({ testCase, dialogue: false });
        if (testCase.steps.length)
            runs.push({ testCase, dialogue: true });
    }
    const failures = [];
    let opened = null;
    try {
        for (const { testCase, dialogue } of runs) {
            opened ??= await openPage(browser, `${siteUrl}${name}/`, { forceWorker });
            const label = `${name}.${testCase.name}${dialogue ? ' (dialogue)' : ''}`;
            const limit = testCase.timeout * TIME_SCALE * 1000;
            let timer;
            const result = await Promise.race([
                opened.page.evaluate(runCaseInPage, {
                    wasm: `${name}.wasm`,
                    name,
                    stdin: testCase.stdin,
                    steps: dialogue ? testCase.steps : null,
                    outputFull: Boolean(testCase['output-full']),
                    stepWaitMs: STEP_WAIT_MS,
                }).catch((error) => ({ error: error.message })),
                // A program computing on the page's own thread holds up its
                // timers too: the limit is kept from here.
                new Promise((resolve) => { timer = setTimeout(() => resolve({ hung: true }), limit + 5000); }),
            ]);
            clearTimeout(timer);
            const problems = check(testCase, result, forceWorker ? 'worker' : 'jspi');
            if (result.hung || result.error) {
                await opened.context.close();
                opened = null;
            }
            if (problems.length)
                failures.push(`${label}\n    ${problems.join('\n    ')}`);
        }
    } finally {
        await opened?.context.close();
    }
    return { failures, ran: runs.length };
}

function check(testCase, result, host) {
    const limit = testCase.timeout * TIME_SCALE;
    if (result.hung)
        return [`no end within ${limit} s`];
    if (result.error)
        return [`the page failed: ${result.error}`];
    const problems = [];
    if (result.failure)
        problems.push(result.failure);
    if (result.host !== host)
        problems.push(`ran on the ${result.host} host, not the ${host} one`);
    if (result.stopped)
        return problems;
    if (result.seconds > limit)
        problems.push(`took ${result.seconds.toFixed(1)} s, more than ${limit} s`);
    if (result.status !== testCase.status)
        problems.push(`exit status ${result.status}, expected ${testCase.status}`);
    if (!testCase['output-full'] && result.stdout !== testCase.stdout)
        problems.push(`stdout differs:\n      expected ${JSON.stringify(testCase.stdout)}\n      actual   ${JSON.stringify(result.stdout)}`);
    if ('stderr' in testCase) {
        if (!result.stderr.includes(testCase.stderr))
            problems.push(`stderr lacks ${JSON.stringify(testCase.stderr)}`);
    } else if (result.stderr) {
        problems.push('unexpected stderr');
    }
    if ('max-memory' in testCase && result.memoryBytes > testCase['max-memory'] * 1048576)
        problems.push(`held ${result.memoryBytes >> 20} MiB of memory, more than ${testCase['max-memory']} MiB`);
    if (problems.length && result.stderr)
        problems.push(`stderr: ${JSON.stringify(result.stderr.slice(0, 2000))}`);
    return problems;
}

export function temporaryFolder(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The terminal's screen as a person sees it: its rows, blanks at their
// ends and empty rows at the bottom left out.
export async function screenLines(page) {
    const rows = await page.$$eval('.xterm-rows > div', (divs) => divs.map((d) => d.textContent));
    const lines = rows.map((row) => row.replace(/\u00a0/g, ' ').trimEnd());
    while (lines.length && lines[lines.length - 1] === '')
        lines.pop();
    return lines;
}

// Waits until the screen's last text ends with `text`, as a person waits
// for a prompt before typing.
export async function waitForPrompt(page, text, timeout = 5000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const lines = await screenLines(page);
        if (lines.join('\n').endsWith(text.trimEnd()))
            return lines;
        if (Date.now() > deadline)
            throw new Error(`the prompt ${JSON.stringify(text)} never came; the screen:\n${lines.join('\n')}`);
        await page.waitForTimeout(20);
    }
}

export function statusText(page) {
    return page.locator('#status').textContent();
}

// Waits until the screen holds exactly these lines; the terminal draws on
// its next frame what the program wrote.
export async function waitForScreen(page, expected, timeout = 5000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const lines = await screenLines(page);
        if (JSON.stringify(lines) === JSON.stringify(expected))
            return;
        if (Date.now() > deadline)
            throw new Error(`the screen never became\n${expected.join('\n')}\nbut stayed\n${lines.join('\n')}`);
        await page.waitForTimeout(20);
    }
}

export function waitForStatus(page, text) {
    return page.waitForFunction((wanted) => document.getElementById('status').textContent.includes(wanted), text);
}
