#!/usr/bin/env node
// Serves the built site on this machine only, until interrupted:
//
//   node web/serve.mjs [SITE_DIR]        (default build/wasm/site; PORT=N, default 8000)
//
// The first line of standard output is the address. Every answer is
// cross-origin isolated (COOP and COEP), which the worker host needs, and
// only files inside the site folder are ever read.

import fs from 'node:fs';
import http from 'node:http';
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

export function createServer(siteDir) {
    const root = fs.realpathSync(siteDir);
    const compressed = new Map();

    function send(request, response, status, file, extraHeaders = {}) {
        const extension = path.extname(file);
        let body = fs.readFileSync(file);
        const headers = { ...HEADERS, 'Content-Type': TYPES[extension] ?? 'application/octet-stream', ...extraHeaders };
        if (COMPRESSIBLE.has(extension) && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
            const stat = fs.statSync(file);
            const key = `${file}\0${stat.mtimeMs}\0${stat.size}`;
            if (!compressed.has(key))
                compressed.set(key, zlib.gzipSync(body, { level: 9 }));
            body = compressed.get(key);
            headers['Content-Encoding'] = 'gzip';
            headers.Vary = 'Accept-Encoding';
        }
        headers['Content-Length'] = body.length;
        response.writeHead(status, headers);
        response.end(request.method === 'HEAD' ? undefined : body);
    }

    function notFound(request, response) {
        const page = path.join(root, '404.html');
        if (fs.existsSync(page))
            return send(request, response, 404, page);
        response.writeHead(404, { ...HEADERS, 'Content-Type': 'text/plain; charset=utf-8' });
        return response.end(request.method === 'HEAD' ? undefined : 'Not found\n');
    }

    return http.createServer((request, response) => {
        if (request.method !== 'GET' && request.method !== 'HEAD') {
            response.writeHead(405, { ...HEADERS, Allow: 'GET, HEAD', 'Content-Type': 'text/plain; charset=utf-8' });
            return response.end('Only GET and HEAD\n');
        }
        // Only a path: "//host/..." would otherwise read as another host.
        if (!request.url.startsWith('/')) {
            response.writeHead(400, { ...HEADERS, 'Content-Type': 'text/plain; charset=utf-8' });
            return response.end('A path is expected\n');
        }
        const url = new URL(`http://localhost${request.url}`);
        const target = resolveInside(root, url.pathname);
        if (target === null)
            return notFound(request, response);
        const stat = fs.statSync(target);
        if (stat.isDirectory()) {
            // Relative links on a page need its address to end in "/".
            if (!url.pathname.endsWith('/')) {
                // The folder's own path, so that no "//name" leads elsewhere.
                const folder = path.relative(root, target).split(path.sep).map(encodeURIComponent).join('/');
                response.writeHead(301, { ...HEADERS, Location: `/${folder}/${url.search}` });
                return response.end();
            }
            const index = path.join(target, 'index.html');
            return fs.existsSync(index) ? send(request, response, 200, index) : notFound(request, response);
        }
        if (!stat.isFile())
            return notFound(request, response);
        return send(request, response, 200, target);
    });
}

function main() {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const siteDir = path.resolve(process.argv[2] ?? path.join(here, '..', 'build', 'wasm', 'site'));
    const port = process.env.PORT ?? '8000';
    if (!/^\d+$/.test(port) || Number(port) > 65535) {
        process.stderr.write(`serve: PORT must be a port number, not "${port}"\n`);
        process.exit(2);
    }
    if (!fs.existsSync(path.join(siteDir, 'index.html'))) {
        process.stderr.write(`serve: no site in ${siteDir} (node web/build-site.mjs builds it)\n`);
        process.exit(1);
    }
    const server = createServer(siteDir);
    server.on('error', (error) => {
        process.stderr.write(`serve: ${error.code === 'EADDRINUSE' ? `port ${port} is in use` : error.message}\n`);
        process.exit(1);
    });
    server.listen(Number(port), '127.0.0.1', () => {
        process.stdout.write(`http://127.0.0.1:${server.address().port}/\n`);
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
