// What the compiler's messages usually mean (tools/judgment/hints.js), from
// the real messages of both compilers on the mistakes first-year students
// make most: gcc as ./check runs it (its warnings, in the jail's C.UTF-8,
// UTF-8 bytes handed over as Latin-1 text) and clang as the page runs it
// (@yowasp/clang, the page's warnings). Each source gets one hint, the same
// from either compiler.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { compilerHints } from '../../tools/judgment/hints.js';
import { firstError, hintLines, judgeSubmission } from '../../tools/judgment/judgment.js';

const MISTAKES = [
    ['hintMissingSemicolon', 'int main(void) {\n    printf("oi\\n")\n    return 0;\n}\n'],
    ['hintMissingSemicolon', 'int main(void) {\n    int x = 1\n    printf("%d\\n", x);\n    return 0;\n}\n'],
    ['hintUndeclared', 'int main(void) {\n    total = 1;\n    printf("%d\\n", total);\n    return 0;\n}\n'],
    ['hintImplicitDeclaration', 'int main(void) {\n    mostra(1);\n    return 0;\n}\n'],
    ['hintMissingHeader', null, 'int main(void) {\n    printf("oi\\n");\n    return 0;\n}\n'],
    ['hintFormatMismatch', 'int main(void) {\n    float media = 7.5;\n    printf("%d\\n", media);\n    return 0;\n}\n'],
    ['hintScanfWithoutAddress', 'int main(void) {\n    int idade = 0;\n    scanf("%d", idade);\n    printf("%d\\n", idade);\n'
        + '    return 0;\n}\n'],
    ['hintMissingReturn', 'int dobro(int x) {\n    if (x > 0)\n        return 2 * x;\n}\nint main(void) {\n'
        + '    printf("%d\\n", dobro(2));\n    return 0;\n}\n'],
    ['hintMissingBrace', 'int main(void) {\n    if (1) {\n        printf("oi\\n");\n    return 0;\n}\n'],
    ['hintExtraBrace', 'int main(void) {\n    printf("oi\\n");\n    }\n    return 0;\n}\n'],
    ['hintAssignmentInCondition', 'int main(void) {\n    int x;\n    scanf("%d", &x);\n    if (x = 0)\n        printf("zero\\n");\n'
        + '    return 0;\n}\n'],
    ['hintVoidMain', 'void main(void) {\n    printf("oi\\n");\n}\n'],
    ['hintVisualStudioScanf', 'int main(void) {\n    int n;\n    scanf_s("%d", &n);\n    printf("%d\\n", n);\n    return 0;\n}\n'],
    ['hintUninitialized', 'int main(void) {\n    int soma;\n    for (int i = 0; i < 3; i++)\n        soma += i;\n'
        + '    printf("%d\\n", soma);\n    return 0;\n}\n'],
];
const source = ([, withHeader, without]) => without ?? `#include <stdio.h>\n${withHeader}`;
// scanf_s links nowhere but in Visual Studio.
const SCANF_S = source(MISTAKES.find(([entry]) => entry === 'hintVisualStudioScanf'));

// ./check's compile (tools/checker/build.py), without the sanitizers: they
// change no message. link: up to a program, not an object.
function gcc(text, { link = false } = {}) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hints-'));
    try {
        fs.writeFileSync(path.join(folder, 'main.c'), text);
        const done = spawnSync('gcc', ['-Wall', '-Wextra', '-O1', '-fno-finite-loops', '-g', '-x', 'c',
            ...(link ? [] : ['-c']), 'main.c', '-o', link ? 'main' : 'main.o'],
            { cwd: folder, env: { PATH: process.env.PATH, LANG: 'C.UTF-8' } });
        return done.stderr.toString('latin1');
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

let runClang;
// The page's compile (web/page/compiler.js), up to its messages; link: up
// to wasm-ld's, with C's implicit declaration a warning as it was before C99.
async function clang(text, { link = false } = {}) {
    let messages = '';
    const io = { stdout: () => {}, stderr: (bytes) => { if (bytes) messages += Buffer.from(bytes).toString(); } };
    try {
        await runClang(['clang', '-O1', '-fno-finite-loops', '-g', '-Wall', '-Wextra', '-fsanitize=undefined', '-fsanitize-trap=undefined',
            ...(link ? ['-std=gnu89', '-o', 'main.wasm'] : ['-fsyntax-only']), 'main.c'], { 'main.c': text }, io);
    } catch {
        // A compile error: its messages are what is looked at.
    }
    return messages;
}

describe('a compiler\'s message gets the hint of what it usually means', () => {
    before(async () => {
        ({ runClang } = await import('@yowasp/clang'));
    });
    for (const mistake of MISTAKES) {
        it(`${mistake[0]}, from gcc`, () => {
            const text = gcc(source(mistake));
            assert.deepEqual(compilerHints(text).map(({ entry }) => entry), [mistake[0]], text);
        });
        it(`${mistake[0]}, from clang`, async () => {
            const text = await clang(source(mistake));
            assert.deepEqual(compilerHints(text).map(({ entry }) => entry), [mistake[0]], text);
        });
    }
});

describe('a link that finds scanf_s nowhere', () => {
    before(async () => {
        ({ runClang } = await import('@yowasp/clang'));
    });
    it('gets its hint, and names the first error in one line, from gcc', () => {
        const text = gcc(SCANF_S, { link: true });
        assert.deepEqual(compilerHints(text).map(({ entry }) => entry), ['hintVisualStudioScanf'], text);
        assert.equal(firstError(text), 'main.c:4: the linker found no function scanf_s', text);
    });
    it('gets its hint, and names the first error in one line, from clang', async () => {
        const text = await clang(SCANF_S, { link: true });
        assert.deepEqual(compilerHints(text).map(({ entry }) => entry), ['hintVisualStudioScanf'], text);
        assert.equal(firstError(text), 'the linker found no function scanf_s', text);
    });
});

describe('the hint in the report', () => {
    it('names the line, in the report\'s language, after the compiler\'s messages', () => {
        const text = 'main.c: In function \u2018main\u2019:\nmain.c:4:5: error: \u2018total\u2019 undeclared (first use in this function)\n';
        const judged = (locale) => judgeSubmission({ program: 'p', file: 'aluno.c', source: '', how: { compiler: 'gcc' },
            compile_error: { messages: { start: text, end: '', left_out: 0 } }, cases: [], locale }).report;
        assert.equal(judged('en').at(-2), 'hint for line 4: total is used but was never declared: check its spelling '
            + '(upper and lower case count), and declare it before its first use');
        assert.equal(judged('pt-BR').at(-2), 'dica para a linha 4: total é usado mas nunca foi declarado: confira a grafia '
            + '(maiúsculas e minúsculas contam), e declare antes do primeiro uso');
        assert.deepEqual(hintLines('no message of a compiler'), []);
    });
});
