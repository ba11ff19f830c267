// The language a student's solution is compiled in, C or C++: the choice
// beside the editor, kept for each program in the browser's storage once the
// student makes it; until then, the language the source reads as, so that a
// C++ file pasted in compiles as C++ without a word.

// What only C++ has, outside comments and literals: a standard header
// without .h (<iostream>, <cstdio>, <string>), a namespace, the streams.
const CPLUSPLUS = [
    /#[ \t]*include[ \t]*<[^>.\n]+>/,
    /\busing[ \t\n]+namespace\b/,
    /\bstd[ \t]*::/,
    /\b(?:cin|cout|cerr)[ \t\n]*(?:>>|<<)/,
];
const COMMENTS_AND_LITERALS = /\/\/[^\n]*|\/\*[^]*?\*\/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'/g;

export const LANGUAGES = ['C', 'C++'];

export function languageOf(source) {
    const code = source.replace(COMMENTS_AND_LITERALS, ' ');
    return CPLUSPLUS.some((pattern) => pattern.test(code)) ? 'C++' : 'C';
}

const storageKey = `programas:language:${location.pathname}`;

function chosenBefore() {
    try {
        const kept = localStorage.getItem(storageKey);
        return LANGUAGES.includes(kept) ? kept : null;
    } catch {
        return null;
    }
}

// select: the page's <select> of LANGUAGES; source: the editor's text now.
// follow(text) is told each change of the text.
export function setUpLanguage(select, source) {
    let chosen = chosenBefore();
    select.value = chosen ?? languageOf(source);
    select.addEventListener('change', () => {
        chosen = select.value;
        try {
            localStorage.setItem(storageKey, chosen);
        } catch {
            // a browser that keeps nothing: the choice lasts as long as the page
        }
    });
    select.disabled = false;
    return {
        follow(text) {
            if (!chosen)
                select.value = languageOf(text);
        },
        current: () => select.value,
    };
}
