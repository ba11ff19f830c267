// The C compiler's part of the site (build-site.mjs): @yowasp/clang's files
// as the page's compiler worker (page/compiler.js) fetches them, into
// assets/vendor/clang/:
//   - bundle.js, the loader, as it comes from npm: it finds its other files
//     next to itself (import.meta.url);
//   - each of those gzipped, <file>.gz, so that any static host sends a
//     quarter of the bytes; the C library's files without what only C++
//     needs (its headers and libraries), a third of the resources;
//   - cplusplus.tar.gz: what a C++ compile needs of those (libc++'s
//     headers, libc++ and libc++abi), which the page fetches the first
//     time a student compiles C++;
//   - libpage-<hash>.a.gz: the page's own C library for a student's
//     program (page/library.c, system.c, and AddressSanitizer's runtime,
//     asan.c), compiled here by this same compiler, so that a page need
//     not compile it (some seconds) before its first compile; the hash, of
//     the compiler's version, the sources and their flags, names it, so a
//     browser that keeps an older one never links it;
//   - manifest.json: the compiler's version, which names the browser's
//     cache of it, the bytes of the files once unpacked, which the page's
//     progress bar counts, the C++ part's name and bytes, and the library's
//     name.
// Gzipping and the library's compile take some seconds: they are made once
// for each version (the library for each hash), in a folder of the build,
// and linked into every site built after.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { SANITIZER_RUNTIME_DEFINES } from './page/memory-layout.js';

