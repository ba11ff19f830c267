// A program's module, fetched and compiled, or why it cannot run here: on
// the page, and in the worker that runs the example program, which fetches
// it itself so that its first prompt comes while the page is still being
// laid out.

import { missingImports } from './wasi.js';

// An error worded by the catalogue's entry `key` (words.js), which
// reasonIn() words in the page's language. A parameter may itself be an
// entry, { key, parameters }. Its message, the entry, is for a developer's
// console: the worker that runs the example holds no catalogue, whose
// bytes would come before the first prompt.
export class WordedError extends Error {
    constructor(key, parameters = {}) {
        super(`${key} ${JSON.stringify(parameters)}`);
        this.entry = { key, parameters };
    }
}

function worded(words, key, parameters = {}) {
    return words[key](Object.fromEntries(Object.entries(parameters)
        .map(([name, value]) => [name, value?.key ? worded(words, value.key, value.parameters) : value])));
}

// Why `error` happened, in `words` (words.js's) where it is a WordedError,
// or in its own message, or one carried from a worker ({ message, entry }).
export function reasonIn(error, words) {
    return error?.entry ? worded(words, error.entry.key, error.entry.parameters) : String(error?.message ?? error);
}

export class LoadError extends WordedError {}

export async function fetchProgram(url) {
    const file = decodeURIComponent(new URL(url).pathname.split('/').pop());
    let response;
    try {
        response = await fetch(url);
    } catch (error) {
        throw new LoadError('pageNotFetched', { file, reason: error.message });
    }
    if (!response.ok)
        throw new LoadError('pageNotServed', { file, status: `${response.status} ${response.statusText}`.trim() });
    let module;
    try {
        // Streaming needs the type application/wasm; a host that sends
        // another one still gets its program compiled, from the bytes.
        module = response.headers.get('Content-Type')?.startsWith('application/wasm')
            ? await WebAssembly.compileStreaming(response)
            : await WebAssembly.compile(await response.arrayBuffer());
    } catch (error) {
        throw new LoadError('pageNotWebAssembly', { file, reason: error.message });
    }
    return runnable(module, file);
}

// The module, if this page can run it: it imports only what the page
// gives, and it is a WASI command. file: its name, or an entry naming it.
export function runnable(module, file, { student = false } = {}) {
    const missing = missingImports(module, { student });
    if (missing.length)
        throw new LoadError('pageNeedsImports', { file, imports: missing });
    const exports = WebAssembly.Module.exports(module).map(({ name, kind }) => `${kind} ${name}`);
    if (!exports.includes('function _start') || !exports.includes('memory memory'))
        throw new LoadError('pageNotWasi', { file });
    return module;
}
