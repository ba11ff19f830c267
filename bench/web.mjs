#!/usr/bin/env node
// The playground's figures, in headless Chromium, written into
// bench/README.md (bench/web builds what they need first):
//   - navigation to the first prompt on screen, over 25 loads of classlist's
//     page, each in a fresh browser context (a first visit: nothing cached),
//     and over 25 visits from the list of programs;
//   - the bytes sent for that page, gzipped, as the local server sends them,
//     the editor of a solution included and the compiler not;
//   - how deep addproduct's negative branch recurses before the browser's
//     stack runs out, on each host, against the depth each host promises;
//   - a student's Check of timesplit (its plain C solution, compiled and
//     run against every exercise case): the first on a fresh page with the
//     compiler in the browser's cache, and later ones on the same page; and
//     the compiler's first fetch, with nothing cached;
//   - how soon Ctrl-C stops a long computation, on each host;
//   - every plain C solution of tests/check/solutions checked on a page with
//     the compiler at hand, with AddressSanitizer and without it (the
//     compiler's worker served without its flags, for this bench alone):
//     the seconds of a Check and the most memory a case's run took.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromiumPath, launchBrowser, launchProfile, openPage } from '../web/tests/support/browser.mjs';
import { statusText, waitForPrompt, watchForPrompt } from '../web/tests/support/screen.mjs';
import { root, serveSite, siteDir } from '../web/tests/support/site.mjs';

// The depth each host promises, from the built site: the page's host.js
// imports the judgment's modules where the site places them.
const { RECURSION_DEPTH } = await import(pathToFileURL(path.join(siteDir, 'assets/host.js')).href);

const LOADS = 25;
const CHECKS = 10;
const FRESH_CHECKS = 5;
const STOPS = 10;
const SOLUTION_CHECKS = 5;
const PAGE = 'classlist';
const PROMPT = 'Informe o numero de alunos: ';
const readme = path.join(root, 'bench/README.md');

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values, digits = 0) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}, `
    + `${Math.max(...values).toFixed(digits)})`;

// First visits: each load in a fresh browser context, so a new renderer
// process, no cache. From the index: one context that goes to the list of
// programs and from there to the page, as a student does.
async function firstPromptTimes(browser, url, { fromIndex }) {
    const times = [];
    let context = null;
    for (let i = 0; i < LOADS; i++) {
        if (!context) {
            context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'en-US' });
            await context.addInitScript(watchForPrompt, PROMPT);
        }
        const page = context.pages()[0] ?? await context.newPage();
        if (fromIndex)
            await page.goto(url);
        await page.goto(`${url}${PAGE}/`);
        await page.waitForFunction(() => window.firstPrompt !== undefined, null, { timeout: 10000 });
        times.push(await page.evaluate(() => window.firstPrompt));
        if (!fromIndex) {
            await context.close();
            context = null;
        }
    }
    await context?.close();
    return times;
}

// What the server sends for one page and everything it loads, by file,
// once the solution's editor is there; and for what its worker fetches
// (its script and the program), which the page's own record does not hold,
// what the server sends when asked for it gzipped.
async function bytesSent(browser, url) {
    const context = await browser.newContext({ locale: 'en-US' });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const urls = new Map();
    const sizes = new Map();
    cdp.on('Network.responseReceived', ({ requestId, response }) => urls.set(requestId, response.url));
    cdp.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => sizes.set(requestId, encodedDataLength));
    await page.goto(`${url}${PAGE}/`);
    await page.waitForSelector('#solution[data-ready]');
    await page.waitForLoadState('networkidle');
    await context.close();
    const files = [...sizes].filter(([id]) => urls.has(id)).map(([id, bytes]) => ({ file: new URL(urls.get(id)).pathname, bytes }));
    for (const file of ['/assets/worker.js', `/${PAGE}/${PAGE}.wasm`]) {
        const response = await fetch(new URL(file, url), { headers: { 'Accept-Encoding': 'gzip' } });
        const headers = [...response.headers].reduce((sum, [name, value]) => sum + name.length + value.length + 4, 0);
        files.push({ file, bytes: Number(response.headers.get('content-length')) + headers });
    }
    return files.sort((a, b) => b.bytes - a.bytes);
}

// In the page: addproduct run once with "1 -n" on this page's host, with
// no depth limit of its own; whether it came back whole.
async function recursesTo(n) {
    const host = await import(new URL('../assets/host.js', location.href));
    const module = await host.loadProgram(new URL('addproduct.wasm', location.href));
    const input = new host.InputQueue();
    let out = '';
    const session = host.runProgram(module, {
        name: 'addproduct', environment: ['PROFUNDIDADE_MAXIMA=10000000'], input,
        onOutput: (fd, bytes) => { if (fd === 1) out += new TextDecoder().decode(bytes); },
    });
    input.push(new TextEncoder().encode(`1 -${n}\n`));
    input.end();
    const { status } = await session.done;
    return { host: session.host, whole: status === 0 && out.endsWith(`= ${-n}.\n`) };
}

// The deepest n for which "1 -n" comes back whole. First run: every try on
// a fresh page, the code not yet optimised; optimised: on one page, after
// many runs have had the engine optimise the recursion.
async function deepest(browser, url, { withoutJspi, warm }) {
    const opened = warm ? await openPage(browser, `${url}addproduct/`, { withoutJspi }) : null;
    const run = async (n) => {
        const current = opened ?? await openPage(browser, `${url}addproduct/`, { withoutJspi });
        const { host, whole } = await current.page.evaluate(recursesTo, n);
        if (!opened)
            await current.context.close();
        if (host !== (withoutJspi ? 'atomics' : 'jspi'))
            throw new Error(`ran on the ${host} host`);
        return whole;
    };
    if (warm) {
        for (let i = 0; i < 300; i++)
            await run(1000);
    }
    let low = 1;
    let high = 1 << 20;
    while (high - low > 1) {
        const middle = (low + high) >> 1;
        if (await run(middle))
            low = middle;
        else
            high = middle;
    }
    await opened?.context.close();
    return low;
}

// A Check of timesplit's plain C solution on `page`, through the page as a
// student does it; its seconds.
async function check(page, source) {
    await page.waitForSelector('#solution[data-ready]');
    await page.getByRole('textbox', { name: 'Your solution' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(source);
    const started = Date.now();
    await page.getByRole('button', { name: 'Check', exact: true }).click();
    await page.waitForFunction(() => /^Checked|does not compile|could not/.test(document.getElementById('status').textContent),
        null, { timeout: 120000 });
    const seconds = (Date.now() - started) / 1000;
    const status = await statusText(page);
    if (!/^Checked: \d+ passed, 0 failed\.$/.test(status))
        throw new Error(`the check of timesplit's solution: ${status}`);
    return seconds;
}

