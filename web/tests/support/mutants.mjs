// Mutants of a C solution: each a named rule, a habit or slip of a student,
// applied at one place of the source chosen from the rule and the program's
// name alone, so that every run makes the same mutants.

// The parts of a source that are code: not a comment, a string or character
// literal, or a preprocessor line. One flag a character.
function codeMask(source) {
    const code = new Uint8Array(source.length);
    let at = 0;
    let lineStart = true;
    while (at < source.length) {
        const character = source[at];
        if (lineStart && /[ \t]/.test(character)) {
            code[at++] = 1;
            continue;
        }
        if (lineStart && character === '#') {
            while (at < source.length && source[at] !== '\n')
                at += source[at] === '\\' ? 2 : 1;
            continue;
        }
        lineStart = character === '\n';
        if (source.startsWith('//', at)) {
            at = source.indexOf('\n', at);
            at = at < 0 ? source.length : at;
        } else if (source.startsWith('/*', at)) {
            at = source.indexOf('*/', at + 2);
            at = at < 0 ? source.length : at + 2;
        } else if (character === '"' || character === '\'') {
            for (at++; at < source.length && source[at] !== character && source[at] !== '\n'; at++) {
                if (source[at] === '\\')
                    at++;
            }
            at++;
        } else {
            code[at++] = 1;
        }
    }
    return code;
}

// The matches of pattern (global) that lie wholly in code.
function inCode(source, pattern) {
    const code = codeMask(source);
    return [...source.matchAll(pattern)].filter((found) => {
        for (let at = found.index; at < found.index + found[0].length; at++) {
            if (!code[at])
                return false;
        }
        return true;
    });
}

// The end of the parenthesised text that starts right after `open` (the
// index of its "("): the index of the matching ")", a parenthesis in a
// literal or a comment left out.
function closing(source, open) {
    const code = codeMask(source);
    let depth = 0;
    for (let at = open; at < source.length; at++) {
        if (!code[at])
            continue;
        if (source[at] === '(')
            depth++;
        else if (source[at] === ')' && --depth === 0)
            return at;
    }
    return -1;
}

// A call statement of one of the functions at `at`: `name(...);` with its
// end, or null.
function callStatement(source, at, names) {
    const found = new RegExp(`^(?:${names})\\s*\\(`).exec(source.slice(at));
    if (!found)
        return null;
    const end = closing(source, at + found[0].length - 1);
    const semicolon = end < 0 ? null : /^\s*;/.exec(source.slice(end + 1));
    return semicolon ? { start: at, end: end + 1 + semicolon[0].length } : null;
}

// Each prompt written right before a read: the write's statement and the
// read's that follows it.
function promptsAndReads(source) {
    const pairs = [];
    for (const found of inCode(source, /\b(?:printf|puts)\b/g)) {
        const prompt = callStatement(source, found.index, 'printf|puts');
        const gap = prompt && /^\s*/.exec(source.slice(prompt.end))[0].length;
        const read = prompt && callStatement(source, prompt.end + gap, 'scanf');
        if (read)
            pairs.push({ prompt, read });
    }
    return pairs;
}

const REPLACED = { '<': '<=', '<=': '<', '>': '>=', '>=': '>', '==': '!=', '!=': '==' };

