// The page's C compiler, in a worker of its own (compile.js is the page's
// side): clang for wasm32-wasi from @yowasp/clang, fetched the first time a
// student compiles a program and kept in Cache Storage, so that later
// visits, and every program's page, fetch none of it again.
//
// Its files lie gzipped on the host (vendor/clang/<file>.gz, with
// manifest.json: the compiler's version and the bytes of each file once
// unpacked), whatever the host compresses itself: the loader fetches
// vendor/clang/<file>, and the fetch below answers from the cache or
// unpacks the .gz. The loader takes the global fetch when it is
// evaluated, so this one is in place before its import.
//
// Messages, each with an id the answer repeats:
//   PREPARE: fetch the compiler, posting PROGRESS { done, total } (bytes)
//   COMPILE { source }: DONE { wasm, diagnostics } or DONE { diagnostics }
//     (it did not compile), after PROGRESS while the compiler is fetched
//   SYMBOLIZE { wasm, offset }: DONE { location, function, reason } of a
//     trap at that byte of the module ("main.c:9:20", "conta", and what
//     the sanitizer's check found, "Array index out of bounds"; null where
//     not known)
//   FRAMES { wasm, offsets }: DONE { frames }, for each offset the frames
//     it stands for, innermost (inlined) first, each { function, location }
//     ("conta", "/main.c:9:20"; null where not known)
//   FAILED { message }: the compiler could not be had.

import { COMPILER_MESSAGE as MESSAGE } from './handshake.js';

const CLANG = new URL('./vendor/clang/', import.meta.url);
const SOURCE = 'main.c';

const manifest = fetch(new URL('manifest.json', CLANG)).then((response) => {
    if (!response.ok)
        throw new Error(`${new URL('manifest.json', CLANG).pathname}: the server answered ${response.status}`);
    return response.json();
});
manifest.catch(() => {});

const networkFetch = self.fetch.bind(self);
// The files being written into the cache: the compiler counts as fetched
// once they are there, so that a page left at once leaves them whole.
const storing = [];
self.fetch = async (input, init) => {
    const request = new Request(input, init);
    const { version } = await manifest;
    const cache = self.caches ? await caches.open(`compiler-${version}`).catch(() => null) : null;
    const kept = await cache?.match(request);
    if (kept)
        return kept;
    const packed = await networkFetch(`${request.url}.gz`);
    if (!packed.ok)
        throw new Error(`${new URL(packed.url).pathname}: the server answered ${packed.status}`);
    const type = request.url.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream';
    const response = new Response(await unpacked(packed), { headers: { 'Content-Type': type } });
    if (cache)
        storing.push(cache.put(request, response.clone()).catch(() => {}));
    return response;
};

// The body of a .gz file, unpacked: by the browser already, on a host that
// sends .gz files as gzip-encoded, or here.
async function unpacked(response) {
    const reader = response.body.getReader();
    const { value: head = new Uint8Array(0) } = await reader.read();
    const body = new ReadableStream({
        start(controller) {
            if (head.length)
                controller.enqueue(head);
        },
        async pull(controller) {
            const { done, value } = await reader.read();
            if (done)
                controller.close();
            else
                controller.enqueue(value);
        },
        cancel(reason) {
            return reader.cancel(reason);
        },
    });
    return head[0] === 0x1f && head[1] === 0x8b ? body.pipeThrough(new DecompressionStream('gzip')) : body;
}

// Compiled caches of an older compiler go.
manifest.then(async ({ version }) => {
    for (const name of await caches.keys()) {
        if (name.startsWith('compiler-') && name !== `compiler-${version}`)
            await caches.delete(name);
    }
}).catch(() => {});

// Not awaited at the top: a module worker that waits there loses the
// messages that come meanwhile.
const clang = import('./vendor/clang/bundle.js');

