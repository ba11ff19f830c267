#!/usr/bin/env node
// Serves the built site on this machine only, until interrupted:
//
//   node web/serve.mjs [SITE_DIR]        (default build/wasm/site; PORT=N, default 8000)
//   node web/serve.mjs --check-port      (status 0 if it could listen on PORT now)
//
// The first line of standard output is the address; the next says that
// Ctrl-C stops the server. Every answer is
// cross-origin isolated (COOP and COEP), which the worker host needs, and
// only files inside the site folder are ever read. Each file is read when
// asked for, so a site built again meanwhile is served as it is now: a file
// gone is a 404, the whole site gone (between the two renames of a rebuild)
// a 503, and a page seen before is revalidated by its ETag.

import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
    '.txt': 'text/plain; charset=utf-8',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
};
const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.json', '.txt', '.svg']);

const HEADERS = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'X-Content-Type-Options': 'nosniff',
    'Cache-Control': 'no-cache',
};

// The file a request path names inside root, or null when it names none
// there: a path that climbs out of root (also through a link) or holds NUL.
export function resolveInside(root, requestPath) {
    let decoded;
    try {
        decoded = decodeURIComponent(requestPath);
    } catch {
        return null;
    }
    if (decoded.includes('\0') || decoded.includes('\\'))
        return null;
    const candidate = path.join(root, path.posix.normalize(`/${decoded}`));
    if (candidate !== root && !candidate.startsWith(root + path.sep))
        return null;
    let real;
    try {
        real = fs.realpathSync(candidate);
    } catch {
        return null;
    }
    return real === root || real.startsWith(root + path.sep) ? real : null;
}

// Errors that mean the file is not there (any more).
const MISSING = new Set(['ENOENT', 'ENOTDIR']);
const NOT_FOUND = Symbol('not found');

// An entity tag from the bytes themselves: a file built again with the same
// bytes keeps it, any other change gives another.
const entityTag = (bytes, encoding = '') =>
    `"${crypto.createHash('sha256').update(bytes).digest('base64url').slice(0, 27)}${encoding}"`;

