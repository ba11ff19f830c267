// The suite's own facts, asked of tools/suite (cli.py): a table's cases, and
// the verdict on runs of them. The browser tests run cases; they judge
// nothing themselves.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { root } from './site.mjs';

const CLI = path.join(root, 'tools/suite/cli.py');
export const BUILD = 'wasm';

// A case's timeout is for a native run; a .wasm runs slower, here as under
// node: the wasm build's TIME_SCALE, which its configure writes down.
export function timeScale() {
    const file = path.join(root, 'build/wasm/time-scale.txt');
    if (!fs.existsSync(file))
        throw new Error(`no ${file}: configure the wasm build first (cmake --preset wasm)`);
    return Number(fs.readFileSync(file, 'utf8'));
}

function cli(args, input) {
    return JSON.parse(execFileSync('python3', [CLI, ...args], { input, maxBuffer: 256 << 20 }));
}

// The tables of a program: its cases and its bad-input table.
export function tables(name) {
    return [
        { table: 'cases', file: path.join(root, 'Programas', name, 'cases.txt') },
        { table: 'bad_input', file: path.join(root, 'tests/bad_input', `${name}.txt`) },
    ].filter(({ file }) => fs.existsSync(file));
}

// The cases of a file, byte strings as Latin-1 text.
export function readCases(file) {
    return cli(['cases', file]);
}

// The verdict on runs of the file's cases, each { case, dialogue, stdout,
// stderr, status, failure, max_rss_kib, seconds } (texts as Latin-1): one
// { case, dialogue, problems } each, in the same order; no problems, passed.
export function judge(file, runs) {
    return cli(['judge', '--cases', file, '--build', BUILD, '--time-scale', String(timeScale())], JSON.stringify(runs));
}
