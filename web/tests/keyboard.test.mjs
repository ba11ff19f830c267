// A person at the page: the keyboard alone, key by key, reading the screen.

import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { browserAndSite, openPage } from './support/browser.mjs';
import { copyRow, screenLines, statusText, waitForLine, waitForPrompt, waitForScreen, waitForStatus } from './support/screen.mjs';
import { root } from './support/site.mjs';
import { readCases } from './support/suite.mjs';

// What the screen holds after classlist's clear: what its sample case
// expects after its last answer (the first test types the same answers),
// each line as the terminal shows it, without the blanks that end it.
function listAfterClear() {
    const sample = readCases(path.join(root, 'Programas/classlist/cases.txt')).find(({ name }) => name === 'sample');
    const [, shown] = sample.steps.at(-1);
    return shown.replace(/\n$/, '').split('\n').map((line) => line.trimEnd());
}
const LIST = listAfterClear();

const session = browserAndSite();

async function type(page, text) {
    await page.keyboard.type(text);
}

for (const withoutJspi of [false, true]) {
    const host = withoutJspi ? 'atomics' : 'jspi';
    describe(`classlist typed at its terminal (${host} host)`, () => {
        it('clears the screen for the list; Backspace edits a line; one line answers two reads', async () => {
            const { page, context, errors } = await openPage(session.browser, `${session.url}classlist/`, { withoutJspi });
            try {
                // The terminal has the focus as the page opens.
                await waitForPrompt(page, 'Informe o numero de alunos: ');
                assert.equal(await page.getAttribute('main', 'data-host'), host);
                assert.ok(await page.evaluate(() => document.activeElement.closest('.xterm') !== null));
                await type(page, '2');
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Matricula: ');
                await type(page, '101');
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Nome: ');
                await type(page, 'Ana Maria Souzq');
                await page.keyboard.press('Backspace');
                await type(page, 'a');
                await waitForPrompt(page, 'Nome: Ana Maria Souza');
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Coeficiente: ');
                await type(page, '8.5');
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Matricula: ');
                // The number and the name on one line: the name's read
                // takes what the number left, without waiting.
                await type(page, '102 Bruno Lima');
                await page.keyboard.press('Enter');
                await waitForPrompt(page, 'Coeficiente: ');
                await type(page, '7.25');
                await page.keyboard.press('Enter');
                await waitForStatus(page, 'exit status');
                await waitForScreen(page, LIST);
                assert.match(await statusText(page), /^classlist ended with exit status 0\./);
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });

        it('Ctrl-D ends the input; Enter, or the button, runs the program again', async () => {
            const { page, context } = await openPage(session.browser, `${session.url}classlist/`, { withoutJspi });
            try {
                await waitForPrompt(page, 'Informe o numero de alunos: ');
                await page.keyboard.press('Control+d');
                await waitForStatus(page, 'exit status 1');
                // The error follows the prompt, on its line (wrapped where
                // the terminal is narrow).
                await waitForPrompt(page, 'inteiro');
                assert.equal((await screenLines(page)).join(''),
                    'Informe o numero de alunos: classlist: fim da entrada; esperado um numero inteiro');
                assert.match(await statusText(page), /^classlist ended with exit status 1\. Press Enter/);

                // Another key does nothing; Enter starts a fresh run.
                await type(page, 'x');
                await page.keyboard.press('Enter');
                assert.deepEqual(await waitForPrompt(page, 'Informe o numero de alunos: '), ['Informe o numero de alunos:']);
                assert.equal(await statusText(page), 'classlist is running.');

                // The button restarts even a run that waits, and gives the
                // terminal the focus back.
                await type(page, '3');
                await page.getByRole('button', { name: 'Run again' }).click();
                assert.deepEqual(await waitForPrompt(page, 'Informe o numero de alunos: '), ['Informe o numero de alunos:']);
                await type(page, '0');
                await page.keyboard.press('Enter');
                await waitForStatus(page, 'exit status 0');
                await waitForScreen(page, [LIST[0], LIST[1]]);
            } finally {
                await context.close();
            }
        });
    });
}

describe('text that comes without keys', () => {
    it('reaches the program whole: inserted (dictation, an on-screen keyboard) and from an input method', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}classlist/`);
        try {
            await waitForPrompt(page, 'Informe o numero de alunos: ');
            await type(page, '1\n7\n');
            await waitForPrompt(page, 'Nome: ');
            // A word inserted whole, with no key event: what dictation and
            // on-screen keyboards send.
            await page.keyboard.insertText('João');
            await type(page, ' da ');
            // An input method composing a word, then committing it.
            const cdp = await context.newCDPSession(page);
            for (const text of ['A', 'Aç', 'Açã', 'Ação'])
                await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
            await cdp.send('Input.insertText', { text: 'Ação' });
            await waitForPrompt(page, 'Nome: João da Ação');
            await type(page, '\n9.5\n');
            await waitForStatus(page, 'exit status 0');
            await waitForLine(page, '   Nome: João da Ação');
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

// The editor's name and a run's end, in each of the page's languages.
const LANGUAGES = [
    { locale: 'en-US', editor: 'Your solution', ended: 'exit status 0' },
    { locale: 'pt-BR', editor: 'Sua solução', ended: 'código de saída 0' },
];

describe('the page with the keyboard alone', () => {
    for (const { locale, editor, ended } of LANGUAGES) {
        it(`Tab leaves the terminal for Run again, the language, the editor (Escape, then Tab, leaves it), Run, Check and the source, one stop each (${locale})`, async () => {
            const { page, context } = await openPage(session.browser, `${session.url}addproduct/`, { locale });
            try {
                await waitForPrompt(page, 'Informe dois numeros positivos:');
                await page.waitForSelector('#solution[data-ready]');
                await type(page, '7 6');
                await page.keyboard.press('Enter');
                await waitForStatus(page, ended);
                await waitForScreen(page, ['Informe dois numeros positivos:', '7 6', '7 * 6 = 42.']);

                const focused = () => page.evaluate(() => {
                    const element = document.activeElement;
                    if (element.closest('.source'))
                        return element.tagName === 'A' ? `link ${element.textContent}` : `source ${element.tagName}`;
                    return element.id || element.getAttribute('aria-label') || element.tagName;
                });
                const stops = [];
                for (const key of ['Tab', 'Tab', 'Tab', 'Escape+Tab', 'Tab', 'Tab', 'Tab', 'Tab']) {
                    for (const press of key.split('+'))
                        await page.keyboard.press(press);
                    stops.push(await focused());
                }
                // The source is one stop: the Tab after it goes on to the About.
                assert.deepEqual(stops.slice(0, 7), ['again', 'language', editor, 'run-solution', 'check-solution',
                    'link console.hpp', 'source PRE']);
                assert.ok(!stops[7].startsWith('source'), stops[7]);
                for (const key of ['Shift+Tab', 'Shift+Tab'])
                    await page.keyboard.press(key);
                // Back the same way: in the editor, Shift+Tab takes the indent away.
                for (const key of ['Shift+Tab', 'Shift+Tab', 'Shift+Tab'])
                    await page.keyboard.press(key);
                assert.equal(await focused(), editor);
                await page.keyboard.press('Escape');
                await page.keyboard.press('Shift+Tab');
                assert.equal(await focused(), 'language');
                await page.keyboard.press('Shift+Tab');
                assert.equal(await focused(), 'again');
                await page.keyboard.press('Enter');
                assert.deepEqual(await waitForPrompt(page, 'Informe dois numeros positivos:'), ['Informe dois numeros positivos:']);
                // The focus is back in the terminal: typing goes on there.
                await type(page, '2 3');
                await page.keyboard.press('Enter');
                await waitForStatus(page, ended);
                await waitForPrompt(page, '2 3\n2 * 3 = 6.');
            } finally {
                await context.close();
            }
        });
    }

    it('arrows move nothing into the input; Ctrl-D after text hands it over; a paste is typed', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}addproduct/`);
        try {
            await context.grantPermissions(['clipboard-read', 'clipboard-write']);
            await waitForPrompt(page, 'Informe dois numeros positivos:');
            await type(page, '7 6');
            for (const key of ['ArrowLeft', 'ArrowUp', 'Home', 'F1'])
                await page.keyboard.press(key);
            await page.keyboard.press('Enter');
            await waitForScreen(page, ['Informe dois numeros positivos:', '7 6', '7 * 6 = 42.']);

            // "2 3" without its line break: the second number could still
            // go on, so the program waits, until the input ends.
            await page.keyboard.press('Enter');
            await waitForPrompt(page, 'Informe dois numeros positivos:');
            await type(page, '2 3');
            await page.keyboard.press('Control+d');
            await page.waitForTimeout(300);
            assert.equal(await statusText(page), 'addproduct is running.');
            await page.keyboard.press('Control+d');
            await waitForScreen(page, ['Informe dois numeros positivos:', '2 32 * 3 = 6.']);

            await page.keyboard.press('Enter');
            await waitForPrompt(page, 'Informe dois numeros positivos:');
            await page.evaluate(() => navigator.clipboard.writeText('4 5\n'));
            await page.keyboard.press('Control+v');
            await waitForScreen(page, ['Informe dois numeros positivos:', '4 5', '4 * 5 = 20.']);
        } finally {
            await context.close();
        }
    });

    it('text selected in the terminal is copied with Ctrl+C', async () => {
        const { page, context } = await openPage(session.browser, `${session.url}addproduct/`);
        try {
            await context.grantPermissions(['clipboard-read', 'clipboard-write']);
            await waitForPrompt(page, 'Informe dois numeros positivos:');
            await type(page, '7 6');
            await page.keyboard.press('Enter');
            await waitForStatus(page, 'exit status 0');
            await waitForPrompt(page, '7 * 6 = 42.');
            // Drag across the result line, as with a mouse.
            assert.equal(await copyRow(page, 2), '7 * 6 = 42.');
            // Copying is not typing: the run that ended stays ended.
            assert.match(await statusText(page), /exit status 0/);
        } finally {
            await context.close();
        }
    });
});
