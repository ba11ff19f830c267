// The editor of a student's C source on a program's page: CodeMirror 6,
// with C highlighting, line numbers, and the compiler's messages marked at
// their lines. build-site.mjs bundles it, with the parts of CodeMirror it
// takes, into the site's assets/vendor/editor.mjs; a mode of its own for C
// and marks of its own keep that small.

import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, HighlightStyle, indentOnInput, indentUnit, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { Compartment, EditorState, StateEffect, StateField, Transaction } from '@codemirror/state';
import { Decoration, drawSelection, EditorView, highlightActiveLineGutter, keymap, lineNumbers } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const KEYWORDS = new Set(('auto break case const continue default do else enum extern for goto if inline register '
    + 'restrict return sizeof static struct switch typedef union volatile while').split(' '));
const TYPES = new Set('bool char double float int long short signed unsigned void size_t FILE _Bool'.split(' '));
const CONSTANTS = new Set('NULL EOF true false'.split(' '));

// C as a student writes it: comments, the preprocessor's lines, strings and
// characters, numbers, keywords and types, and the braces that indent.
function token(stream, state) {
    if (state.comment) {
        state.comment = !stream.skipTo('*/');
        if (state.comment)
            stream.skipToEnd();
        else
            stream.pos += 2;
        return 'comment';
    }
    if (stream.eatSpace())
        return null;
    if (stream.peek() === '#' && !stream.string.slice(0, stream.pos).trim()) {
        stream.skipToEnd();
        return 'meta';
    }
    if (stream.match('//')) {
        stream.skipToEnd();
        return 'comment';
    }
    if (stream.match('/*')) {
        state.comment = true;
        return token(stream, state);
    }
    const character = stream.next();
    if (character === '"' || character === '\'') {
        let escaped = false;
        for (let next = stream.next(); next !== undefined; next = stream.next()) {
            if (next === character && !escaped)
                break;
            escaped = !escaped && next === '\\';
        }
        return 'string';
    }
    if (/\d/.test(character) || (character === '.' && /\d/.test(stream.peek() ?? ''))) {
        stream.match(/^[\w.]*/);
        return 'number';
    }
    if (/[A-Za-z_]/.test(character)) {
        stream.eatWhile(/\w/);
        const word = stream.current();
        return KEYWORDS.has(word) ? 'keyword' : TYPES.has(word) ? 'typeName' : CONSTANTS.has(word) ? 'atom' : null;
    }
    if (character === '{')
        state.depth += 1;
    else if (character === '}')
        state.depth = Math.max(0, state.depth - 1);
    return null;
}

const c = StreamLanguage.define({
    name: 'c',
    startState: () => ({ comment: false, depth: 0 }),
    token,
    indent(state, textAfter, context) {
        return Math.max(0, state.depth - (/^\s*\}/.test(textAfter) ? 1 : 0)) * context.unit;
    },
    languageData: { commentTokens: { line: '//', block: { open: '/*', close: '*/' } }, indentOnInput: /^\s*\}$/ },
});

// Every colour at least 4.5:1 on the white of the page.
const highlight = HighlightStyle.define([
    { tag: tags.keyword, color: '#8f1f8f' },
    { tag: tags.typeName, color: '#005f87' },
    { tag: tags.string, color: '#0a6b1f' },
    { tag: [tags.number, tags.atom], color: '#9a4a00' },
    { tag: tags.comment, color: '#5c6370', fontStyle: 'italic' },
    { tag: tags.meta, color: '#6a4400' },
]);

// The compiler's messages: each line it names, and the character at its
// column, marked as an error or a warning, with the message as its title.
const setMarks = StateEffect.define();
const marks = StateField.define({
    create: () => Decoration.none,
    update(value, transaction) {
        for (const effect of transaction.effects) {
            if (effect.is(setMarks))
                return effect.value;
        }
        return transaction.docChanged ? value.map(transaction.changes) : value;
    },
    provide: (field) => EditorView.decorations.from(field),
});

// The accessible name, which follows the page's language.
const label = new Compartment();
const labelled = (name) => EditorView.contentAttributes.of({ 'aria-label': name });

// An editor in `parent`, holding `text`; `name` is its accessible name,
// and changed(text) hears of every change.
export function createEditor(parent, { text, name, changed = () => {} }) {
    return new EditorView({
        parent,
        state: EditorState.create({
            doc: text,
            extensions: [
                lineNumbers(),
                highlightActiveLineGutter(),
                // It grows with the text, and never scrolls.
                EditorView.lineWrapping,
                drawSelection(),
                history(),
                // Four spaces, as the course's sources indent.
                indentUnit.of('    '),
                EditorState.tabSize.of(4),
                indentOnInput(),
                bracketMatching(),
                c,
                syntaxHighlighting(highlight),
                marks,
                // Tab indents; Escape, then Tab, leaves the editor.
                keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
                label.of(labelled(name)),
                EditorView.updateListener.of((update) => {
                    if (update.docChanged)
                        changed(update.state.doc.toString());
                }),
            ],
        }),
    });
}

export function nameEditor(view, name) {
    view.dispatch({ effects: label.reconfigure(labelled(name)) });
}

export function textOf(view) {
    return view.state.doc.toString();
}

export function setText(view, text) {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

// The text as another tab of the page left it: only what differs is
// replaced, so the cursor and the marks stay where the text around them
// is the same, and this tab's undo does not take back the other's change.
export function takeText(view, text) {
    const old = view.state.doc.toString();
    if (old === text)
        return;
    let from = 0;
    while (from < old.length && from < text.length && old[from] === text[from])
        from++;
    let oldTo = old.length;
    let newTo = text.length;
    while (oldTo > from && newTo > from && old[oldTo - 1] === text[newTo - 1]) {
        oldTo--;
        newTo--;
    }
    view.dispatch({
        changes: { from, to: oldTo, insert: text.slice(from, newTo) },
        annotations: Transaction.addToHistory.of(false),
    });
}

// Marks what the compiler says of `file` ("main.c:LINE:COLUMN: error:
// text", and fatal error and warning; a note marks nothing), and forgets the marks before.
// Returns the lines marked.
export function markMessages(view, messages, file = 'main.c') {
    const { doc } = view.state;
    const found = [];
    const pattern = new RegExp(`^${file.replace(/\./g, '\\.')}:(\\d+):(\\d+): (?:fatal )?(error|warning): (.*)$`, 'gm');
    for (const [, line, column, severity, message] of messages.matchAll(pattern)) {
        const at = doc.line(Math.min(Math.max(1, Number(line)), doc.lines));
        const from = Math.min(at.from + Math.max(0, Number(column) - 1), at.to);
        found.push({ line: at, from, to: Math.min(from + 1, at.to), severity, message });
    }
    const ranges = [];
    for (const { line, from, to, severity, message } of found) {
        ranges.push(Decoration.line({ class: `cm-marked-${severity}`, attributes: { title: message } }).range(line.from));
        if (to > from)
            ranges.push(Decoration.mark({ class: `cm-marked-at-${severity}` }).range(from, to));
    }
    view.dispatch({ effects: setMarks.of(Decoration.set(ranges, true)) });
    return [...new Set(found.map(({ line }) => line.number))];
}
