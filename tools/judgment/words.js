// Every sentence a check's report, the page and ./check write lives in the
// catalogues words/<language>.json, one per language, which ./check's own
// Python (tools/checker/words.py) reads too. An entry is a text with
// {placeholders}, or plural forms { count: "<parameter>", one, other }
// chosen by that parameter (one for exactly 1; a list counts its items).
// A parameter given as a list is written as its items joined by ", ".
// Texts given as parameters are already as the report shows them (escaped
// where they came from a program or a compiler).
//
// wordsIn(locale) gives one function an entry, named as in the catalogue,
// taking the entry's parameters; the few entries whose words depend on a
// parameter beyond placing it are put together below from smaller ones.

import en from './words/en.json' with { type: 'json' };
import ptBR from './words/pt-BR.json' with { type: 'json' };

export const CATALOGUES = Object.freeze({ en, 'pt-BR': ptBR });
export const DEFAULT_LOCALE = 'en';
const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

function written(value) {
    return Array.isArray(value) ? value.join(', ') : String(value);
}

// One entry of a catalogue with its parameters.
export function format(entry, parameters = {}) {
    let text = entry;
    if (typeof entry === 'object') {
        const count = parameters[entry.count];
        if (count === undefined)
            throw new Error(`the plural count "${entry.count}" is not given`);
        text = (Array.isArray(count) ? count.length : count) === 1 ? entry.one : entry.other;
    }
    return text.replace(PLACEHOLDER, (_, name) => {
        if (!(name in parameters))
            throw new Error(`the parameter "${name}" is not given`);
        return written(parameters[name]);
    });
}

// Entries put together from others: say(name, parameters) is one entry.
const COMPOSED = {
    headingCompiled: (say, { program, file, language, compiler, sanitizers }) => say('headingCompiled', {
        program, file, compiler,
        language: language ? say('languageNamed', { language }) : '',
        sanitizers: sanitizers.length ? say('withSanitizers', { count: sanitizers.length,
            first: sanitizers.slice(0, -1), last: sanitizers.at(-1) }) : say('withoutSanitizers'),
    }),
    input: (say, { terminal }) => say(terminal ? 'inputTyped' : 'input'),
    byteShown: (say, { text, name }) => say(name ? 'byteShownNamed' : 'byteShown', { text, name }),
    memoryLimit: (say, { amount, wholeJail }) => say(wholeJail ? 'memoryLimitWholeJail' : 'memoryLimit', { amount }),
    trapWords: (say, { found, location, function: inFunction }) => say(inFunction ? 'trapWordsInFunction' : 'trapWords',
        { found, location, function: inFunction }),
    extraLineBreak: (say, { cases, fromFgets }) => say('extraLineBreak',
        { cases: cases.length <= 3 ? cases : say('casesCount', { count: cases.length }),
            cause: say(fromFgets ? 'extraLineBreakFgets' : 'extraLineBreakPrintf') }),
    budget: (say, { seconds, cases }) => say('budget', { seconds, cases, count: cases.length }),
    tally: (say, { passed, failed }) => say('tally',
        { passed: say('passedCount', { count: passed }), failed: say('failedCount', { count: failed }) }),
};

const made = new Map();

// The words of one language (a key of CATALOGUES), as functions.
export function wordsIn(locale) {
    if (!made.has(locale)) {
        const catalogue = CATALOGUES[locale];
        if (!catalogue)
            throw new Error(`no catalogue for ${locale}`);
        const say = (name, parameters) => format(catalogue[name], parameters);
        const entries = Object.fromEntries(Object.keys(catalogue).map((name) => [name,
            COMPOSED[name] ? (parameters = {}) => COMPOSED[name](say, parameters)
                : (parameters = {}) => say(name, parameters)]));
        made.set(locale, Object.freeze(entries));
    }
    return made.get(locale);
}

// The English words, the judgment's default (the page chooses its own:
// web/page/page-language.js).
export const words = wordsIn(DEFAULT_LOCALE);
