// The local server of ./run web: its address on standard output, the
// headers a page needs, and nothing served from outside the site folder.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { temporaryFolder, web } from './support/site.mjs';

// A small site beside a secret it must never serve, and a link out to it.
const folder = temporaryFolder('serve-test-');
const site = path.join(folder, 'site');
fs.mkdirSync(path.join(site, 'classlist'), { recursive: true });
fs.writeFileSync(path.join(site, 'index.html'), '<h1>index</h1>');
fs.writeFileSync(path.join(site, '404.html'), '<h1>No such program</h1>');
fs.writeFileSync(path.join(site, 'classlist', 'index.html'), '<h1>classlist</h1>');
fs.writeFileSync(path.join(site, 'classlist', 'classlist.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
fs.writeFileSync(path.join(site, 'host.js'), 'export {};');
fs.writeFileSync(path.join(folder, 'secret.txt'), 'secret');
fs.symlinkSync(path.join(folder, 'secret.txt'), path.join(site, 'link.txt'));

function startServer(environment = {}) {
    const child = spawn(process.execPath, [path.join(web, 'serve.mjs'), site], {
        env: { ...process.env, PORT: '0', ...environment },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    const firstLine = new Promise((resolve, reject) => {
        let output = '';
        child.stdout.on('data', (chunk) => {
            output += chunk;
            if (output.includes('\n'))
                resolve(output.split('\n')[0]);
        });
        let errors = '';
        child.stderr.on('data', (chunk) => { errors += chunk; });
        child.on('exit', (code) => reject(new Error(`the server ended with status ${code}: ${errors}`)));
    });
    return { child, firstLine };
}

// A request with the path sent exactly as given, as a hostile client may.
function get(address, requestPath, { method = 'GET', headers = {} } = {}) {
    const { hostname, port } = new URL(address);
    return new Promise((resolve, reject) => {
        const request = http.request({ hostname, port, path: requestPath, method, headers }, (response) => {
            const chunks = [];
            response.on('data', (chunk) => chunks.push(chunk));
            response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
        });
        request.on('error', reject);
        request.end();
    });
}

describe('serve.mjs', () => {
    let server;
    let address;
    before(async () => {
        server = startServer();
        address = await server.firstLine;
    });
    after(() => server.child.kill());

    it('prints its address on 127.0.0.1 as the first line of standard output', () => {
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    });

    it('serves each file with its type and the cross-origin isolation headers', async () => {
        for (const [file, type] of [['/', 'text/html; charset=utf-8'], ['/classlist/', 'text/html; charset=utf-8'],
            ['/classlist/classlist.wasm', 'application/wasm'], ['/host.js', 'text/javascript; charset=utf-8']]) {
            const response = await get(address, file);
            assert.equal(response.status, 200, file);
            assert.equal(response.headers['content-type'], type, file);
            assert.equal(response.headers['cross-origin-opener-policy'], 'same-origin', file);
            assert.equal(response.headers['cross-origin-embedder-policy'], 'require-corp', file);
        }
        const wasm = await get(address, '/classlist/classlist.wasm');
        assert.deepEqual([...wasm.body], [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);
    });

    it('sends gzip only to a client that asks for it', async () => {
        const plain = await get(address, '/host.js');
        const zipped = await get(address, '/host.js', { headers: { 'Accept-Encoding': 'gzip, br' } });
        assert.equal(plain.headers['content-encoding'], undefined);
        assert.equal(plain.body.toString(), 'export {};');
        assert.equal(zipped.headers['content-encoding'], 'gzip');
        assert.equal((await import('node:zlib')).gunzipSync(zipped.body).toString(), 'export {};');
    });

    it('sends a folder without its final slash to the address with it, on this host', async () => {
        for (const [asked, location] of [['/classlist?x=1', '/classlist/?x=1'], ['//classlist', '/classlist/'],
            ['/./classlist', '/classlist/']]) {
            const response = await get(address, asked);
            assert.equal(response.status, 301, asked);
            assert.equal(response.headers.location, location, asked);
        }
    });

    it('answers a name that is no page with the site\'s 404 page', async () => {
        const response = await get(address, '/nosuchprogram/');
        assert.equal(response.status, 404);
        assert.match(response.body.toString(), /No such program/);
    });

    it('serves nothing from outside the site folder, whatever the path', async () => {
        for (const attempt of ['/../secret.txt', '/../../../../etc/passwd', '/%2e%2e/secret.txt', '/..%2fsecret.txt',
            '/classlist/%2e%2e/%2e%2e/secret.txt', '/..%5csecret.txt', '/link.txt', '/host.js%00.html', '/%E0%A4%A',
            '//etc/passwd']) {
            const response = await get(address, attempt);
            assert.equal(response.status, 404, attempt);
            assert.doesNotMatch(response.body.toString(), /secret|root:/, attempt);
        }
    });

    it('answers only GET and HEAD', async () => {
        const head = await get(address, '/host.js', { method: 'HEAD' });
        assert.equal(head.status, 200);
        assert.equal(head.body.length, 0);
        const post = await get(address, '/host.js', { method: 'POST' });
        assert.equal(post.status, 405);
    });
});

after(() => fs.rmSync(folder, { recursive: true, force: true }));

describe('serve.mjs settings', () => {
    it('serves until interrupted, then ends at once', async () => {
        const { child, firstLine } = startServer();
        const address = await firstLine;
        await get(address, '/');
        const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
        const started = Date.now();
        child.kill('SIGINT');
        assert.deepEqual(await ended, { code: 0, signal: null });
        assert.ok(Date.now() - started < 2000);
    });

    it('refuses a PORT that is not a port number', async () => {
        const { firstLine } = startServer({ PORT: '80; rm -rf /' });
        await assert.rejects(firstLine, /status 2: serve: PORT must be a port number/);
    });

    it('says so when its port is taken', async () => {
        const taken = http.createServer();
        await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
        try {
            const { firstLine } = startServer({ PORT: String(taken.address().port) });
            await assert.rejects(firstLine, /status 1: serve: port \d+ is in use/);
        } finally {
            taken.close();
        }
    });
});
