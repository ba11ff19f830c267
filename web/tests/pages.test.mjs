// The site as a person finds it: the list of programs, each page named for
// its program, a page at a desktop's width and at a phone's, an address
// that names no program, and a program that cannot be loaded.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { browserAndSite, openPage, takeJspiAway } from './support/browser.mjs';
import { screenLines, waitForPrompt, waitForStatus, watchForPrompt } from './support/screen.mjs';
import { artifacts, programNames, programs, root } from './support/site.mjs';

const session = browserAndSite();
before(() => {
    fs.mkdirSync(artifacts, { recursive: true });
});

describe('the site', () => {
    it('lists the programs as Programas/programs.json does, in its groups and order, each linking to its page, '
        + 'in the page\'s language', async () => {
        // Each row as [group, name, what it does, technique, link], as a reader sees it.
        const rowsOf = (page) => page.$$eval('table.programs tbody tr:not(.group)', (trs) => trs.map((tr) =>
            [tr.parentElement.querySelector('tr.group th').innerText,
                ...[...tr.cells].map((td) => td.innerText), tr.querySelector('a').getAttribute('href')]));
        const portuguese = await openPage(session.browser, session.url, { locale: 'pt-BR' });
        try {
            await portuguese.page.waitForSelector('html[data-page-language]');
            assert.deepEqual(await rowsOf(portuguese.page),
                programs().map((p) => [p.grupo, p.name, p.resumo, p.tecnica, `${p.name}/`]));
        } finally {
            await portuguese.context.close();
        }
        const { page, context } = await openPage(session.browser, session.url);
        try {
            assert.match(await page.title(), /Programas/);
            await page.waitForSelector('html[data-page-language]');
            assert.deepEqual(await rowsOf(page), programs().map((p) => [p.group, p.name, p.does, p.technique, `${p.name}/`]));
            await page.getByRole('link', { name: 'factorcount' }).click();
            await waitForPrompt(page, 'Informe n:');
        } finally {
            await context.close();
        }
    });

    // The notes in the page's language are shown, the others wait behind their language's name.
    const LANGUAGES = [
        { locale: 'pt-BR', headings: (name) => [`Rodar ${name}: o exemplo`, 'Sua solução', 'Código-fonte: main.cpp', `Sobre ${name}`],
            shown: ['pt-BR', 'LEIAME.md', /Sessão de exemplo/], other: ['en', 'README.md', 'Sample session', 'English'] },
        { locale: 'en-US', headings: (name) => [`Run ${name}: the example`, 'Your solution', 'Source: main.cpp', `About ${name}`],
            shown: ['en', 'README.md', /Sample session/], other: ['pt-BR', 'LEIAME.md', 'Sessão de exemplo', 'Português'] },
    ];
    for (const { locale, headings, shown: [shownLang, shownFile, shownSession], other: [otherLang, otherFile, otherSession, summary] }
        of LANGUAGES) {
        it(`names the program in each page's title and headings, beside its source and its notes in both languages (${locale})`, async () => {
            const { page, context } = await openPage(session.browser, session.url, { locale });
            try {
                const titleOf = (name, file) => fs.readFileSync(path.join(root, 'Programas', name, file), 'utf8').match(/^# (.+)$/m)[1];
                for (const name of programNames()) {
                    await page.goto(`${session.url}${name}/`);
                    const title = titleOf(name, shownFile);
                    assert.equal(await page.title(), title);
                    assert.ok(title.startsWith(`${name}: `));
                    assert.equal(await page.locator('h1').textContent(), title);
                    assert.deepEqual(await page.locator('h2').allTextContents(), headings(name));
                    assert.equal(await page.locator('.source pre').textContent(),
                        fs.readFileSync(path.join(root, 'Programas', name, 'main.cpp'), 'utf8'));
                    assert.ok(await page.locator('.source .hljs-keyword').count() > 0, `${name}'s source is highlighted`);
                    const shown = page.locator('.about div.notes');
                    const other = page.locator('.about details.notes');
                    assert.equal(await shown.getAttribute('lang'), shownLang);
                    assert.equal(await other.getAttribute('lang'), otherLang);
                    assert.equal(await shown.getAttribute('data-title'), title);
                    assert.equal(await other.getAttribute('data-title'), titleOf(name, otherFile));
                    assert.match(await shown.innerText(), shownSession);
                    assert.equal(await other.locator('h3', { hasText: otherSession }).isVisible(), false);
                    await other.getByText(summary, { exact: true }).click();
                    assert.equal(await other.locator('h3', { hasText: otherSession }).isVisible(), true);
                    assert.equal(await other.locator('pre').textContent(), await shown.locator('pre').textContent());
                }
            } finally {
                await context.close();
            }
        });
    }

    it('fits a desktop and a phone: the source beside the terminal, or the whole terminal on a phone\'s first screen (screenshots kept)', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}classlist/`);
        try {
            await waitForPrompt(page, 'Informe o numero de alunos: ');
            await page.keyboard.type('1\n7\nAna\n9.5\n');
            await waitForStatus(page, 'exit status 0');
            const parts = { terminal: page.locator('#terminal'), editor: page.locator('#editor'), source: page.locator('.source pre') };
            const boxes = async () => Object.fromEntries(await Promise.all(Object.entries(parts)
                .map(async ([what, locator]) => [what, await locator.boundingBox()])));
            let box = await boxes();
            assert.ok(box.source.x >= box.terminal.x + box.terminal.width, 'at a desktop\'s width the source stands beside the terminal');
            assert.ok(box.editor.y >= box.terminal.y + box.terminal.height, 'the student\'s editor is below the terminal');
            await page.screenshot({ path: path.join(artifacts, 'classlist-desktop.png') });

            await page.setViewportSize({ width: 360, height: 740 });
            await page.waitForTimeout(200);
            await page.screenshot({ path: path.join(artifacts, 'classlist-360px.png') });
            box = await boxes();
            for (const [what, { x, width, height }] of Object.entries(box)) {
                assert.ok(width > 200 && height > 100, `${what} has room`);
                assert.ok(x >= 0 && x + width <= 360, `${what} is within the width`);
            }
            assert.ok(box.terminal.y >= 0 && box.terminal.y + box.terminal.height <= 740, 'the whole terminal is on the first screen');
            assert.ok(box.terminal.y + box.terminal.height <= box.editor.y && box.editor.y <= box.source.y,
                'one above the other: the terminal, the editor, the source');
            assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 360, 'nothing runs off the side');
            // The terminal has taken the phone's width: its text is not cut.
            const screenWidth = (await page.locator('.xterm-screen').boundingBox()).width;
            assert.ok(screenWidth <= box.terminal.width, 'the terminal\'s columns fit its box');
            await page.locator('.source pre').screenshot({ path: path.join(artifacts, 'classlist-360px-source.png') });
        } finally {
            await context.close();
        }
    });

    it('keeps classlist\'s title on a desktop\'s terminal with three students listed', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}classlist/`, { viewport: { width: 1280, height: 800 } });
        try {
            await waitForPrompt(page, 'Informe o numero de alunos: ');
            await page.keyboard.type('3\n101\nAna\n8\n102\nBia\n7\n103\nCaio\n9\n');
            await waitForStatus(page, 'exit status 0');
            await waitForPrompt(page, 'Coeficiente: 9.00\n________________________________');
            const lines = await screenLines(page);
            assert.deepEqual(lines.slice(0, 2), ['             ALUNOS', '________________________________']);
            assert.ok(await page.locator('.xterm-rows > div').count() >= 24, 'at least 24 rows');
        } finally {
            await context.close();
        }
    });

    it('links console.hpp from every program\'s page, shown there as a program\'s source is', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}addproduct/`);
        try {
            await page.getByRole('link', { name: 'console.hpp' }).click();
            assert.match(await page.title(), /^console\.hpp: /);
            assert.equal(await page.locator('.source pre').textContent(),
                fs.readFileSync(path.join(root, 'console/include/console.hpp'), 'utf8'));
            assert.ok(await page.locator('.source .hljs-keyword').count() > 0, 'the header is highlighted');
            await page.getByRole('link', { name: 'All programs' }).click();
            assert.match(await page.title(), /Programas/);
        } finally {
            await context.close();
        }
    });

    it('preloads every script it loads before the first prompt; the worker\'s load in the worker, the solution\'s after it', async () => {
        const context = await session.browser.newContext({ locale: 'en-US' });
        await context.addInitScript(watchForPrompt, 'Informe o numero de alunos: ');
        const page = await context.newPage();
        try {
            await page.goto(`${session.url}classlist/`);
            await page.waitForFunction(() => window.firstPrompt !== undefined);
            await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/solution.js')));
            const { preloaded, before, after } = await page.evaluate(() => {
                const scripts = performance.getEntriesByType('resource')
                    .filter((entry) => /\/assets\/.*\.m?js$/.test(entry.name));
                const names = (entries) => [...new Set(entries.map((entry) => entry.name.split('/assets/')[1]))].sort();
                return {
                    preloaded: names([...document.querySelectorAll('link[rel=modulepreload]')].map((link) => ({ name: link.href }))),
                    before: names(scripts.filter((entry) => entry.startTime < window.firstPrompt)),
                    after: names(scripts.filter((entry) => entry.startTime >= window.firstPrompt)),
                };
            });
            assert.deepEqual(before.filter((file) => !preloaded.includes(file)), ['worker.js'],
                'what is loaded before the prompt and not preloaded is the worker\'s script, whole');
            assert.deepEqual(preloaded.filter((file) => !before.includes(file)), [], 'every preload is used before the prompt');
            assert.ok(after.includes('solution.js'), after);
            assert.deepEqual(after.filter((file) => preloaded.includes(file)), []);
        } finally {
            await context.close();
        }
    });

    it('says plainly that a name is no program', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}nosuchprogram/`);
        try {
            await page.waitForSelector('html[data-page-language]');
            assert.equal(await page.title(), 'No such program');
            assert.equal(await page.locator('#what').textContent(), 'There is no program named \u201cnosuchprogram\u201d.');
            await page.getByRole('link', { name: 'All programs' }).click();
            assert.match(await page.title(), /Programas/);
        } finally {
            await context.close();
        }
    });
});

