// The worker host, which a browser without JSPI gets, with the depth cases
// and a case of every program; and what either host does when the browser,
// not the program, has to stop a run.

import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { browserAndSite, openPage } from './support/browser.mjs';
import { screenLines, waitForPrompt, waitForStatus } from './support/screen.mjs';
import { runCaseInPage, runTable } from './support/page-runs.mjs';
import { programNames, root } from './support/site.mjs';
import { tables } from './support/suite.mjs';

const session = browserAndSite();

function fail(failures, ran) {
    if (failures.length)
        assert.fail(`${failures.length} of ${ran} runs failed:\n${failures.join('\n')}`);
}

describe('the worker host', { concurrency: 6 }, () => {
    // The recursion's depth limit holds in a worker's smaller stack too.
    for (const name of ['addproduct', 'factorcount']) {
        for (const { table, file } of tables(name)) {
            it(`${name} ${table}`, async () => {
                const { failures, ran } = await runTable(session.browser, session.url, name, file, { withoutJspi: true });
                fail(failures, ran);
            });
        }
    }
    // Its sample session, through pipes and answered prompt by prompt.
    for (const name of programNames()) {
        it(`${name} sample`, async () => {
            const { failures, ran } = await runTable(session.browser, session.url, name, path.join(root, 'Programas', name, 'cases.txt'),
                { withoutJspi: true, select: (c) => c.name === 'sample' });
            assert.ok(ran > 0, `${name} has no sample case`);
            fail(failures, ran);
        });
    }
});

// The depth each host promises (host.js's RECURSION_DEPTH), read from the
// environment the page hands its programs on that host, and typed at the
// program's terminal: the deepest level is a result, one more the program's
// own error.
async function promisedDepth(page) {
    const environment = await page.evaluate(async () =>
        (await import(new URL('../assets/host.js', location.href))).hostEnvironment());
    const given = environment.map((entry) => /^PROFUNDIDADE_MAXIMA=(\d+)$/.exec(entry)).find(Boolean);
    assert.ok(given, `the page gives no depth: ${JSON.stringify(environment)}`);
    return Number(given[1]);
}

function divisorCount(n) {
    let count = 0;
    for (let d = 1; d <= n; d++)
        count += n % d === 0 ? 1 : 0;
    return count;
}

describe('the recursion as deep as each host holds', () => {
    for (const withoutJspi of [false, true]) {
        const host = withoutJspi ? 'Atomics' : 'JSPI';
        it(`holds the depth the ${host} host promises, and says so one level beyond`, async () => {
            const { page, context, errors } = await openPage(session.browser, `${session.url}addproduct/`, { withoutJspi });
            try {
                await waitForPrompt(page, 'Informe dois numeros positivos:');
                assert.equal(await page.evaluate(() => document.querySelector('main').dataset.host), host.toLowerCase());
                const depth = await promisedDepth(page);
                await page.keyboard.type(`1 -${depth}\n`);
                await waitForStatus(page, 'exit status 0');
                await waitForPrompt(page, `1 * -${depth} = -${depth}.`);
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Informe dois numeros positivos:');
                await page.keyboard.type(`1 ${depth + 1}\n`);
                await waitForStatus(page, 'exit status 1');
                await waitForPrompt(page, 'recursao');
                assert.ok((await screenLines(page)).join('').endsWith(
                    `addproduct: o segundo numero pede mais de ${depth} niveis de recursao`), (await screenLines(page)).join('\n'));

                await page.goto(`${session.url}factorcount/`);
                await waitForPrompt(page, 'Informe n:');
                assert.equal(await promisedDepth(page), depth);
                await page.keyboard.type(`${depth}\n`);
                await waitForStatus(page, 'exit status 0');
                await waitForPrompt(page, `${depth} tem ${divisorCount(depth)} divisores.`);
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Informe n:');
                await page.keyboard.type(`${depth + 1}\n`);
                await waitForStatus(page, 'exit status 1');
                await waitForPrompt(page, `factorcount: n pede mais de ${depth} niveis de recursao`);
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });
    }
});

// Modules no build gives: one recursing without end, one that traps.
const header = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];
const section = (id, bytes) => [id, bytes.length, ...bytes];
const text = (s) => [s.length, ...Buffer.from(s)];
const module = (body) => Buffer.from([...header,
    ...section(1, [1, 0x60, 0, 0]),
    ...section(3, [1, 0]),
    ...section(5, [1, 0, 1]),
    ...section(7, [2, ...text('_start'), 0x00, 0, ...text('memory'), 0x02, 0]),
    ...section(10, [1, body.length + 1, 0, ...body])]);
const endlessRecursion = module([0x10, 0x00, 0x0b]);
const trap = module([0x00, 0x0b]);

describe('a run the browser stops', () => {
    for (const withoutJspi of [false, true]) {
        const host = withoutJspi ? 'Atomics' : 'JSPI';
        for (const [what, bytes, message] of [
            ['runs out of stack', endlessRecursion, 'addproduct: a pilha deste navegador acabou antes do fim da recursao\n'],
            ['traps', trap, 'addproduct: o programa parou com um erro: unreachable'],
        ]) {
            it(`ends as the program's own error when it ${what} (${host} host)`, async () => {
                const { page, context, errors } = await openPage(session.browser, `${session.url}addproduct/`, { withoutJspi });
                try {
                    await page.route('**/stopped.wasm', (route) =>
                        route.fulfill({ status: 200, contentType: 'application/wasm', body: bytes }));
                    const result = await page.evaluate(runCaseInPage, { wasm: 'stopped.wasm', name: 'addproduct', stdin: '',
                        steps: null, outputFull: false, stepWaitMs: 0 });
                    assert.equal(result.host, withoutJspi ? 'atomics' : 'jspi');
                    assert.equal(result.status, 1);
                    assert.equal(result.stdout, '');
                    assert.ok(result.stderr.startsWith(message), result.stderr);
                    assert.deepEqual(errors, []);
                    // The page goes on: its terminal still answers.
                    assert.equal(await page.evaluate(() => document.getElementById('status').textContent),
                        'addproduct is running.');
                } finally {
                    await context.close();
                }
            });
        }
    }
});