// Each rule: the places it can be applied at, and the source with it applied
// at one of them. A place is a match of the source with { index, 0: text }.
const RULES = {
    relational_operator: {
        places: (source) => inCode(source, /(?<![<>=!-])(?:<=|>=|==|!=|<|>)(?![<>=])/g),
        apply: (source, place) => splice(source, place.index, place[0].length, REPLACED[place[0]]),
    },
    // The right side of a loop's comparison, one more.
    bound_moved_by_one: {
        places: (source) => inCode(source, /\b(?:for|while)\s*\(/g).flatMap((loop) => {
            const open = loop.index + loop[0].length - 1;
            const head = source.slice(open + 1, closing(source, open));
            const condition = loop[0].startsWith('for') ? head.split(';')[1] ?? '' : head;
            const offset = open + 1 + (loop[0].startsWith('for') ? head.indexOf(';') + 1 : 0);
            const comparison = /(?:<=|>=|<|>)(?![<>=])\s*[^&|()]*[^&|()\s](?=\s*(?:&&|\|\||$))/.exec(condition);
            return comparison ? [{ index: offset + comparison.index + comparison[0].length, 0: '' }] : [];
        }),
        apply: (source, place) => splice(source, place.index, 0, ' + 1'),
    },
    // An integer, one more; not a return's status, which no case judges.
    literal_changed: {
        places: (source) => inCode(source, /(?<![\w.])\d+(?![\w.])/g)
            .filter((found) => !/\breturn\s*$/.test(source.slice(0, found.index))),
        apply: (source, place) => splice(source, place.index, place[0].length, String(Number(place[0]) + 1)),
    },
    prompt_after_its_read: {
        places: (source) => promptsAndReads(source).map((pair) => ({ index: pair.prompt.start, 0: '', pair })),
        apply: (source, { pair: { prompt, read } }) => source.slice(0, prompt.start)
            + source.slice(read.start, read.end) + source.slice(prompt.end, read.start)
            + source.slice(prompt.start, prompt.end) + source.slice(read.end),
    },
    flush_removed: {
        places: (source) => inCode(source, /[ \t]*fflush\s*\(\s*stdout\s*\)\s*;[ \t]*\n?/g),
        apply: (source, place) => splice(source, place.index, place[0].length, ''),
    },
    // An endless loop in main, right before its last return.
    endless_loop_before_the_end: {
        places: (source) => inCode(source, /\n([ \t]*)return\b/g).slice(-1),
        apply: (source, place) => splice(source, place.index + 1, 0, `${place[1]}for (;;)\n${place[1]}    ;\n`),
    },
    // Every float a double, as a student who writes double throughout.
    float_as_double: {
        places: (source) => (inCode(source, /\bfloat\b/g).length ? [{ index: 0, 0: '' }] : []),
        apply: (source) => {
            const floats = inCode(source, /\bfloat\b/g);
            return floats.reduceRight((text, found) => splice(text, found.index, found[0].length, 'double'), source);
        },
    },
    // A blank at the end of a prompt's text, before its line break if it
    // has one.
    blank_in_prompt: {
        places: (source) => promptsAndReads(source).flatMap(({ prompt }) => {
            const literal = /"((?:[^"\\\n]|\\.)*)"/.exec(source.slice(prompt.start, prompt.end));
            if (!literal)
                return [];
            const inside = literal[1].endsWith('\\n') ? literal[1].length - 2 : literal[1].length;
            return [{ index: prompt.start + literal.index + 1 + inside, 0: '' }];
        }),
        apply: (source, place) => splice(source, place.index, 0, ' '),
    },
    crlf_line_ends: {
        places: (source) => (source.includes('\n') ? [{ index: 0, 0: '' }] : []),
        apply: (source) => source.replace(/\r?\n/g, '\r\n'),
    },
};

export const RULE_NAMES = Object.keys(RULES);

function splice(text, index, length, inserted) {
    return text.slice(0, index) + inserted + text.slice(index + length);
}

// FNV-1a of a text: the same number on every run.
function hash(text) {
    let value = 0x811c9dc5;
    for (const character of text)
        value = Math.imul(value ^ character.charCodeAt(0), 0x01000193) >>> 0;
    return value;
}

// The source with the rule applied at the place the rule and the program
// choose, or null where the rule has no place in it.
export function mutate(rule, program, source) {
    const places = RULES[rule].places(source);
    if (!places.length)
        return null;
    const mutated = RULES[rule].apply(source, places[hash(`${rule}:${program}`) % places.length]);
    return mutated === source ? null : mutated;
}