// A program's source as main.c, linked with the page's library
// (library.c, system.c) and checked as ./check's builds are: warnings on,
// and UndefinedBehaviorSanitizer, whose checks trap here (there is no room
// for its runtime), each at a place of its own so that a trap has its line.
const FLAGS = [
    '-O2', '-g', '-Wall', '-Wextra',
    '-fsanitize=undefined', '-fsanitize-trap=undefined', '-fno-sanitize-merge=undefined',
    // clock() and the like, from the C library's emulation.
    '-D_WASI_EMULATED_PROCESS_CLOCKS',
    // The stack first: an overflow runs off the start of memory and traps.
    '-Wl,--stack-first', '-Wl,-z,stack-size=1048576', '-Wl,--max-memory=268435456',
    '-Wl,--wrap=__stdio_read',
];
// AddressSanitizer, with the page's own runtime (asan.c, whose layout of
// memory these flags make): the stack first, its lowest 64 KiB a guard for
// the null page; the shadow above it, an eighth of the largest memory; the
// data and the heap above that. The heap's functions and those of the C
// library that a program hands its buffers to go through the runtime,
// which checks the buffers at the call.
const SANITIZER_FLAGS = [
    '-fsanitize=address', '-fsanitize-address-use-after-return=never',
    '-mllvm', '-asan-mapping-offset=0x110000',
    '-Wl,-z,stack-size=1114112', '-Wl,--global-base=34668544',
    ...['malloc', 'free', 'calloc', 'realloc', 'aligned_alloc', 'posix_memalign', 'malloc_usable_size',
        'scanf', 'fscanf', 'sscanf', 'gets', 'fgets', 'strlen', 'strcpy', 'strcat', 'puts', 'printf', 'fprintf', 'sprintf',
    ].map((name) => `-Wl,--wrap=${name}`),
];
const LIBRARIES = ['-L.', '-lpage', '-lwasi-emulated-process-clocks'];

let prepared = null;
const listeners = new Set();

function prepare() {
    prepared ??= (async () => {
        const [{ runLLVM }, { bytes }] = await Promise.all([clang, manifest]);
        // A step of the bar is a thousandth of the whole.
        let shown = -1;
        await runLLVM(null, {}, {
            fetchProgress: ({ doneLength }) => {
                const done = Math.min(doneLength, bytes);
                if (done < bytes && done - shown < bytes / 1000)
                    return;
                shown = done;
                for (const listener of listeners)
                    listener(done, bytes);
            },
        });
        const [archive] = await Promise.all([library(), ...storing.splice(0)]);
        return archive;
    })();
    return prepared;
}

// libpage.a, from the page's C files, compiled once a worker.
async function library() {
    const { runClang, runLLVM } = await clang;
    const objects = {};
    for (const name of ['library', 'system', 'asan']) {
        const response = await networkFetch(new URL(`./${name}.c`, import.meta.url));
        if (!response.ok)
            throw new Error(`${name}.c: the server answered ${response.status}`);
        // The runtime's functions are named in its reports' stacks, which
        // leave them out (sanitizer.js).
        const named = name === 'asan' ? ['-gline-tables-only'] : [];
        const made = await runClang(['clang', '-O2', ...named, '-c', `${name}.c`, '-o', `${name}.o`],
            { [`${name}.c`]: await response.text() }, quiet());
        objects[`${name}.o`] = made[`${name}.o`];
    }
    const archive = await runLLVM(['ar', 'rcs', 'libpage.a', ...Object.keys(objects)], objects, quiet());
    return archive['libpage.a'];
}

function quiet() {
    return { stdout: () => {}, stderr: () => {} };
}

// What a tool writes, as text.
function collected() {
    const decoder = new TextDecoder();
    let text = '';
    const collect = (bytes) => {
        if (bytes)
            text += decoder.decode(bytes, { stream: true });
    };
    return { io: { stdout: collect, stderr: collect }, text: () => text };
}

async function compile(source) {
    const libpage = await prepare();
    const { runClang } = await clang;
    const output = collected();
    try {
        const files = await runClang(['clang', ...FLAGS, ...SANITIZER_FLAGS, SOURCE, ...LIBRARIES, '-o', 'main.wasm'],
            { [SOURCE]: source, 'libpage.a': libpage }, output.io);
        return { wasm: files['main.wasm'], diagnostics: output.text() };
    } catch (error) {
        const text = output.text();
        if (!text)
            throw error;
        return { diagnostics: text };
    }
}

