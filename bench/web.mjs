#!/usr/bin/env node
// The playground's figures, in headless Chromium, written into
// bench/README.md (bench/web builds what they need first):
//   - navigation to the first prompt on screen, over 25 loads of classlist's
//     page, each in a fresh browser context (a first visit: nothing cached);
//   - the bytes sent for that page, gzipped, as the local server sends them;
//   - how deep addproduct's negative branch recurses before the browser's
//     stack runs out, on each host, against the wasm build's depth limit.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromiumPath, launchBrowser, openPage } from '../web/tests/support/browser.mjs';
import { runCaseInPage } from '../web/tests/support/page-runs.mjs';
import { root, serveSite, siteDir, temporaryFolder } from '../web/tests/support/site.mjs';

const LOADS = 25;
const PAGE = 'classlist';
const PROMPT = 'Informe o numero de alunos: ';
const readme = path.join(root, 'bench/README.md');

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Keeps in window.firstPrompt the time, from the start of the navigation,
// at which the frame that first holds the prompt in the terminal is drawn:
// xterm.js puts it in its rows during a frame, and a task queued then runs
// once that frame is painted.
function watchForPrompt(prompt) {
    const observer = new MutationObserver(() => {
        const rows = document.querySelector('.xterm-rows');
        if (rows && rows.textContent.replace(/\u00a0/g, ' ').includes(prompt.trimEnd())) {
            observer.disconnect();
            setTimeout(() => { window.firstPrompt = performance.now(); });
        }
    });
    observer.observe(document, { childList: true, subtree: true, characterData: true });
}

