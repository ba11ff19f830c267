// The site on a static host that sends no special headers, under a path of
// a course's site: python3 -m http.server, serving a parent folder with the
// site copied to curso/play/. Without JSPI the page needs cross-origin
// isolation, which the site's service worker then gives it, after one
// reload; with JSPI it runs at once.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, takeJspiAway } from './support/browser.mjs';
import { waitForLine, waitForPrompt, waitForStatus } from './support/screen.mjs';
import { siteDir, temporaryFolder } from './support/site.mjs';

const folder = temporaryFolder('static-host-');
let server;
let url;
let browser;

before(async () => {
    fs.cpSync(siteDir, path.join(folder, 'curso', 'play'), { recursive: true });
    server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
    const port = await new Promise((resolve, reject) => {
        let output = '';
        server.stdout.on('data', (chunk) => {
            output += chunk;
            const found = /port (\d+)/.exec(output);
            if (found)
                resolve(found[1]);
        });
        server.on('exit', (code) => reject(new Error(`http.server ended with status ${code}`)));
    });
    url = `http://127.0.0.1:${port}/curso/play/`;
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    server?.kill();
    fs.rmSync(folder, { recursive: true, force: true });
});

describe('the site on a plain static host, under /curso/play/', () => {
    for (const withoutJspi of [false, true]) {
        it(withoutJspi ? 'runs a program without JSPI: isolated by the site\'s service worker, after one reload'
            : 'runs a program with JSPI at once, with no service worker', async () => {
            const context = await browser.newContext({ locale: 'en-US' });
            if (withoutJspi)
                await takeJspiAway(context);
            const page = await context.newPage();
            const errors = [];
            page.on('pageerror', (error) => errors.push(error.message));
            let loads = 0;
            page.on('load', () => { loads += 1; });
            try {
                const response = await page.goto(`${url}classlist/`);
                assert.equal(response.headers()['cross-origin-embedder-policy'], undefined, 'the host sends no COEP');
                await waitForPrompt(page, 'Informe o numero de alunos: ');
                assert.equal(await page.getAttribute('main', 'data-host'), withoutJspi ? 'atomics' : 'jspi');
                assert.equal(await page.evaluate(() => crossOriginIsolated), withoutJspi);
                assert.equal(loads, withoutJspi ? 2 : 1);
                await page.keyboard.type('1\n7\nAna\n9.5\n');
                await waitForStatus(page, 'exit status 0');
                await waitForLine(page, '   Nome: Ana');

                // Another program's page is isolated from the first load on.
                await page.goto(`${url}addproduct/`);
                await waitForPrompt(page, 'Informe dois numeros positivos:');
                assert.equal(await page.evaluate(() => crossOriginIsolated), withoutJspi);
                assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), withoutJspi);
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });
    }
});
