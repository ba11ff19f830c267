// What the compiler's messages a first-year student meets most usually
// mean, in one line each (an entry of the words' catalogue): a table of
// the messages of gcc (as ./check runs it) and of clang (as the page runs
// it) to the entry that explains them. No compiler here speaks
// Portuguese; the hint does.
//
// The messages come as ./check has them (UTF-8 bytes as Latin-1 text) or
// as the page decoded them, and gcc quotes with ' or with ‘ ’ by locale:
// a quote here is any of them.

const QUOTE = String.raw`(?:'|‘|’|\xe2\x80[\x98\x99])`;
// ld quotes a name it could not find as `name'.
const LINKER_QUOTE = String.raw`(?:\x60|${QUOTE})`;
const pattern = (source) => new RegExp(source.replaceAll('Q', QUOTE));
const NAME = String.raw`(?:::)?([A-Za-z_]\w*)`;

// [entry, pattern]: the first that matches a message line gives its hint;
// a pattern's named groups are the entry's parameters.
export const COMPILER_HINTS = [
    // Before the undeclared and the implicit declaration: these are known.
    ['hintVisualStudioScanf', pattern(String.raw`implicit declaration of function Q(?<standard>[fs]?scanf)_sQ`
        + String.raw`|call to undeclared function Q(?<standard2>[fs]?scanf)_sQ`
        + String.raw`|Q(?<standard3>[fs]?scanf)_sQ was not declared in this scope`
        + String.raw`|use of undeclared identifier Q(?<standard4>[fs]?scanf)_sQ`
        + String.raw`|undefined (?:reference to ${LINKER_QUOTE}|symbol: )(?<standard5>[fs]?scanf)_s\b`)],
    ['hintMissingHeader', pattern(String.raw`note: include Q<(?<header>[\w./]+)>Q or provide a declaration of Q(?<name>\w+)Q`
        + String.raw`|note: include the header <(?<header2>[\w./]+)> or explicitly provide a declaration for Q(?<name2>\w+)Q`
        + String.raw`|note: Q(?<name3>\w+)Q is defined in header Q<(?<header3>[\w./]+)>Q`)],
    ['hintHeaderNotFound', pattern(String.raw`fatal error: (?:Q(?<header>[\w./]+)Q file not found|(?<header2>[\w./]+): No such file or directory)`)],
    ['hintImplicitDeclaration', pattern(String.raw`implicit declaration of function Q(?<name>\w+)Q|call to undeclared function Q(?<name2>\w+)Q`)],
    ['hintUndeclared', pattern(String.raw`Q(?<name>\w+)Q undeclared|use of undeclared identifier Q(?<name2>\w+)Q`
        + String.raw`|Q(?<name3>\w+)Q was not declared in this scope`)],
    ['hintScanfWithoutAddress', pattern(String.raw`format Q%[^ ]*Q expects argument of type Q[^*‘’']*\*Q, but argument \d+ has type Q[^*‘’']*Q`
        + String.raw`|format specifies type Q[^*']*\*Q but the argument has type Q[^*']*Q`)],
    ['hintFormatMismatch', pattern(String.raw`format Q%[^ ]*Q expects argument of type|format specifies type`)],
    ['hintMissingReturn', /control reaches end of non-void function|non-void function does not return a value/],
    ['hintMissingBrace', pattern(String.raw`expected declaration or statement at end of input|error: expected Q\}Q`)],
    ['hintExtraBrace', pattern(String.raw`extraneous closing brace|expected (?:identifier or Q\(Q|declaration) before Q\}Q token`)],
    ['hintAssignmentInCondition', /suggest parentheses around assignment used as truth value|using the result of an assignment as a condition without parentheses/],
    ['hintUninitialized', pattern(String.raw`Q(?<name>\w+)Q (?:is|may be) used uninitialized`
        + String.raw`|variable Q(?<name2>\w+)Q is (?:uninitialized when used|used uninitialized whenever)`)],
    ['hintVoidMain', pattern(String.raw`return type of QmainQ is not QintQ|Q${NAME}Q must return QintQ`)],
    ['hintMissingSemicolon', pattern(String.raw`error: expected (?:Q;Q|Q,Q or Q;Q) (?:before|after|at end)`)],
];

const WINDOWS_HEADERS = ['conio.h', 'windows.h'];

// file:line:column: error|warning|note: the message
const LOCATED = /^[^:\n]+:(\d+):(?:\d+:)? (error|warning|note|fatal error): /;

// A hint's parameters: its named groups, the numbered twins (name2) under
// the name.
function parametersOf(found) {
    const parameters = {};
    for (const [name, value] of Object.entries(found.groups ?? {})) {
        if (value !== undefined)
            parameters[name.replace(/\d+$/, '')] = value;
    }
    return parameters;
}

// The hints of the compiler's messages, in their order, each entry once:
// [{ entry, line (where the message that gave it points, the error of a
// note), parameters }]. A name that a missing header explains, or one of
// `explained` (named by a note of its own), gets no hint as undeclared.
export function compilerHints(text, explained = []) {
    const hints = [];
    let line = null;
    for (const message of text.split('\n')) {
        const located = LOCATED.exec(message);
        if (located && located[2] !== 'note')
            line = Number(located[1]);
        const hint = COMPILER_HINTS.find(([, test]) => test.test(message));
        if (!hint || hints.some(({ entry }) => entry === hint[0]))
            continue;
        hints.push({ entry: hint[0], line: located ? line : null, parameters: parametersOf(hint[1].exec(message)) });
    }
    // conio.h and windows.h have notes of their own (judgment.js's sourceNotes).
    const windowsOnly = hints.findIndex(({ entry, parameters }) => entry === 'hintHeaderNotFound'
        && WINDOWS_HEADERS.includes(parameters.header.toLowerCase()));
    if (windowsOnly >= 0)
        hints.splice(windowsOnly, 1);
    const named = new Set([...explained, ...hints.filter(({ entry }) => entry === 'hintMissingHeader')
        .map(({ parameters }) => parameters.name)]);
    return hints.filter(({ entry, parameters }) => !(['hintImplicitDeclaration', 'hintUndeclared'].includes(entry)
        && named.has(parameters.name)));
}
