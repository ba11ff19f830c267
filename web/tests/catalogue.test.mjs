// No sentence for a person written in the judgment's JavaScript outside
// the words' catalogues (tools/judgment/words/), as tests/check/
// test_catalogue.py holds ./check's Python to them (and the catalogues
// themselves to each other). SCANNED, folders (their .js and .mjs) and
// files, takes more as their words move into the catalogue (web/page,
// web/build-site.mjs).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import * as espree from 'espree';
import { root } from './support/site.mjs';

const SCANNED = ['tools/judgment'];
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
    // A fault of the program itself, for its developer: thrown, never shown.
    if (node.type === 'NewExpression' && node.callee.name === 'Error')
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

function sentences(file) {
    const tree = espree.parse(fs.readFileSync(path.join(root, file), 'utf8'),
        { ecmaVersion: 'latest', sourceType: 'module', loc: true });
    const allowed = NOT_FOR_A_PERSON[file] ?? [];
    return [...strings(tree.body)].filter(([, text]) => SENTENCE.test(text) && !allowed.includes(text))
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
