// The local server of ./run web: its address on standard output, the
// headers a page needs, nothing served from outside the site folder, and a
// site that changes or is built again while it serves.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { root, temporaryFolder, web } from './support/site.mjs';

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

function startServer(environment = {}, dir = site) {
    const child = spawn(process.execPath, [path.join(web, 'serve.mjs'), dir], {
        env: { ...process.env, PORT: '0', ...environment },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    // The first two lines, or what came of them within 5 s.
    const lines = new Promise((resolve) => {
        const settle = () => resolve(output.split('\n'));
        child.stdout.on('data', (chunk) => {
            output += chunk;
            if (output.split('\n').length > 2)
                settle();
        });
        child.on('exit', settle);
        setTimeout(settle, 5000).unref();
    });
    const firstLine = new Promise((resolve, reject) => {
        child.stdout.on('data', () => {
            if (output.includes('\n'))
                resolve(output.split('\n')[0]);
        });
        let errors = '';
        child.stderr.on('data', (chunk) => { errors += chunk; });
        child.on('exit', (code) => reject(new Error(`the server ended with status ${code}: ${errors}`)));
    });
    return { child, firstLine, lines };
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

    it('prints its address on 127.0.0.1 as the first line of standard output, then how to stop it', async () => {
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
        assert.equal((await server.lines)[1], 'Ctrl-C stops the server.');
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
        assert.equal(zlib.gunzipSync(zipped.body).toString(), 'export {};');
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
    it('./run web: the address, then how to stop it, are all its standard output; Ctrl-C stops it', async () => {
        const child = spawn(path.join(root, 'run'), ['web'], {
            env: { ...process.env, PORT: '0' },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let output = '';
        child.stdout.on('data', (chunk) => { output += chunk; });
        const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
        const deadline = Date.now() + 120000;
        while (output.split('\n').length < 3 && Date.now() < deadline && child.exitCode === null)
            await new Promise((resolve) => setTimeout(resolve, 50));
        const [address] = output.split('\n');
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/, output);
        assert.equal((await get(address, '/classlist/')).status, 200);
        child.kill('SIGINT');
        assert.deepEqual(await ended, { code: 0, signal: null });
        assert.equal(output, `${address}\nCtrl-C stops the server.\n`);
    });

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
            await assert.rejects(firstLine, /status 1: serve: port \d+ is in use \(PORT=N chooses another\)/);
        } finally {
            taken.close();
        }
    });
});

describe('serve.mjs while the site changes', () => {
    let folder;
    let server;
    let address;
    before(async () => {
        folder = temporaryFolder('serve-change-');
        fs.mkdirSync(path.join(folder, 'site', 'assets'), { recursive: true });
        fs.writeFileSync(path.join(folder, 'site', 'index.html'), '<h1>index</h1>');
        fs.writeFileSync(path.join(folder, 'site', '404.html'), '<h1>No such program</h1>');
        fs.writeFileSync(path.join(folder, 'site', 'assets', 'host.js'), 'export const a = 1;');
        server = startServer({}, path.join(folder, 'site'));
        address = await server.firstLine;
    });
    after(() => {
        server.child.kill();
        fs.rmSync(folder, { recursive: true, force: true });
    });

    it('serves a file changed in place anew, gzipped or not, even with its size and time kept', async () => {
        const file = path.join(folder, 'site', 'assets', 'host.js');
        // A time in whole seconds, which every file system keeps exactly.
        const time = Math.floor(Date.now() / 1000) - 60;
        fs.utimesSync(file, time, time);
        const gzip = { headers: { 'Accept-Encoding': 'gzip' } };
        assert.equal(zlib.gunzipSync((await get(address, '/assets/host.js', gzip)).body).toString(), 'export const a = 1;');
        fs.writeFileSync(file, 'export const a = 2;');
        fs.utimesSync(file, time, time);
        assert.equal(zlib.gunzipSync((await get(address, '/assets/host.js', gzip)).body).toString(), 'export const a = 2;');
        assert.equal((await get(address, '/assets/host.js')).body.toString(), 'export const a = 2;');
    });

    it('answers a repeat visit with 304 while the bytes are the same, and with the new bytes once they change', async () => {
        const file = path.join(folder, 'site', 'assets', 'host.js');
        for (const encoding of [{}, { 'Accept-Encoding': 'gzip' }]) {
            fs.writeFileSync(file, 'export const b = 1;');
            const first = await get(address, '/assets/host.js', { headers: encoding });
            assert.equal(first.status, 200);
            assert.ok(first.headers.etag);
            const again = await get(address, '/assets/host.js', { headers: { ...encoding, 'If-None-Match': first.headers.etag } });
            assert.equal(again.status, 304);
            assert.equal(again.body.length, 0);
            assert.equal(again.headers.etag, first.headers.etag);
            assert.equal(again.headers['cross-origin-embedder-policy'], 'require-corp');
            fs.writeFileSync(file, 'export const b = 2;');
            const changed = await get(address, '/assets/host.js', { headers: { ...encoding, 'If-None-Match': first.headers.etag } });
            assert.equal(changed.status, 200);
            assert.notEqual(changed.headers.etag, first.headers.etag);
        }
        const plain = await get(address, '/assets/host.js');
        const zipped = await get(address, '/assets/host.js', { headers: { 'Accept-Encoding': 'gzip' } });
        assert.notEqual(plain.headers.etag, zipped.headers.etag, 'each encoding has a tag of its own');
    });

    it('answers 404 for a file gone and 503 while the site is gone, then serves it again', async () => {
        const siteFolder = path.join(folder, 'site');
        fs.rmSync(path.join(siteFolder, 'assets', 'host.js'));
        assert.equal((await get(address, '/assets/host.js')).status, 404);
        fs.renameSync(siteFolder, `${siteFolder}.away`);
        try {
            for (const asked of ['/', '/assets/host.js', '/nosuchprogram/']) {
                const response = await get(address, asked);
                assert.equal(response.status, 503, asked);
                assert.equal(response.headers['retry-after'], '1', asked);
            }
        } finally {
            fs.renameSync(`${siteFolder}.away`, siteFolder);
        }
        assert.equal((await get(address, '/')).body.toString(), '<h1>index</h1>');
    });

    it('goes on serving, old files or new ones, while build-site builds the site again under it', async () => {
        const built = path.join(folder, 'built');
        const build = () => promisify(execFile)(process.execPath, [path.join(web, 'build-site.mjs'), '--out', built]);
        await build();
        const builtServer = startServer({}, built);
        try {
            const builtAddress = await builtServer.firstLine;
            const paths = ['/', '/classlist/', '/classlist/classlist.wasm', '/assets/host.js', '/assets/vendor/xterm.mjs',
                '/nosuchprogram/'];
            const statuses = new Map();
            let building = true;
            const visitor = async (headers) => {
                while (building) {
                    for (const asked of paths) {
                        const { status } = await get(builtAddress, asked, { headers });
                        statuses.set(`${asked} ${status}`, (statuses.get(`${asked} ${status}`) ?? 0) + 1);
                    }
                }
            };
            const visitors = [visitor({}), visitor({ 'Accept-Encoding': 'gzip' }), visitor({}), visitor({ 'Accept-Encoding': 'gzip' })];
            try {
                await build();
                await build();
            } finally {
                building = false;
            }
            await Promise.all(visitors);
            const wrong = [...statuses.keys()].filter((key) => !/^\/nosuchprogram\/ (404|503)$|^\/\S* (200|503)$/.test(key));
            assert.deepEqual(wrong, [], `answers during the rebuilds: ${JSON.stringify([...statuses])}`);
            for (const asked of paths.slice(0, -1)) {
                const response = await get(builtAddress, asked);
                assert.equal(response.status, 200, asked);
            }
            assert.deepEqual((await get(builtAddress, '/classlist/classlist.wasm')).body,
                fs.readFileSync(path.join(root, 'build/wasm/bin/classlist.wasm')));
        } finally {
            builtServer.child.kill();
        }
    });
});