// First visits: each load in a fresh browser context, so a new renderer
// process, no cache. From the index: one context that goes to the list of
// programs and from there to the page, as a student does.
async function firstPromptTimes(browser, url, { fromIndex }) {
    const times = [];
    let context = null;
    for (let i = 0; i < LOADS; i++) {
        if (!context) {
            context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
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

// What the server sends for one page and everything it loads, by file.
async function bytesSent(browser, url) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const urls = new Map();
    const sizes = new Map();
    cdp.on('Network.responseReceived', ({ requestId, response }) => urls.set(requestId, response.url));
    cdp.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => sizes.set(requestId, encodedDataLength));
    await page.goto(`${url}${PAGE}/`);
    await page.waitForFunction((prompt) => document.querySelector('.xterm-rows')?.textContent
        .replace(/\u00a0/g, ' ').includes(prompt.trimEnd()), PROMPT);
    await page.waitForLoadState('networkidle');
    await context.close();
    const files = [...sizes].map(([id, bytes]) => ({ file: new URL(urls.get(id)).pathname, bytes }));
    return files.sort((a, b) => b.bytes - a.bytes);
}

// addproduct's multiplica, from its own source and with the wasm build's
// flags, under a main that sets no limit on the depth.
function buildDepthProbe(folder) {
    const build = path.join(root, 'build/wasm');
    const commands = JSON.parse(fs.readFileSync(path.join(build, 'compile_commands.json'), 'utf8'));
    const entry = commands.find((e) => e.file.endsWith(path.join('Programas', 'addproduct', 'main.cpp')));
    // The build's paths hold no blanks: the command splits on them.
    const compileFlags = entry.command.split(' ').filter((word, i, words) =>
        !['-o', '-c'].includes(word) && !['-o', '-c'].includes(words[i - 1]));
    const ninja = fs.readFileSync(path.join(build, 'build.ninja'), 'utf8');
    const linkFlags = ninja.match(/build bin\/addproduct\.wasm:[^\n]*\n(?: {2}[^\n]*\n)*? {2}LINK_FLAGS = ([^\n]*)/)[1].split(' ');
    const [compiler, ...flags] = compileFlags;
    const program = path.join(folder, 'addproduct.o');
    const probe = path.join(folder, 'probe.o');
    execFileSync(compiler, [...flags, '-Dmain=addproduct_main', '-c', entry.file, '-o', program]);
    execFileSync(compiler, [...flags, '-c', path.join(root, 'bench/web_depth_probe.cpp'), '-o', probe]);
    const output = path.join(folder, 'depth-probe.wasm');
    execFileSync(compiler, ['--target=wasm32-wasi', '--sysroot=/usr', '-fno-exceptions', '-O3', ...linkFlags, program, probe,
        path.join(build, 'console/libconsole.a'), '-o', output]);
    return output;
}

// The deepest n for which "1 -n" comes back whole. Cold: every try on a
// fresh page, the code not yet optimised; warm: on one page, after many
// runs have had the engine optimise the recursion.
async function deepest(browser, url, { forceWorker, warm }) {
    let opened = warm ? await openPage(browser, `${url}addproduct/`, { forceWorker }) : null;
    const run = async (n) => {
        const current = opened ?? await openPage(browser, `${url}addproduct/`, { forceWorker });
        const result = await current.page.evaluate(runCaseInPage, { wasm: 'depth-probe.wasm', name: 'addproduct',
            stdin: `1 -${n}\n`, steps: null, outputFull: false, stepWaitMs: 0 });
        if (!opened)
            await current.context.close();
        if (result.host !== (forceWorker ? 'worker' : 'jspi'))
            throw new Error(`ran on the ${result.host} host`);
        return result.status === 0 && result.stdout === `${-n}\n`;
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

function depthLimit() {
    // The wasm build's value, in the console layer's source for that platform.
    const source = fs.readFileSync(path.join(root, 'console/src/deep_stack_wasi.cpp'), 'utf8');
    return Number(source.match(/const int profundidadeMaxima = ([\d']+);/)[1].replace(/'/g, ''));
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

const folder = temporaryFolder('web-bench-');
const site = path.join(folder, 'site');
fs.cpSync(siteDir, site, { recursive: true });
fs.copyFileSync(buildDepthProbe(folder), path.join(site, 'addproduct/depth-probe.wasm'));

const load = os.loadavg()[0];
const browser = await launchBrowser();
const server = await serveSite(site);
try {
    const firstVisits = await firstPromptTimes(browser, server.url, { fromIndex: false });
    const fromIndex = await firstPromptTimes(browser, server.url, { fromIndex: true });
    const files = await bytesSent(browser, server.url);
    const depths = {};
    for (const [label, forceWorker] of [['JSPI, the page\'s main thread', false], ['worker', true]]) {
        depths[label] = {
            cold: await deepest(browser, server.url, { forceWorker, warm: false }),
            warm: await deepest(browser, server.url, { forceWorker, warm: true }),
        };
    }
    const limit = depthLimit();
    const smallest = Math.min(...Object.values(depths).flatMap(({ cold, warm }) => [cold, warm]));
    const total = files.reduce((sum, { bytes }) => sum + bytes, 0);
    const version = execFileSync(chromiumPath(), ['--version'], { encoding: 'utf8' }).trim();
    const kib = (bytes) => (bytes / 1024).toFixed(1);
    writeResults([
        `| measure | value |`,
        `|---|---:|`,
        ...[['first visits', firstVisits], ['visits from the list of programs', fromIndex]].map(([label, times]) =>
            `| navigation to the first prompt on screen, ${PAGE}, ${label}: median of ${LOADS} (fastest, slowest) | `
            + `${median(times).toFixed(0)} ms (${Math.min(...times).toFixed(0)}, ${Math.max(...times).toFixed(0)}) |`),
        `| bytes sent for ${PAGE}'s page, gzipped, headers included | ${kib(total)} KiB |`,
        ...Object.entries(depths).map(([label, { cold, warm }]) =>
            `| addproduct's negative branch, deepest level reached, ${label} (first run, optimised) | ${cold}, ${warm} |`),
        `| wasm depth limit (profundidadeMaxima), and the margin under the smallest of those | ${limit}, ${(smallest / limit).toFixed(2)} |`,
        '',
        `| file of ${PAGE}'s page | bytes sent |`,
        `|---|---:|`,
        ...files.map(({ file, bytes }) => `| ${file} | ${bytes} |`),
        '',
        `Measured with ${version}, headless, on ${process.arch}, ${os.cpus().length} cores, load average `
            + `${load.toFixed(1)} at the start.`,
    ].join('\n'));
    console.log(fs.readFileSync(readme, 'utf8').split('<!-- web results -->')[1].split('<!-- end of web results -->')[0]);
} finally {
    await browser.close();
    await server.close();
    fs.rmSync(folder, { recursive: true, force: true });
}
