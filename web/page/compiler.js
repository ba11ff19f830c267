// The page's C compiler, in a worker of its own (compile.js is the page's
// side): clang for wasm32-wasi from @yowasp/clang, fetched the first time a
// student compiles a program and kept in Cache Storage, so that later
// visits, and every program's page, fetch none of it again.
//
// Its files lie gzipped on the host (vendor/clang/<file>.gz, with
// manifest.json: the compiler's version, the bytes of each file once
// unpacked, and the name of the page's library that the site's build
// compiled), whatever the host compresses itself: the loader fetches
// vendor/clang/<file>, and the fetch below answers from the cache or
// unpacks the .gz. The loader takes the global fetch when it is
// evaluated, so this one is in place before its import.
//
// Messages, each with an id the answer repeats:
//   PREPARE: fetch the compiler, posting PROGRESS { done, total } (bytes)
//   COMPILE { source, language, kept }: DONE { wasm, messages, language,
//     compiler } or DONE { messages, stopped, language, compiler } (it did
//     not compile), after PROGRESS while the compiler is fetched; messages
//     are kept as ./check keeps them, `kept` bytes at their start and as
//     many at their end, { start, end, left_out }; stopped,
//     { kind: 'messages', amount }, where a flood of them stopped it, else
//     absent; language is 'C' or 'C++', and C++ fetches its library the
//     first time
//   SYMBOLIZE { wasm, offset }: DONE { location, function, reason } of a
//     trap at that byte of the module ("main.c:9:20", "conta", and what
//     the sanitizer's check found, "Array index out of bounds"; null where
//     not known)
//   FRAMES { wasm, offsets }: DONE { frames }, for each offset the frames
//     it stands for, innermost (inlined) first, each { function, location }
//     ("conta", "/main.c:9:20"; null where not known)
//   FAILED { message }: the compiler could not be had.

import { COMPILER_MESSAGE as MESSAGE } from './handshake.js';
import { MEMORY_FLAGS, SANITIZER_MEMORY_FLAGS } from './memory-layout.js';

const CLANG = new URL('./vendor/clang/', import.meta.url);
// The source's name in each language, as the compiler's messages show it.
const SOURCES = { C: 'main.c', 'C++': 'main.cpp' };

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

