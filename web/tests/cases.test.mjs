// Every program's cases and bad-input table through its page, on the host
// this browser picks (JSPI on the page's own thread): standard output bytes,
// exit status and standard error, collected from the page and judged by the
// suite (tools/suite), as the transcript runner's are.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserAndSite } from './support/browser.mjs';
import { runTable } from './support/page-runs.mjs';
import { programNames } from './support/site.mjs';
import { tables } from './support/suite.mjs';

const session = browserAndSite();

describe('the case tables through the page', { concurrency: 6 }, () => {
    for (const name of programNames()) {
        for (const { table, file } of tables(name)) {
            it(`${name} ${table}`, async () => {
                const { failures, ran } = await runTable(session.browser, session.url, name, file);
                assert.ok(ran > 0, 'no case of the table runs in the wasm build');
                if (failures.length)
                    assert.fail(`${failures.length} of ${ran} runs failed:\n${failures.join('\n')}`);
            });
        }
    }
});
