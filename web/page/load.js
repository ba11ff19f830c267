// A program's module, fetched and compiled, or why it cannot run here: on
// the page, and in the worker that runs the example program, which fetches
// it itself so that its first prompt comes while the page is still being
// laid out.

import { missingImports } from './wasi.js';

export class LoadError extends Error {}

export async function fetchProgram(url) {
    const file = decodeURIComponent(new URL(url).pathname.split('/').pop());
    let response;
    try {
        response = await fetch(url);
    } catch (error) {
        throw new LoadError(`${file} could not be fetched (${error.message})`);
    }
    if (!response.ok)
        throw new LoadError(`${file} could not be fetched: the server answered ${response.status} ${response.statusText}`.trim());
    let module;
    try {
        // Streaming needs the type application/wasm; a host that sends
        // another one still gets its program compiled, from the bytes.
        module = response.headers.get('Content-Type')?.startsWith('application/wasm')
            ? await WebAssembly.compileStreaming(response)
            : await WebAssembly.compile(await response.arrayBuffer());
    } catch (error) {
        throw new LoadError(`${file} is not a WebAssembly program this browser can compile (${error.message})`);
    }
    return runnable(module, file);
}

// The module, if this page can run it: it imports only what the page
// gives, and it is a WASI command.
export function runnable(module, file, { student = false } = {}) {
    const missing = missingImports(module, { student });
    if (missing.length)
        throw new LoadError(`${file} needs ${missing.join(', ')}, which this page does not provide`);
    const exports = WebAssembly.Module.exports(module).map(({ name, kind }) => `${kind} ${name}`);
    if (!exports.includes('function _start') || !exports.includes('memory memory'))
        throw new LoadError(`${file} is no WASI program: it has no _start to run, or no memory`);
    return module;
}