// Hand-made modules: what a build could never give, for the page to say why.
const wasmHeader = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];
const section = (id, bytes) => [id, bytes.length, ...bytes];
const text = (s) => [s.length, ...Buffer.from(s)];
// Imports env.missing and exports _start and its memory.
const needsAnImport = Buffer.from([...wasmHeader,
    ...section(1, [1, 0x60, 0, 0]),
    ...section(2, [1, ...text('env'), ...text('missing'), 0x00, 0]),
    ...section(3, [1, 0]),
    ...section(5, [1, 0, 1]),
    ...section(7, [2, ...text('_start'), 0x00, 1, ...text('memory'), 0x02, 0]),
    ...section(10, [1, 2, 0, 0x0b])]);

describe('a program that cannot run', () => {
    for (const [what, fulfil, reason] of [
        ['is not on the server', { status: 404, body: 'no' }, 'classlist.wasm could not be fetched: the server answered 404'],
        ['is not WebAssembly', { status: 200, contentType: 'application/wasm', body: '<html>' },
            'classlist.wasm is not a WebAssembly program this browser can compile'],
        ['needs what the page lacks', { status: 200, contentType: 'application/wasm', body: needsAnImport },
            'classlist.wasm needs env.missing, which this page does not provide'],
    ]) {
        it(`says why when it ${what}`, async () => {
            const context = await session.browser.newContext({ locale: 'en-US' });
            await context.route('**/classlist.wasm', (route) => route.fulfill(fulfil));
            const page = await context.newPage();
            try {
                await page.goto(`${session.url}classlist/`);
                await waitForStatus(page, 'could not be loaded');
                const status = await page.locator('#status').textContent();
                assert.ok(status.startsWith(`classlist could not be loaded: ${reason}`), status);
                assert.equal(await page.locator('#again').isVisible(), false);
            } finally {
                await context.close();
            }
        });
    }

    it('tells the student which browser works where nothing can run it', async () => {
        // No JSPI, a host that sends no COOP and COEP, and no service worker
        // to make up for them.
        const context = await session.browser.newContext({ serviceWorkers: 'block', locale: 'en-US' });
        await takeJspiAway(context);
        await context.route('**/classlist/', async (route) => {
            const response = await route.fetch();
            const headers = { ...response.headers() };
            delete headers['cross-origin-opener-policy'];
            delete headers['cross-origin-embedder-policy'];
            await route.fulfill({ response, headers });
        });
        const page = await context.newPage();
        try {
            await page.goto(`${session.url}classlist/`);
            await waitForStatus(page, 'cannot run');
            assert.equal(await page.locator('#status').textContent(), 'classlist cannot run in this browser here. '
                + 'Programs run on this page in a recent Chrome or Edge; in other browsers, only when the page\'s address '
                + 'starts with https://.');
            assert.equal(await page.locator('#again').isVisible(), false);
        } finally {
            await context.close();
        }
    });
});
