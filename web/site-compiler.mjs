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
//   - manifest.json: the compiler's version, which names the browser's
//     cache of it, the bytes of the files once unpacked, which the page's
//     progress bar counts, and the C++ part's name and bytes.
// Gzipping takes some seconds: the files are made once for each version,
// in a folder of the build, and linked into every site built after.

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const BLOCK = 512;
// What only C++ needs, of the resources' tree.
const CPLUSPLUS_ONLY = [/^include\/c\+\+(\/|$)/, /^share\/libc\+\+(\/|$)/, /^lib\/[^/]+\/libc\+\+/];
// What of it a C++ compile takes: the modules' sources and the experimental
// library are left out.
const CPLUSPLUS_PART = [/^include\/c\+\+\/v1\//, /^lib\/wasm32-wasip1\/libc\+\+(abi)?\.a$/];
const CPLUSPLUS_FILE = 'cplusplus.tar';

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

// Writes the compiler's files into `folder` (assets/vendor/clang), made in
// `cache` the first time.
export function writeCompiler(folder, cache, modules) {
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
    for (const file of [...Object.keys(bytes), cplusplus.file]) {
        const from = path.join(cache, 'files', `${file}.gz`);
        const to = path.join(folder, `${file}.gz`);
        try {
            fs.linkSync(from, to);
        } catch {
            fs.copyFileSync(from, to);
        }
    }
    const total = Object.values(bytes).reduce((sum, size) => sum + size, 0);
    fs.writeFileSync(path.join(folder, 'manifest.json'), JSON.stringify({ version, bytes: total, files: bytes, cplusplus }));
    return { version, license };
}
