// Debian's Chromium, headless, and a page of the site in a context of its
// own.

import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

// CHROMIUM names it, or it is found on PATH.
export function chromiumPath() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(folder, name);
            if (fs.existsSync(candidate))
                return candidate;
        }
    }
    throw new Error('no chromium on PATH (tools/install-deps installs it; CHROMIUM=/path/to/chromium names another)');
}

// Headless, and quiet on the network: no update checks, sync or QUIC.
// Playwright gives each launch a fresh profile of its own.
export function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

// A page with a browser context of its own, so that a program computing on
// the main thread of one page holds up no other.
export async function openPage(browser, url, { viewport, forceWorker = false } = {}) {
    const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 900 } });
    // The worker host, as in a browser without JSPI: the page detects the
    // feature, so taking it away is all it takes.
    if (forceWorker)
        await context.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    return { page, context, errors };
}
