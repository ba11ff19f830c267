// The site in the student's language: the browser's preferred one, or the
// one chosen at the switch in every page's header, kept for the whole site.
// A Portuguese browser meets no English sentence of the catalogue on any
// page, through a Run, a Check that passes, one that fails and a compile
// error; the program's own dialogue stays as it is.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import en from '../../tools/judgment/words/en.json' with { type: 'json' };
import ptBR from '../../tools/judgment/words/pt-BR.json' with { type: 'json' };
import { preferredLocale } from '../page/locale.js';
import { browserAndSite, openPage } from './support/browser.mjs';
import { waitForPrompt, waitForStatus } from './support/screen.mjs';
import { root } from './support/site.mjs';

const session = browserAndSite();
const CHECK = path.join(root, 'tests/check');

describe('the language a browser gets', () => {
    it('is the first of its preferred languages the site speaks, else the course\'s Portuguese', () => {
        const cases = [
            [['pt-BR'], 'pt-BR'], [['pt'], 'pt-BR'], [['pt-PT', 'en'], 'pt-BR'], [['PT-br'], 'pt-BR'],
            [['en-US'], 'en'], [['en-GB', 'pt-BR'], 'en'], [['fr-FR', 'en', 'pt'], 'en'], [['de', 'es', 'pt-PT'], 'pt-BR'],
            [['fr-FR', 'de'], 'pt-BR'], [[], 'pt-BR'], [undefined, 'pt-BR'],
        ];
        for (const [languages, locale] of cases)
            assert.equal(preferredLocale(languages), locale, JSON.stringify(languages));
    });
});

// Each English entry of the catalogue that Portuguese says otherwise, as a
// pattern whose placeholders match anything: one with two words in a row
// is looked for within each line of the page's text, a shorter one (a
// button's name) as a whole text.
function englishPatterns() {
    const texts = (entry) => (typeof entry === 'object' ? [entry.one, entry.other] : [entry]);
    const patterns = [];
    for (const [key, entry] of Object.entries(en)) {
        if (JSON.stringify(entry) === JSON.stringify(ptBR[key]))
            continue;
        for (const text of texts(entry)) {
            const literal = text.replace(/\{[A-Za-z_]\w*\}/g, ' ');
            if (!/[A-Za-z]{2}/.test(literal))
                continue;
            // A parameter's words start with other than a blank, or are none.
            const body = text.trim().split(/\{[A-Za-z_]\w*\}/).map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
                .join('(?:\\S.*?)?');
            patterns.push({ key, source: /[A-Za-z]{2,}[,;:]? [A-Za-z]{2,}/.test(literal) ? body : `^${body}$` });
        }
    }
    return patterns;
}
const PATTERNS = englishPatterns();

// What a person reads on the page, as lines: its title, its text nodes and
// its elements' accessible names, less the program's dialogue in the
// terminal, the sources, the compiler's own lines in the report and the
// notes of the other language behind their closed summary.
function pageTexts() {
    const skipped = (node) => node.parentElement?.closest('#terminal, .source pre, #editor, script, style, details.notes:not([open])');
    const texts = [document.title];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!skipped(node) && node.textContent.trim() && !node.parentElement.closest('[hidden]'))
            texts.push(node.parentElement.closest('#report') ? node.textContent.split('\n')
                .filter((line) => !/^\s*(?:main\.c(?:pp)?:\d+:\d+: (?:error|warning|note)|\d+ \||\s*\|)/.test(line)).join('\n')
                : node.textContent);
    }
    for (const element of document.querySelectorAll('[aria-label]'))
        texts.push(element.getAttribute('aria-label'));
    return texts.flatMap((text) => text.split('\n')).map((line) => line.trim()).filter(Boolean);
}

async function englishOn(page) {
    const lines = await page.evaluate(pageTexts);
    return lines.flatMap((line) => PATTERNS.filter(({ source }) => new RegExp(source).test(line))
        .map(({ key }) => `${key}: ${line}`));
}