// The start of the code section's contents: DWARF counts a function's
// addresses from there, and the engine counts the module's bytes.
function codeStart(bytes) {
    let at = 8;
    const number = () => {
        let value = 0;
        let shift = 0;
        let byte;
        do {
            byte = bytes[at++];
            value += (byte & 0x7f) * 2 ** shift;
            shift += 7;
        } while (byte & 0x80);
        return value;
    };
    while (at < bytes.length) {
        const id = bytes[at++];
        const size = number();
        if (id === 10)
            return at;
        at += size;
    }
    return null;
}

// The frames the symbolizer gives for an address, innermost first, each a
// function's name and "/main.c:9:20". The check that trapped comes first,
// as a frame of its own: "__clang_trap_msg$<sanitizer>$<what it found>".
const TRAP_FRAME = /^__clang_trap_msg\$[^$]*\$(.*)$/;

async function symbolize(wasm, offset) {
    const none = { location: null, function: null, reason: null };
    const start = codeStart(wasm);
    if (start === null || offset === null || offset < start)
        return none;
    const { runLLVM } = await clang;
    const output = collected();
    await runLLVM(['symbolizer', '--obj=main.wasm', '--functions=short', '--inlining', `0x${(offset - start).toString(16)}`],
        { 'main.wasm': wasm }, output.io);
    const lines = output.text().split('\n');
    let reason = null;
    for (let at = 0; at + 1 < lines.length; at += 2) {
        const [name, place] = [lines[at], lines[at + 1]];
        const trap = TRAP_FRAME.exec(name);
        if (trap) {
            reason = trap[1];
            continue;
        }
        const found = /(?:^|\/)([^/\s]+):(\d+):(\d+)$/.exec(place);
        if (found && found[1] === SOURCE && found[2] !== '0')
            return { location: `${found[1]}:${found[2]}:${found[3]}`, function: name && name !== '??' ? name : null, reason };
    }
    return { ...none, reason };
}

async function frames(wasm, offsets) {
    const start = codeStart(wasm);
    const known = offsets.filter((offset) => start !== null && offset >= start);
    const found = new Map();
    if (known.length) {
        const { runLLVM } = await clang;
        const output = collected();
        await runLLVM(['symbolizer', '--obj=main.wasm', '--functions=short', '--inlining',
            ...known.map((offset) => `0x${(offset - start).toString(16)}`)], { 'main.wasm': wasm }, output.io);
        const blocks = output.text().split(/\n\n/);
        known.forEach((offset, index) => {
            const lines = (blocks[index] ?? '').split('\n').filter(Boolean);
            const inlined = [];
            for (let at = 0; at + 1 < lines.length; at += 2) {
                const place = lines[at + 1];
                inlined.push({
                    function: lines[at] !== '??' ? lines[at] : null,
                    location: /:0:0$|^\?\?/.test(place) ? null : place,
                });
            }
            found.set(offset, inlined);
        });
    }
    return offsets.map((offset) => found.get(offset) ?? [{ function: null, location: null }]);
}

onmessage = async ({ data: { type, id, ...message } }) => {
    const progress = (done, total) => postMessage({ type: MESSAGE.PROGRESS, id, done, total });
    listeners.add(progress);
    try {
        if (type === MESSAGE.PREPARE) {
            await prepare();
            postMessage({ type: MESSAGE.DONE, id });
        } else if (type === MESSAGE.COMPILE) {
            const { wasm, diagnostics } = await compile(message.source);
            postMessage({ type: MESSAGE.DONE, id, wasm, diagnostics }, wasm ? [wasm.buffer] : []);
        } else if (type === MESSAGE.SYMBOLIZE) {
            postMessage({ type: MESSAGE.DONE, id, ...await symbolize(message.wasm, message.offset) });
        } else if (type === MESSAGE.FRAMES) {
            postMessage({ type: MESSAGE.DONE, id, frames: await frames(message.wasm, message.offsets) });
        }
    } catch (error) {
        // A compiler that could not be fetched is fetched again next time.
        if (type !== MESSAGE.SYMBOLIZE && type !== MESSAGE.FRAMES)
            prepared = null;
        postMessage({ type: MESSAGE.FAILED, id, message: error.message ?? String(error) });
    } finally {
        listeners.delete(progress);
    }
};
