// Debian's Chromium, headless, and a page of the site in a context of its
// own.

import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { serveSite } from './site.mjs';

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
const ARGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];

// Playwright gives each launch a fresh profile of its own.
export function launchBrowser() {
    return chromium.launch({ executablePath: chromiumPath(), headless: true, args: ARGS });
}

// A browser whose profile is kept in `folder`, as a person's is from one
// visit to the next: a context of its own.
export function launchProfile(folder) {
    return chromium.launchPersistentContext(folder, { executablePath: chromiumPath(), headless: true, args: ARGS });
}

// The browser and the served site that a test file's tests share: started
// before the first and closed after the last. `session.url` is the site's.
export function browserAndSite() {
    const session = {};
    before(async () => {
        session.browser = await launchBrowser();
        session.site = await serveSite();
        session.url = session.site.url;
    });
    after(async () => {
        await session.browser?.close();
        await session.site?.close();
    });
    return session;
}

// As in a browser without JSPI, which then runs programs on the Atomics
// host: the page detects the feature, so taking it away is all it takes.
export function takeJspiAway(context) {
    return context.addInitScript(() => { delete WebAssembly.Suspending; delete WebAssembly.promising; });
}

// A page with a browser context of its own, whose browser prefers
// `locale` (navigator.languages): English unless told, the words most
// tests assert.
export async function openPage(browser, url, { viewport, withoutJspi = false, locale = 'en-US' } = {}) {
    const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 900 }, locale });
    if (withoutJspi)
        await takeJspiAway(context);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    return { page, context, errors };
}