// The compiler's first fetch (a new profile: nothing cached), then Checks
// with the compiler cached: on a fresh page each, and again on one page.
async function checkTimes(url) {
    const source = fs.readFileSync(path.join(root, 'tests/check/solutions/timesplit.c'), 'utf8');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-bench-profile-'));
    const context = await launchProfile(profile);
    try {
        const page = context.pages()[0] ?? await context.newPage();
        let fetched = 0;
        page.on('requestfinished', async (request) => {
            if (request.url().includes('/vendor/clang/'))
                fetched += (await request.sizes()).responseBodySize;
        });
        await page.goto(`${url}timesplit/`);
        const firstFetch = await check(page, source);
        const compilerBytes = fetched;
        const fresh = [];
        for (let i = 0; i < FRESH_CHECKS; i++) {
            await page.reload();
            fresh.push(await check(page, source));
        }
        const later = [];
        for (let i = 0; i < CHECKS; i++)
            later.push(await check(page, source));
        const stored = await page.evaluate(() => navigator.storage.estimate().then(({ usage }) => usage));
        return { firstFetch, compilerBytes, fresh, later, stored };
    } finally {
        await context.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}

// The compiler's worker as the site has it, but without AddressSanitizer's
// flags (compiler.js's SANITIZER_FLAGS): what a Check costs without it.
function compilerWithoutSanitizer() {
    const file = path.join(root, 'web/page/compiler.js');
    const declaration = /^const SANITIZER_FLAGS = \[[\s\S]*?\n\];$/m;
    const source = fs.readFileSync(file, 'utf8');
    if (!declaration.test(source))
        throw new Error(`${file}: no SANITIZER_FLAGS to leave out`);
    const esbuild = createRequire(path.join(root, 'web/package.json'))('esbuild');
    return esbuild.buildSync({
        stdin: { contents: source.replace(declaration, 'const SANITIZER_FLAGS = [];'), resolveDir: path.dirname(file) },
        bundle: true, format: 'esm', minify: true, legalComments: 'none', logLevel: 'error', write: false,
        external: ['./vendor/*'],
    }).outputFiles[0].text;
}

// In the page: each solution compiled and checked against its exercise's
// cases, as a Check does it, `times` times after one that warms the page;
// the median seconds, and the most memory a case's run took (each case run
// once more, its answers given at once).
async function checkSolutions([solutions, times]) {
    const { Compiler } = await import(new URL('../assets/compile.js', location.href));
    const { InputQueue, compileStudentProgram, runProgram } = await import(new URL('../assets/host.js', location.href));
    const { checkProgram } = await import(new URL('../assets/check.js', location.href));
    const compiler = new Compiler();
    const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
    const found = [];
    for (const { program, source } of solutions) {
        const cases = await (await fetch(new URL(`../${program}/exercise.json`, location.href))).json();
        const seconds = [];
        let failed = 0;
        for (let i = 0; i <= times; i++) {
            const started = performance.now();
            const { wasm } = await compiler.compile(source);
            const results = await checkProgram(await compileStudentProgram(wasm), cases, {
                name: program, where: (offset) => compiler.symbolize(wasm, offset),
                frames: (offsets) => compiler.frames(wasm, offsets),
            });
            if (i > 0)
                seconds.push((performance.now() - started) / 1000);
            failed = results.filter((result) => !result.passed).length;
        }
        const { wasm } = await compiler.compile(source);
        const module = await compileStudentProgram(wasm);
        let memory = 0;
        for (const testCase of cases) {
            const input = new InputQueue();
            const answers = testCase.steps.filter(([kind]) => kind === 'send').map(([, text]) => text);
            input.push(Uint8Array.from(testCase.steps.length ? answers.join('') : testCase.stdin, (c) => c.charCodeAt(0)));
            input.end();
            const { memoryBytes } = await runProgram(module, {
                name: program, environment: ['PAGE_SHELL=linux'], terminal: testCase.steps.length > 0, student: true, input,
                onOutput: () => {},
            }).done;
            memory = Math.max(memory, memoryBytes);
        }
        found.push({ program, seconds: median(seconds), memory, failed });
    }
    return found;
}

// Every plain C solution checked with AddressSanitizer and without it, each
// on a page of its own whose compiler is at hand.
async function solutionTimes(browser, url) {
    const folder = path.join(root, 'tests/check/solutions');
    const solutions = fs.readdirSync(folder).filter((file) => file.endsWith('.c')).sort()
        .map((file) => ({ program: file.slice(0, -2), source: fs.readFileSync(path.join(folder, file), 'utf8') }));
    const withoutSanitizer = compilerWithoutSanitizer();
    const measured = {};
    for (const sanitizer of [true, false]) {
        const context = await browser.newContext({ locale: 'en-US' });
        if (!sanitizer) {
            // With the site's headers, which a worker of an isolated page needs.
            await context.route('**/assets/compiler.js', async (route) => route.fulfill({
                response: await route.fetch(), body: withoutSanitizer }));
        }
        try {
            const page = await context.newPage();
            await page.goto(`${url}${solutions[0].program}/`);
            measured[sanitizer] = await page.evaluate(checkSolutions, [solutions, SOLUTION_CHECKS]);
        } finally {
            await context.close();
        }
        const failing = measured[sanitizer].filter(({ failed }) => failed);
        if (failing.length)
            throw new Error(`solutions that fail a case: ${failing.map(({ program }) => program).join(', ')}`);
    }
    return solutions.map(({ program }, i) => ({ program, with: measured.true[i], without: measured.false[i] }));
}

// From Ctrl-C in the terminal to the status saying the run was
// interrupted, and from there, by Enter, to the next run's prompt, while
// commonmeasure tries every number up to 2147483647.
async function stopTimes(browser, url, { withoutJspi }) {
    const stops = [];
    const restarts = [];
    const { page, context } = await openPage(browser, `${url}commonmeasure/`, { withoutJspi });
    try {
        for (let i = 0; i < STOPS; i++) {
            await waitForPrompt(page, 'Informe dois numeros inteiros:');
            await page.keyboard.type('2147483646 2147483647\n');
            await page.waitForTimeout(200);
            const asked = await page.evaluate(() => {
                window.interrupted = new Promise((resolve) => {
                    new MutationObserver((_, observer) => {
                        if (document.getElementById('status').textContent.includes('interrupted')) {
                            observer.disconnect();
                            resolve(performance.now());
                        }
                    }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
                });
                return performance.now();
            });
            await page.keyboard.press('Control+c');
            const shown = await page.evaluate(() => window.interrupted);
            stops.push(shown - asked);
            const started = Date.now();
            await page.keyboard.press('Enter');
            await waitForPrompt(page, 'Informe dois numeros inteiros:');
            restarts.push(Date.now() - started);
        }
    } finally {
        await context.close();
    }
    return { stops, restarts };
}

function writeResults(text) {
    const start = '<!-- web results -->';
    const end = '<!-- end of web results -->';
    const current = fs.readFileSync(readme, 'utf8');
    const before = current.indexOf(start);
    const after = current.indexOf(end);
    if (before < 0 || after < 0)
        throw new Error(`${readme} lacks the markers ${start} and ${end}`);
    fs.writeFileSync(readme, `${current.slice(0, before + start.length)}\n\n${text}\n${current.slice(after)}`);
}

const load = os.loadavg()[0];
const browser = await launchBrowser();
const server = await serveSite();
try {
    const firstVisits = await firstPromptTimes(browser, server.url, { fromIndex: false });
    const fromIndex = await firstPromptTimes(browser, server.url, { fromIndex: true });
    const files = await bytesSent(browser, server.url);
    const hosts = [['JSPI', false, 'jspi'], ['Atomics', true, 'atomics']];
    const depths = {};
    const stops = {};
    for (const [label, withoutJspi] of hosts) {
        depths[label] = {
            cold: await deepest(browser, server.url, { withoutJspi, warm: false }),
            warm: await deepest(browser, server.url, { withoutJspi, warm: true }),
        };
        stops[label] = await stopTimes(browser, server.url, { withoutJspi });
    }
    const checks = await checkTimes(server.url);
    const solutions = await solutionTimes(browser, server.url);
    const total = files.reduce((sum, { bytes }) => sum + bytes, 0);
    const version = execFileSync(chromiumPath(), ['--version'], { encoding: 'utf8' }).trim();
    const kib = (bytes) => (bytes / 1024).toFixed(1);
    const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);
    writeResults([
        '| measure | value |',
        '|---|---:|',
        ...[['first visits', firstVisits], ['visits from the list of programs', fromIndex]].map(([label, times]) =>
            `| navigation to the first prompt on screen, ${PAGE}, ${label}: median of ${LOADS} (fastest, slowest), ms | `
            + `${spread(times)} |`),
        `| bytes sent for ${PAGE}'s page with its solution's editor, gzipped, headers included | ${kib(total)} KiB |`,
        ...hosts.flatMap(([label, , host]) => [
            `| addproduct's negative branch, deepest level reached, ${label} host (first run, optimised) | `
                + `${depths[label].cold}, ${depths[label].warm} |`,
            `| depth the ${label} host promises (RECURSION_DEPTH), and its margin under the first run | `
                + `${RECURSION_DEPTH[host]}, ${(depths[label].cold / RECURSION_DEPTH[host]).toFixed(2)} |`,
            `| Ctrl-C to the status saying so, ${label} host, commonmeasure computing: median of ${STOPS} (fastest, `
                + `slowest), ms | ${spread(stops[label].stops, 1)} |`,
            `| Enter after it to the next run's prompt, ${label} host: median of ${STOPS} (fastest, slowest), ms | `
                + `${spread(stops[label].restarts)} |`,
        ]),
        `| Check of timesplit's solution, the compiler fetched first (nothing cached), s | ${checks.firstFetch.toFixed(2)} |`,
        `| the compiler's bytes fetched for it, and what the browser then keeps | ${mib(checks.compilerBytes)} MiB, `
            + `${mib(checks.stored)} MiB |`,
        `| first Check on a fresh page, the compiler cached: median of ${FRESH_CHECKS} (fastest, slowest), s | `
            + `${spread(checks.fresh, 2)} |`,
        `| later Checks on the same page: median of ${CHECKS} (fastest, slowest), s | ${spread(checks.later, 2)} |`,
        '',
        `| Check of a solution, the compiler at hand: median of ${SOLUTION_CHECKS} | with AddressSanitizer, s | `
            + 'without, s | its most memory in a case, with | without |',
        '|---|---:|---:|---:|---:|',
        ...solutions.map(({ program, with: on, without: off }) => `| ${program} | ${on.seconds.toFixed(2)} | `
            + `${off.seconds.toFixed(2)} | ${mib(on.memory)} MiB | ${mib(off.memory)} MiB |`),
        '',
        `| file of ${PAGE}'s page | bytes sent |`,
        '|---|---:|',
        ...files.map(({ file, bytes }) => `| ${file} | ${bytes} |`),
        '',
        `Measured with ${version}, headless, on ${process.arch}, ${os.cpus().length} cores (${os.cpus()[0].model}), `
            + `load average ${load.toFixed(1)} at the start and ${os.loadavg()[0].toFixed(1)} at the end.`,
    ].join('\n'));
    console.log(fs.readFileSync(readme, 'utf8').split('<!-- web results -->')[1].split('<!-- end of web results -->')[0]);
} finally {
    await browser.close();
    await server.close();
}