// The editor's text replaced by `source`, as a person pastes it, in a
// Portuguese page.
async function write(page, source) {
    await page.waitForSelector('#solution[data-ready]');
    await page.getByRole('textbox', { name: 'Sua solução' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(source);
}

async function press(page, button, done) {
    await page.getByRole('button', { name: button, exact: true }).click();
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
        done.source, { timeout: 120000 });
}

const reportLines = async (page) => (await page.locator('#report').textContent()).trimEnd().split('\n');

describe('a Portuguese browser', () => {
    it('meets no English sentence of the catalogue on the list, console.hpp\'s page and an unknown name\'s', async () => {
        const { page, context, errors } = await openPage(session.browser, session.url, { locale: 'pt-BR' });
        try {
            for (const address of ['', 'console/', 'nosuchprogram/']) {
                await page.goto(`${session.url}${address}`);
                await page.waitForSelector('html[data-page-language="pt-BR"]');
                assert.equal(await page.getAttribute('html', 'lang'), 'pt-BR');
                assert.deepEqual(await englishOn(page), [], address);
            }
            assert.equal(await page.locator('#what').textContent(), 'Não há programa chamado \u201cnosuchprogram\u201d.');
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it('reads a program\'s page, its Run, its Checks and a compile error in Portuguese, the dialogue as it is', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}classlist/`, { locale: 'pt-BR' });
        try {
            await waitForPrompt(page, 'Informe o numero de alunos: ');
            assert.equal(await page.getAttribute('#terminal', 'lang'), 'pt');
            assert.equal(await page.title(), fs.readFileSync(path.join(root, 'Programas/classlist/LEIAME.md'), 'utf8')
                .match(/^# (.+)$/m)[1]);
            await page.waitForSelector('#solution[data-ready]');
            assert.deepEqual(await englishOn(page), [], 'as it opens');
            await page.keyboard.type('0\n');
            await waitForStatus(page, 'código de saída');

            await write(page, fs.readFileSync(path.join(CHECK, 'solutions/classlist.c'), 'utf8'));
            await press(page, 'Rodar', /está rodando/);
            await waitForPrompt(page, 'Informe o numero de alunos: ');
            assert.equal(await page.locator('#running').textContent(), 'a sua solução');
            assert.deepEqual(await englishOn(page), [], 'a Run');

            const cases = await (await fetch(`${session.url}classlist/exercise.json`)).json();
            await press(page, 'Verificar', /^Verificado/);
            assert.equal(await page.locator('#status').textContent(), `Verificado: ${cases.length} passaram, 0 falharam.`);
            assert.match((await reportLines(page))[0], /^check: classlist, sua solução: compilado como C com clang para WebAssembly/);
            assert.deepEqual(await englishOn(page), [], 'a Check that passes');

            await write(page, fs.readFileSync(path.join(CHECK, 'mistakes/classlist_name_read_without_blank.c'), 'utf8'));
            await press(page, 'Verificar', /^Verificado/);
            assert.ok((await reportLines(page)).some((line) => line.startsWith('FALHOU ')), (await reportLines(page)).join('\n'));
            assert.deepEqual(await englishOn(page), [], 'a Check that fails');

            await write(page, '#include <stdio.h>\nint main(void)\n{\n    printf("x")\n    return 0;\n}\n');
            await press(page, 'Verificar', /não compila/);
            assert.deepEqual(await englishOn(page), [], 'a compile error');
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

// The words that tell a page's language, on every kind of page.
const PAGES = [
    { address: '', 'pt-BR': ['Os exemplos resolvidos do curso', '.lead'], en: ['The worked examples of the course', '.lead'] },
    { address: 'timesplit/', 'pt-BR': ['Rodar timesplit: o exemplo', 'h2'], en: ['Run timesplit: the example', 'h2'] },
    { address: 'console/', 'pt-BR': ['Código-fonte: console.hpp', 'h2'], en: ['Source: console.hpp', 'h2'] },
    { address: 'nosuchprogram/', 'pt-BR': ['Programa não encontrado', 'h1'], en: ['No such program', 'h1'] },
];

async function speaks(page, locale) {
    await page.waitForSelector(`html[data-page-language="${locale}"]`);
    assert.equal(await page.getAttribute('html', 'lang'), locale);
    assert.equal(await page.locator('#page-language').inputValue(), locale);
    const [words, where] = PAGES.find(({ address }) => new URL(page.url()).pathname === `/${address}`)[locale];
    const shown = await page.locator(where).first().textContent();
    assert.ok(shown.startsWith(words), `${page.url()} in ${locale}: ${shown}`);
}

describe('the switch of the page\'s language', () => {
    it('turns a Portuguese browser\'s site to English, kept across a reload and on every page, and back', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}timesplit/`, { locale: 'pt-BR' });
        const other = await context.newPage();
        try {
            await other.goto(session.url);
            await speaks(page, 'pt-BR');
            await page.getByLabel('Ler a página em').selectOption('en');
            await speaks(page, 'en');
            assert.equal(await page.locator('#status').textContent(), 'timesplit is running.');
            // The tab open beside it follows at once.
            await speaks(other, 'en');
            await page.reload();
            await speaks(page, 'en');
            for (const { address } of PAGES) {
                await page.goto(`${session.url}${address}`);
                await speaks(page, 'en');
            }
            assert.equal(await page.locator('#what').textContent(), 'There is no program named \u201cnosuchprogram\u201d.');
            await page.goto(`${session.url}timesplit/`);
            await page.waitForSelector('#solution[data-ready]');
            assert.deepEqual(await page.locator('.about div.notes').getAttribute('lang'), 'en');
            await page.getByLabel('Read the page in').selectOption('pt-BR');
            await speaks(page, 'pt-BR');
            assert.deepEqual(await page.locator('.about div.notes').getAttribute('lang'), 'pt-BR');
            assert.equal(await page.getByRole('textbox', { name: 'Sua solução' }).count(), 1);
            for (const { address } of PAGES) {
                await page.goto(`${session.url}${address}`);
                await speaks(page, 'pt-BR');
            }
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it('is reached and turned with the keyboard alone, just before the terminal', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}timesplit/`, { locale: 'pt-BR' });
        try {
            await waitForPrompt(page, 'Informe os segundos: ');
            await page.keyboard.press('Shift+Tab');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'page-language');
            await page.keyboard.press('ArrowDown');
            await speaks(page, 'en');
            await page.keyboard.press('ArrowUp');
            await speaks(page, 'pt-BR');
        } finally {
            await context.close();
        }
    });
});