const BLOCK = 512;
// What only C++ needs, of the resources' tree.
const CPLUSPLUS_ONLY = [/^include\/c\+\+(\/|$)/, /^share\/libc\+\+(\/|$)/, /^lib\/[^/]+\/libc\+\+/];
// What of it a C++ compile takes: the modules' sources and the experimental
// library are left out.
const CPLUSPLUS_PART = [/^include\/c\+\+\/v1\//, /^lib\/wasm32-wasip1\/libc\+\+(abi)?\.a$/];
const CPLUSPLUS_FILE = 'cplusplus.tar';
// The page's C files that make libpage.a, each with its flags: optimised,
// as the library is not the student's code; the sanitizer's runtime with
// its lines, as its reports' stacks leave its own frames out by them
// (page/sanitizer.js), and with the memory's layout it is for.
const LIBRARY = [
    ['library.c', ['-O2']],
    ['system.c', ['-O2']],
    ['asan.c', ['-O2', '-gline-tables-only', ...SANITIZER_RUNTIME_DEFINES]],
];

// A tar file without the entries `drop` names: its ustar records copied
// whole, headers and data, and its two empty blocks at the end.
export function withoutEntries(tar, drop) {
    const kept = [];
    let at = 0;
    while (at + BLOCK <= tar.length && tar.subarray(at, at + BLOCK).some((byte) => byte !== 0)) {
        const header = tar.subarray(at, at + BLOCK);
        const field = (from, length) => header.subarray(from, from + length).toString('latin1').replace(/\0.*$/s, '');
        const name = [field(345, 155), field(0, 100)].filter(Boolean).join('/');
        const size = parseInt(field(124, 12).trim() || '0', 8);
        const end = at + BLOCK + Math.ceil(size / BLOCK) * BLOCK;
        if (!drop(name))
            kept.push(tar.subarray(at, end));
        at = end;
    }
    kept.push(Buffer.alloc(2 * BLOCK));
    return Buffer.concat(kept);
}

// The compiler's files into cache/files; their bytes unpacked, and the C++
// part's.
function make(cache, clang) {
    const made = path.join(cache, 'files');
    fs.rmSync(cache, { recursive: true, force: true });
    fs.mkdirSync(made, { recursive: true });
    const write = (file, data) => fs.writeFileSync(path.join(made, `${file}.gz`), zlib.gzipSync(data, { level: 9 }));
    const bytes = {};
    let cplusplus = null;
    for (const file of fs.readdirSync(clang).filter((f) => f !== 'bundle.js')) {
        let data = fs.readFileSync(path.join(clang, file));
        if (file.endsWith('.tar')) {
            const part = withoutEntries(data, (name) => !CPLUSPLUS_PART.some((pattern) => pattern.test(name)));
            write(CPLUSPLUS_FILE, part);
            cplusplus = { file: CPLUSPLUS_FILE, bytes: part.length };
            data = withoutEntries(data, (name) => CPLUSPLUS_ONLY.some((pattern) => pattern.test(name)));
        }
        bytes[file] = data.length;
        write(file, data);
    }
    return { bytes, cplusplus };
}

// libpage.a, from the page's C files in `sources`, by the compiler of
// `modules`.
async function makeLibrary(sources, modules) {
    const { runClang, runLLVM } = await import(pathToFileURL(path.join(modules, '@yowasp/clang/gen/bundle.js')));
    const messages = [];
    const io = { stdout: () => {}, stderr: (bytes) => bytes && messages.push(Buffer.from(bytes).toString()) };
    await runLLVM(null, {}, { fetchProgress: () => {} });
    const objects = {};
    for (const [file, flags] of LIBRARY) {
        const object = file.replace(/\.c$/, '.o');
        const made = await runClang(['clang', ...flags, '-c', file, '-o', object],
            { [file]: fs.readFileSync(path.join(sources, file)) }, io).catch(() => null);
        if (!made?.[object])
            throw new Error(`${file} does not compile:\n${messages.join('')}`);
        objects[object] = made[object];
    }
    // The library is to compile without a warning.
    process.stderr.write(messages.join(''));
    return (await runLLVM(['ar', 'rcs', 'libpage.a', ...Object.keys(objects)], objects, io))['libpage.a'];
}

// Writes libpage-<hash>.a.gz into `folder`, made in `cache` the first time
// for its hash, and returns its name.
async function writeLibrary(folder, cache, sources, modules, version) {
    const hash = crypto.createHash('sha256').update(JSON.stringify([version, LIBRARY]));
    for (const [file] of LIBRARY)
        hash.update(fs.readFileSync(path.join(sources, file)));
    const file = `libpage-${hash.digest('hex').slice(0, 16)}.a`;
    const made = path.join(cache, 'library');
    const kept = path.join(made, `${file}.gz`);
    if (!fs.existsSync(kept)) {
        const archive = await makeLibrary(sources, modules);
        fs.rmSync(made, { recursive: true, force: true });
        fs.mkdirSync(made, { recursive: true });
        fs.writeFileSync(`${kept}.new`, zlib.gzipSync(archive, { level: 9 }));
        fs.renameSync(`${kept}.new`, kept);
    }
    linkOrCopy(kept, path.join(folder, `${file}.gz`));
    return file;
}

function linkOrCopy(from, to) {
    try {
        fs.linkSync(from, to);
    } catch {
        fs.copyFileSync(from, to);
    }
}

// Writes the compiler's files into `folder` (assets/vendor/clang), made in
// `cache` the first time, and the page's library, from the C files in
// `sources` (web/page).
export async function writeCompiler(folder, cache, sources, modules) {
    const clang = path.join(modules, '@yowasp/clang/gen');
    const { version, license } = JSON.parse(fs.readFileSync(path.join(modules, '@yowasp/clang/package.json'), 'utf8'));
    const stamp = path.join(cache, 'version.json');
    let files;
    try {
        const kept = JSON.parse(fs.readFileSync(stamp, 'utf8'));
        files = kept.version === version && kept.cplusplus ? kept : null;
    } catch {
        files = null;
    }
    if (!files) {
        files = make(cache, clang);
        fs.writeFileSync(stamp, JSON.stringify({ version, ...files }));
    }
    const { bytes, cplusplus } = files;
    fs.mkdirSync(folder, { recursive: true });
    fs.copyFileSync(path.join(clang, 'bundle.js'), path.join(folder, 'bundle.js'));
    for (const file of [...Object.keys(bytes), cplusplus.file])
        linkOrCopy(path.join(cache, 'files', `${file}.gz`), path.join(folder, `${file}.gz`));
    const library = await writeLibrary(folder, cache, sources, modules, version);
    const total = Object.values(bytes).reduce((sum, size) => sum + size, 0);
    fs.writeFileSync(path.join(folder, 'manifest.json'),
        JSON.stringify({ version, bytes: total, files: bytes, cplusplus, library }));
    return { version, license };
}