// Compiled caches of an older compiler go, and the page's library of an
// older build.
manifest.then(async ({ version, library: file }) => {
    for (const name of await caches.keys()) {
        if (name.startsWith('compiler-') && name !== `compiler-${version}`)
            await caches.delete(name);
    }
    const cache = await caches.open(`compiler-${version}`);
    for (const request of await cache.keys()) {
        if (/\/libpage-[0-9a-f]+\.a$/.test(request.url) && !request.url.endsWith(`/${file}`))
            await cache.delete(request);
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
    // ./check's level (build.py's OPTIMISATION): the least the browser's
    // stack allows, since at -O0 a recursion a console holds (factorcount's
    // 9973 levels) runs out of the engine's stack, and -O1 takes it down to
    // a loop; a loop left without its step stays endless, as at -O0.
    '-O1', '-fno-finite-loops', '-g', '-Wall', '-Wextra',
    '-fsanitize=undefined', '-fsanitize-trap=undefined', '-fno-sanitize-merge=undefined',
    // clock() and the like, from the C library's emulation.
    '-D_WASI_EMULATED_PROCESS_CLOCKS',
    ...MEMORY_FLAGS,
    '-Wl,--wrap=__stdio_read', '-Wl,--wrap=fflush',
    // Standard output's buffering through a pipe, set before main.
    '-Wl,--undefined=__page_buffer_pipes',
    // Which files use gets(), for its warning (gets below).
    '-Wl,--trace-symbol=gets',
];
// AddressSanitizer, with the page's own runtime (asan.c), in the layout of
// memory it is compiled for (memory-layout.js). The heap's functions and
// those of the C library that a program hands its buffers to go through
// the runtime, which checks the buffers at the call.
const SANITIZER_FLAGS = [
    '-fsanitize=address', '-fsanitize-address-use-after-return=never',
    ...SANITIZER_MEMORY_FLAGS,
    ...['malloc', 'free', 'calloc', 'realloc', 'aligned_alloc', 'posix_memalign', 'malloc_usable_size',
        'scanf', 'fscanf', 'sscanf', 'gets', 'fgets', 'strlen', 'strcpy', 'strcat', 'puts', 'printf', 'fprintf', 'sprintf',
    ].map((name) => `-Wl,--wrap=${name}`),
];
const LIBRARIES = ['-L.', '-lpage', '-lwasi-emulated-process-clocks'];
// Each language as the students' gcc 12 takes it: its default standard, and
// what it only warns about a warning here too.
const LANGUAGE_FLAGS = {
    C: ['-std=gnu17', '-Wno-error=implicit-function-declaration', '-Wno-error=implicit-int',
        '-Wno-error=int-conversion', '-Wno-error=incompatible-function-pointer-types',
        '-Wno-error=return-mismatch'],
    // The package's libc++ has no exceptions to throw: a throw is an error
    // of the compile, not of the link.
    'C++': ['-std=gnu++17', '-fno-exceptions', '-nostdinc++', '-isystem', '/cplusplus/include/c++/v1',
        '-L/cplusplus/lib/wasm32-wasip1'],
};

let prepared = null;
const listeners = new Set();

function prepare() {
    prepared ??= (async () => {
        const archive = library();
        archive.catch(() => {});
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
        const libpage = await archive;
        await Promise.all(storing.splice(0));
        return libpage;
    })();
    return prepared;
}

// libpage.a, the page's C files (library.c, system.c, asan.c) as the site's
// build compiled them with this compiler (site-compiler.mjs), kept with it.
async function library() {
    const { library: file } = await manifest;
    const response = await self.fetch(new URL(file, CLANG));
    return new Uint8Array(await response.arrayBuffer());
}

// Bytes of the symbolizer's answer kept at its start, and as many at its
// end: more than the frames of any report. A compile's messages are kept as
// ./check keeps them, by the bound its message brings (compile.js).
const SYMBOLIZER_KEPT_BYTES = 64 * 1024;
// The most a compile may write: a source that floods the compiler's
// messages (a statement without effect in nested macros, a million times)
// keeps clang in WebAssembly writing for many minutes, about a MiB a
// second; past this the compile is stopped, as one that does not compile.
const MESSAGES_MOST = 4 * 1024 * 1024;

// Thrown through a tool's write to stop it; its message is the limit, in bytes.
class MessagesLimit extends Error {}

// What a tool writes, kept as it comes at its start and its end, `keptBytes`
// bytes of each, and the bytes between counted ({ start, end, left_out });
// past `most` bytes in all, the tool is stopped (a MessagesLimit thrown
// through its write).
function collected(keptBytes, most = Infinity) {
    const start = new Uint8Array(keptBytes);
    let started = 0;
    // The end, a ring: its next byte goes at `at`; clang writes a byte or
    // two at a time.
    const end = new Uint8Array(keptBytes);
    let at = 0;
    let ended = 0;
    let total = 0;
    const collect = (bytes) => {
        if (!bytes?.length)
            return;
        total += bytes.length;
        if (total > most)
            throw new MessagesLimit(String(most));
        const room = Math.min(keptBytes - started, bytes.length);
        start.set(bytes.subarray(0, room), started);
        started += room;
        const rest = bytes.subarray(Math.max(room, bytes.length - keptBytes));
        const first = Math.min(rest.length, keptBytes - at);
        end.set(rest.subarray(0, first), at);
        end.set(rest.subarray(first), 0);
        at = (at + rest.length) % keptBytes;
        ended = Math.min(keptBytes, ended + rest.length);
    };
    const messages = () => {
        // Oldest first: past `at`, once the ring has come round.
        const kept = new Uint8Array(ended);
        kept.set(end.subarray(at, ended));
        kept.set(end.subarray(0, at), ended - at);
        const decode = (bytes) => new TextDecoder().decode(bytes);
        const leftOut = total - started - ended;
        // Whole, as ./check has it, where nothing between was left out.
        if (!leftOut) {
            const whole = new Uint8Array(total);
            whole.set(start.subarray(0, started));
            whole.set(kept, started);
            return { start: decode(whole), end: '', left_out: 0 };
        }
        return { start: decode(start.subarray(0, started)), end: decode(kept), left_out: leftOut };
    };
    const text = () => {
        const { start: first, end } = messages();
        return first + end;
    };
    return { io: { stdout: collect, stderr: collect }, messages, text };
}

// The C++ library, fetched the first time a C++ source is compiled and kept
// as the compiler is: its headers and libraries as a tree of files, which
// a compile sees under /cplusplus (the compiler's own /usr is the C part).
let cplusplus = null;

function cplusplusLibrary() {
    cplusplus ??= (async () => {
        const { cplusplus: { file, bytes } } = await manifest;
        const response = await self.fetch(new URL(file, CLANG));
        const reader = response.body.getReader();
        const tar = new Uint8Array(bytes);
        let done = 0;
        let shown = -1;
        for (let read = await reader.read(); !read.done; read = await reader.read()) {
            if (done + read.value.length > bytes)
                throw new Error(`${file}: more than the ${bytes} bytes the manifest gives`);
            tar.set(read.value, done);
            done += read.value.length;
            if (done < bytes && done - shown < bytes / 1000)
                continue;
            shown = done;
            for (const listener of listeners)
                listener(done, bytes);
        }
        await Promise.all(storing.splice(0));
        return tarTree(tar.subarray(0, done));
    })();
    return cplusplus;
}

// A ustar file's entries as a tree: a folder an object, a file its bytes.
function tarTree(tar) {
    const decoder = new TextDecoder();
    const field = (from, length) => {
        const bytes = tar.subarray(from, from + length);
        const end = bytes.indexOf(0);
        return decoder.decode(end < 0 ? bytes : bytes.subarray(0, end));
    };
    const root = {};
    let at = 0;
    while (at + 512 <= tar.length && tar[at] !== 0) {
        const parts = [field(at + 345, 155), field(at, 100)].join('/').split('/').filter(Boolean);
        const size = parseInt(field(at + 124, 12).trim() || '0', 8);
        const folder = tar[at + 156] === 0x35;
        let into = root;
        for (const part of folder ? parts : parts.slice(0, -1))
            into = into[part] ??= {};
        if (!folder)
            into[parts.at(-1)] = tar.subarray(at + 512, at + 512 + size);
        at += 512 + Math.ceil(size / 512) * 512;
    }
    return root;
}

// A C program whose main returns no int (void main, which gcc takes with a
// warning) is linked through a main of this, which does: the C library's
// start calls main as a function that returns an int, and the linker makes
// a call of another type a trap.
const VOID_MAIN = /\[-Wmain-return-type\]/;
const RENAMED_MAIN = '__page_void_main';
const VOID_MAIN_CALLER = {
    'void-main.c': `#undef main\nvoid ${RENAMED_MAIN}(void);\nint main(void)\n{\n    ${RENAMED_MAIN}();\n    return 0;\n}\n`,
};

// The linker's trace of gets (--trace-symbol): where the program uses it
// glibc's linker warning is added, at the line of the compiler's first
// message about it.
const GETS_TRACE = /^.*: (?:reference to|(?:lazy )?definition of) gets\n/gm;
const GETS_MESSAGE = /^(main\.c:\d+):\d+: .*'gets'/m;
const GETS_USED = /: reference to gets$/m;

// The trace comes from the linker, after the compiler's messages: in their
// kept end where the middle was left out.
function withGetsWarning({ start, end, left_out: leftOut }) {
    const used = GETS_USED.test(start) || GETS_USED.test(end);
    const [first, last] = [start.replace(GETS_TRACE, ''), end.replace(GETS_TRACE, '')];
    if (!used)
        return { start: first, end: last, left_out: leftOut };
    const place = (GETS_MESSAGE.exec(first) ?? GETS_MESSAGE.exec(last))?.[1] ?? SOURCES.C;
    return { start: first, end: `${last}${place}: warning: the \`gets' function is dangerous and should not be used.\n`,
        left_out: leftOut };
}

async function compile(source, language, kept) {
    const libpage = await prepare();
    const library = language === 'C++' ? await cplusplusLibrary() : null;
    const { runClang } = await clang;
    const name = SOURCES[language];
    const run = async (extra, files) => {
        const output = collected(kept, MESSAGES_MOST);
        try {
            const made = await runClang(
                [language === 'C++' ? 'clang++' : 'clang', ...FLAGS, ...SANITIZER_FLAGS, ...LANGUAGE_FLAGS[language], ...extra,
                    name, ...Object.keys(files), ...LIBRARIES, '-o', 'main.wasm'],
                { [name]: source, 'libpage.a': libpage, ...files, ...(library ? { cplusplus: library } : {}) },
                { ...output.io, decodeASCII: false });
            return { wasm: made['main.wasm'], messages: withGetsWarning(output.messages()) };
        } catch (error) {
            if (error instanceof MessagesLimit)
                return { messages: output.messages(), stopped: { kind: 'messages', amount: MESSAGES_MOST } };
            if (!output.text())
                throw error;
            return { messages: withGetsWarning(output.messages()) };
        }
    };
    const made = await run([], {});
    // The messages are those of the source as the student wrote it.
    if (made.wasm && language === 'C' && VOID_MAIN.test(made.messages.start + made.messages.end))
        made.wasm = (await run([`-Dmain=${RENAMED_MAIN}`], VOID_MAIN_CALLER)).wasm;
    return { ...made, language };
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
    const output = collected(SYMBOLIZER_KEPT_BYTES);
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
        if (found && Object.values(SOURCES).includes(found[1]) && found[2] !== '0') {
            const known = name && name !== '??' ? name : null;
            return { location: `${found[1]}:${found[2]}:${found[3]}`, function: known === RENAMED_MAIN ? 'main' : known, reason };
        }
    }
    return { ...none, reason };
}

async function frames(wasm, offsets) {
    const start = codeStart(wasm);
    const known = offsets.filter((offset) => start !== null && offset >= start);
    const found = new Map();
    if (known.length) {
        const { runLLVM } = await clang;
        const output = collected(SYMBOLIZER_KEPT_BYTES);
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
            const made = await compile(message.source, message.language ?? 'C', message.kept);
            postMessage({ type: MESSAGE.DONE, id, ...made }, made.wasm ? [made.wasm.buffer] : []);
        } else if (type === MESSAGE.SYMBOLIZE) {
            postMessage({ type: MESSAGE.DONE, id, ...await symbolize(message.wasm, message.offset) });
        } else if (type === MESSAGE.FRAMES) {
            postMessage({ type: MESSAGE.DONE, id, frames: await frames(message.wasm, message.offsets) });
        }
    } catch (error) {
        // A compiler that could not be fetched is fetched again next time.
        if (type !== MESSAGE.SYMBOLIZE && type !== MESSAGE.FRAMES) {
            prepared = null;
            cplusplus = null;
        }
        postMessage({ type: MESSAGE.FAILED, id, message: error.message ?? String(error) });
    } finally {
        listeners.delete(progress);
    }
};
