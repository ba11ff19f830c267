// A run the student can stop: a long computation leaves the page free,
// Ctrl-C in the terminal stops it at once, as at a console, and a fresh run
// follows; Ctrl-C with text selected still copies it. On both hosts.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserAndSite, openPage } from './support/browser.mjs';
import { copyRow, statusText, waitForPrompt, waitForScreen, waitForStatus } from './support/screen.mjs';

const session = browserAndSite();
const PROMPT = 'Informe dois numeros inteiros:';

for (const withoutJspi of [false, true]) {
    const host = withoutJspi ? 'atomics' : 'jspi';
    describe(`stopping a run (${host} host)`, () => {
        it('a trial of seconds leaves the page free; Ctrl-C stops it at once and Enter runs the program afresh', async () => {
            const { page, context, errors } = await openPage(session.browser, `${session.url}commonmeasure/`, { withoutJspi });
            try {
                await waitForPrompt(page, PROMPT);
                assert.equal(await page.getAttribute('main', 'data-host'), host);
                await page.keyboard.type('2147483646 2147483647');
                await page.keyboard.press('Enter');
                await page.waitForTimeout(300);
                // The page answers at once while the program computes.
                const delay = await page.evaluate(() => new Promise((resolve) => {
                    const asked = performance.now();
                    setTimeout(() => resolve(performance.now() - asked));
                }));
                assert.ok(delay < 100, `a timer of the page waited ${delay} ms`);
                assert.equal(await statusText(page), 'commonmeasure is running.');

                await page.keyboard.press('Control+c');
                await waitForStatus(page, 'interrupted');
                assert.equal(await statusText(page), 'commonmeasure was interrupted (Ctrl-C). Press Enter in the terminal, '
                    + 'or Run again, to run it once more.');
                await waitForScreen(page, [PROMPT, '2147483646 2147483647', '^C']);

                await page.keyboard.press('Enter');
                await waitForScreen(page, [PROMPT]);
                await page.keyboard.type('12 18');
                await page.keyboard.press('Enter');
                await waitForStatus(page, 'exit status 0');
                await waitForScreen(page, [PROMPT, '12 18', 'Resultado: 6']);
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });

        it('Ctrl-C with text selected copies it, and the run goes on', async () => {
            const { page, context } = await openPage(session.browser, `${session.url}commonmeasure/`, { withoutJspi });
            try {
                await context.grantPermissions(['clipboard-read', 'clipboard-write']);
                await waitForPrompt(page, PROMPT);
                assert.equal(await copyRow(page, 0), PROMPT);
                assert.equal(await statusText(page), 'commonmeasure is running.');
                await page.keyboard.type('4 6\n');
                await waitForStatus(page, 'exit status 0');
                await waitForScreen(page, [PROMPT, '4 6', 'Resultado: 2']);
            } finally {
                await context.close();
            }
        });
    });
}