function matches(ifNoneMatch, tag) {
    if (!ifNoneMatch)
        return false;
    const weak = (t) => t.trim().replace(/^W\//, '');
    return ifNoneMatch.split(',').some((t) => t.trim() === '*' || weak(t) === weak(tag));
}

export function createServer(siteDir) {
    const root = fs.realpathSync(siteDir);
    // The gzipped bytes of each file, with the tag of the bytes they were
    // made from: used only while the file still holds those bytes.
    const compressed = new Map();

    function plain(request, response, status, text, extraHeaders = {}) {
        response.writeHead(status, { ...HEADERS, 'Content-Type': 'text/plain; charset=utf-8', ...extraHeaders });
        response.end(request.method === 'HEAD' ? undefined : text);
    }

    function send(request, response, status, file) {
        const extension = path.extname(file);
        let body = fs.readFileSync(file);
        const headers = { ...HEADERS, 'Content-Type': TYPES[extension] ?? 'application/octet-stream' };
        let tag = entityTag(body);
        if (COMPRESSIBLE.has(extension)) {
            headers.Vary = 'Accept-Encoding';
            if (/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
                let cached = compressed.get(file);
                if (cached?.from !== tag) {
                    cached = { from: tag, body: zlib.gzipSync(body, { level: 9 }) };
                    compressed.set(file, cached);
                }
                body = cached.body;
                tag = entityTag(body, '-gzip');
                headers['Content-Encoding'] = 'gzip';
            }
        }
        if (status === 200) {
            headers.ETag = tag;
            if (matches(request.headers['if-none-match'], tag)) {
                delete headers['Content-Type'];
                delete headers['Content-Encoding'];
                response.writeHead(304, headers);
                return response.end();
            }
        }
        headers['Content-Length'] = body.length;
        response.writeHead(status, headers);
        return response.end(request.method === 'HEAD' ? undefined : body);
    }

    // No such file: the site's 404 page, or a 503 while the site itself is
    // not there, as between the two renames of a rebuild.
    function notFound(request, response) {
        if (!fs.existsSync(path.join(root, 'index.html')))
            return plain(request, response, 503, 'The site is being built; try again in a moment.\n', { 'Retry-After': '1' });
        try {
            return send(request, response, 404, path.join(root, '404.html'));
        } catch (error) {
            if (!MISSING.has(error.code))
                throw error;
            return plain(request, response, 404, 'Not found\n');
        }
    }

    // Answers with the file asked for; NOT_FOUND where there is none.
    function answer(request, response) {
        if (request.method !== 'GET' && request.method !== 'HEAD')
            return plain(request, response, 405, 'Only GET and HEAD\n', { Allow: 'GET, HEAD' });
        // Only a path: "//host/..." would otherwise read as another host.
        if (!request.url.startsWith('/'))
            return plain(request, response, 400, 'A path is expected\n');
        const url = new URL(`http://localhost${request.url}`);
        const target = resolveInside(root, url.pathname);
        if (target === null)
            return NOT_FOUND;
        const stat = fs.statSync(target);
        if (stat.isDirectory()) {
            // Relative links on a page need its address to end in "/".
            if (!url.pathname.endsWith('/')) {
                // The folder's own path, so that no "//name" leads elsewhere.
                const folder = path.relative(root, target).split(path.sep).map(encodeURIComponent).join('/');
                response.writeHead(301, { ...HEADERS, Location: `/${folder}/${url.search}` });
                return response.end();
            }
            return send(request, response, 200, path.join(target, 'index.html'));
        }
        if (!stat.isFile())
            return NOT_FOUND;
        return send(request, response, 200, target);
    }

    function fail(request, response, error) {
        process.stderr.write(`serve: ${request.url}: ${error.message}\n`);
        if (response.headersSent)
            response.destroy();
        else
            plain(request, response, 500, 'The server could not read this file\n');
    }

    return http.createServer((request, response) => {
        // A file not found may be one the site is being built again with:
        // gone between finding it and reading it, or not yet in place. Asked
        // once more, it is found in the new site; failing that, the answer
        // is the 404, or the 503, that the site then gives.
        for (let attempt = 0; attempt < 2; attempt++) {
            try {
                if (answer(request, response) !== NOT_FOUND)
                    return;
            } catch (error) {
                if (!MISSING.has(error.code) || response.headersSent)
                    return fail(request, response, error);
            }
        }
        try {
            notFound(request, response);
        } catch (error) {
            fail(request, response, error);
        }
    });
}

// PORT, or the end of the process with what is wrong with it.
function chosenPort() {
    const port = process.env.PORT ?? '8000';
    if (!/^\d+$/.test(port) || Number(port) > 65535) {
        process.stderr.write(`serve: PORT must be a port number, not "${port}"\n`);
        process.exit(2);
    }
    return port;
}

function listenError(port, error) {
    process.stderr.write(error.code === 'EADDRINUSE'
        ? `serve: port ${port} is in use (PORT=N chooses another)\n` : `serve: ${error.message}\n`);
    process.exit(1);
}

// --check-port: whether the server could listen on PORT now, so that ./run
// web says so before it builds the site.
function checkPort() {
    const port = chosenPort();
    const probe = net.createServer();
    probe.on('error', (error) => listenError(port, error));
    probe.listen(Number(port), '127.0.0.1', () => probe.close());
}

function main() {
    if (process.argv[2] === '--check-port')
        return checkPort();
    const here = path.dirname(fileURLToPath(import.meta.url));
    const siteDir = path.resolve(process.argv[2] ?? path.join(here, '..', 'build', 'wasm', 'site'));
    const port = chosenPort();
    if (!fs.existsSync(path.join(siteDir, 'index.html'))) {
        process.stderr.write(`serve: no site in ${siteDir} (node web/build-site.mjs builds it)\n`);
        process.exit(1);
    }
    const server = createServer(siteDir);
    server.on('error', (error) => listenError(port, error));
    server.listen(Number(port), '127.0.0.1', () => {
        process.stdout.write(`http://127.0.0.1:${server.address().port}/\nCtrl-C stops the server.\n`);
    });
    const stop = () => {
        server.close(() => process.exit(0));
        server.closeAllConnections();
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url))
    main();
