// No sentence for a person written in the judgment's JavaScript outside
// the words' catalogues (tools/judgment/words/), as tests/check/
// test_catalogue.py holds ./check's Python to them (and the catalogues
// themselves to each other). SCANNED holds folders (their .js and .mjs)
// and files: the judgment, the page's scripts and the builder of the
// site's HTML, whose text between tags is what a person reads.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import * as espree from 'espree';
import { root } from './support/site.mjs';

const SCANNED = ['tools/judgment', 'web/page', 'web/build-site.mjs'];
// What a string holds when it is a sentence: two words in a row.
const SENTENCE = /[A-Za-z]{2,}[,;:]? [A-Za-z]{2,}/;
// Texts that look like sentences but are not for a person, by file.
const NOT_FOR_A_PERSON = {
    'tools/judgment/judgment.js': [
        // The gradebook's verdicts, a column of the CSV (data for scripts).
        'compile error', 'over budget',
        // A sanitizer's own words: looked for in a report, and written in the
        // one the page makes of what its engine stopped, as a native run's.
        ': runtime error: ', '\nSUMMARY: UndefinedBehaviorSanitizer: undefined-behavior ', 'runtime error:',
        // The shell's word on system("cls"), looked for on standard error.
        'not found',
    ],
    'web/page/compiler.js': [
        // The source of the main that calls a void main, compiled with it.
        '#undef main\nvoid ', '(void);\nint main(void)\n{\n    ',
        // The linker's own warning on gets(), as glibc's linker writes it.
        ': warning: the `gets\' function is dangerous and should not be used.\n',
    ],
    'web/page/load.js': [
        // The kinds and names of a module's exports, looked for.
        'memory memory',
    ],
    'web/page/page-language.js': [
        // Selectors of the page.
        '.about div.notes', '.about details.notes',
    ],
    'web/page/solution.js': [
        // The editor's first text: a program's source.
        '#include <stdio.h>\n\nint main(void)\n{\n    \n    return 0;\n}\n',
    ],
    'web/page/wasi.js': [
        // The message of the exception that unwinds a program at its exit,
        // never shown.
        'exit status ',
        // The program's own error lines, worded as the console layer's are
        // (Portuguese without accents, as the programs' dialogues).
        ': a pilha deste navegador acabou antes do fim da recursao\n', ': o programa parou com um erro: ',
    ],
    'web/build-site.mjs': [
        // A style sheet's comment, and the rest of the program page's first
        // script after the worker's message's type.
        '/* xterm.js: assets/vendor/LICENSE.xterm.txt */\n', "', url: new URL('",
        // The licence notes of the vendored packages: files of the site,
        // in the English of the licences they name.
        'assets/vendor/editor.mjs holds these packages from npm, each under its licence:\n\n', ' from npm, ',
        'the LLVM toolchain (clang, lld) for WebAssembly with the C library of WASI, under the ', ' licence its ',
        'package gives; its files are gzipped, and the C++ headers and libraries are apart, in cplusplus.tar.gz. ',
        'libpage-<hash>.a.gz is not of the package: it is the site\'s own C library for a student\'s program, ',
        'compiled by it.\n',
    ],
};

function* strings(node, parent = null) {
    if (Array.isArray(node)) {
        for (const child of node)
            yield* strings(child, parent);
        return;
    }
    if (!node || typeof node.type !== 'string')
        return;
    // Patterns of what a compiler writes, and the modules imported.
    if (node.type === 'TaggedTemplateExpression' && node.tag.type === 'MemberExpression' && node.tag.object.name === 'String'
        && node.tag.property.name === 'raw')
        return;
    if (['ImportDeclaration', 'ImportExpression'].includes(node.type))
        return;
    // A fault of the program itself, or of the site's build, for its
    // developer: thrown, never shown in a page.
    if (node.type === 'NewExpression' && ['Error', 'BuildError'].includes(node.callee.name))
        return;
    if (node.type === 'Literal' && typeof node.value === 'string')
        yield [node.loc.start.line, node.value];
    if (node.type === 'TemplateElement')
        yield [node.loc.start.line, node.value.cooked];
    for (const [key, child] of Object.entries(node)) {
        if (key !== 'loc' && child && typeof child === 'object')
            yield* strings(child, node);
    }
}

// A template's tags, their attributes, its scripts and style sheets are for
// the browser; a piece of one cut at a ${} may hold a tag's or a script's
// start or end alone.
const withoutMarkup = (text) => text.replace(/<(script|style)>[^]*?(?:<\/\1>|$)/g, ' ')
    .replace(/<[^<>]*>|^[^<>]*>|<[^<>]*$/g, ' ');

function sentences(file) {
    const tree = espree.parse(fs.readFileSync(path.join(root, file), 'utf8'),
        { ecmaVersion: 'latest', sourceType: 'module', loc: true });
    const allowed = NOT_FOR_A_PERSON[file] ?? [];
    return [...strings(tree.body)].filter(([, text]) => SENTENCE.test(withoutMarkup(text)) && !allowed.includes(text))
        .map(([line, text]) => `${file}:${line}: ${JSON.stringify(text)}`);
}

describe('the words for people', () => {
    it('are all in the catalogues', () => {
        const files = SCANNED.flatMap((scanned) => (fs.statSync(path.join(root, scanned)).isDirectory()
            ? fs.readdirSync(path.join(root, scanned)).filter((name) => /\.m?js$/.test(name))
                .map((name) => `${scanned}/${name}`)
            : [scanned]));
        assert.deepEqual(files.flatMap(sentences), []);
    });
});
