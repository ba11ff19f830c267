// Every page of the site under axe-core: the list of programs, each
// program's page with its terminal and its editor, the console layer's page
// and the page for a name that is no program, in each of the page's
// languages.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { seriousViolations } from './support/axe.mjs';
import { browserAndSite, openPage } from './support/browser.mjs';
import { programNames } from './support/site.mjs';

const session = browserAndSite();

describe('every page under axe-core', { concurrency: 4 }, () => {
    const pages = [['the list of programs', ''], ['console.hpp', 'console/'], ['a name that is no program', 'nosuchprogram/'],
        ...programNames().map((name) => [name, `${name}/`])];
    for (const [locale, [what, address]] of ['en-US', 'pt-BR'].flatMap((locale) => pages.map((one) => [locale, one]))) {
        it(`has no serious or critical violation: ${what} (${locale})`, async () => {
            const { page, context, errors } = await openPage(session.browser, `${session.url}${address}`, { locale });
            try {
                if (programNames().includes(what)) {
                    await page.waitForSelector('#solution[data-ready]');
                    // The other language's notes opened, so that they are checked too.
                    await page.locator('.about summary').click();
                }
                assert.deepEqual(await seriousViolations(page), []);
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });
    }
});
