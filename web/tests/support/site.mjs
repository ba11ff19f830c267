// The site under test: where things are, the programs it holds (the
// course's list, Programas/programs.json), and the site served on a port of
// its own.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from '../../serve.mjs';

export const web = path.resolve(fileURLToPath(import.meta.url), '../../..');
export const root = path.dirname(web);
export const siteDir = path.resolve(process.env.SITE_DIR ?? path.join(root, 'build/wasm/site'));
// Screenshots and other things a person may want to look at after a run.
export const artifacts = path.join(root, 'build/wasm/browser-artifacts');

// The programs in the order of the course: { name, group, title, does,
// technique, resumo } each.
export function programs() {
    return JSON.parse(fs.readFileSync(path.join(root, 'Programas/programs.json'), 'utf8'));
}

export function programNames() {
    return programs().map((program) => program.name);
}

export function temporaryFolder(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The site on a free port of 127.0.0.1; resolves with its address.
export async function serveSite(dir = siteDir) {
    const server = createServer(dir);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }),
    };
}

