// The judgment of a student's program, one for ./check and the page: from
// the raw runs of a submission's cases (what its runner recorded) to each
// case's result, the notes, and every line of the report, worded by
// words.js. ./check hands its runs over through cli.mjs; the page imports
// this module itself. No DOM, no node: plain ECMAScript.
//
// Byte strings are Latin-1 text, one character a byte, as the cases come
// (tools/suite/cli.py cases).
//
// A raw run (RawRun), as a runner records it:
//   stdout               what the program wrote there, up to output_limit
//   stderr               { start, end, left_out }: the first bytes of its
//                        standard error, its last, and how many between
//                        them were not kept (0: start and end are all)
//   status               the exit status, minus the signal that ended it;
//                        null when the runner stopped it, or where unknown
//   timed_out, output_limit_reached   the runner stopped it for that
//   time_limit           seconds it was given
//   output_limit         bytes of standard output it was given
//   limit                the limit of the jail that stopped it, as data
//                        ({ kind: cpu|file|memory|processes|open_files,
//                        amount, whole_jail }), or null
//   jail_failure         why the jail could not be made, or null
//   killed               the jail's memory limit stopped one of its
//                        processes (whatever the program then wrote)
//   reads                on a terminal: the bytes of stdout written when
//                        the program began each read, in order, those
//                        after the last answer too; null where the runner
//                        cannot tell a read (then no read is judged)
//   sanitizer_report     a sanitizer's report the runner had apart from
//                        standard error (the page's trap), or null
//   seconds              how long it ran
//
// A case's result (CaseResult), made by caseResult; the JSON of ./check
// --json, the report and the gradebook are made of it:
//   name, terminal (a dialogue typed on a terminal), comment (the case's),
//   input (stdin, or the answers typed)
//   passed               the verdict
//   expected             every accepted output
//   closest_expected     the accepted output the actual one comes closest to
//   actual               standard output as compared (console clears left out)
//   first_difference     the index of the first byte where the two differ, or null
//   console_clear_left_out, extra_line_break (passed with one more at the end)
//   status               the exit status where the program ended by itself, else null
//   signal, signal_number  the signal that ended it (words, number), or null
//   timed_out, time_limit, output_limit_reached, output_limit
//   limit_reached, limit the jail's limit that stopped it (words, data), or null
//   sanitizer_report     the report from its first line on, or null
//   stderr               standard error as kept (start, the marker, end)
//   stderr_left_out      bytes of standard error not kept
//   output_lost          the program was stopped: unflushed output lost
//   unprompted_read      [the prompt, what was written] of the first read
//                        made before its prompt, or null
//   prompt_on_stderr     that prompt was written to standard error instead
//   prompt_without_blank [the prompt, what was written] where all that the
//                        prompt lacked at its read was its last blanks, or null
//   read_after_last_answer  it read again after the last answer (a console
//                        would wait there): a note, the verdict kept
//   jail_failure, seconds

import { compilerHints } from './hints.js';
import limits from './limits.json' with { type: 'json' };
import { DEFAULT_LOCALE, wordsIn } from './words.js';

/* eslint-disable no-control-regex -- the bytes of a program's output are what these look at */

// The clear of a console on a terminal: this suite's console layer writes
// ESC[H ESC[2J, the clear command of an xterm the same and then ESC[3J. A
// screen effect, not text.
const CONSOLE_CLEAR = /\x1b\[H\x1b\[2J(?:\x1b\[3J)?/g;
const CONSOLE_CLEAR_LONGEST = '\x1b[H\x1b[2J\x1b[3J'.length;
// The first line of a report: AddressSanitizer's and LeakSanitizer's
// "ERROR: ...Sanitizer", a fatal signal or an internal failure of one, or
// UndefinedBehaviorSanitizer's "file:line:column: runtime error: ...". A
// warning alone ("WARNING: AddressSanitizer failed to allocate ...") is none.
const SANITIZER_REPORT = /^(?:==\d+==)?(?:ERROR: [A-Za-z]+Sanitizer|[A-Za-z]+Sanitizer(?::DEADLYSIGNAL| CHECK failed))|^[^\n]*runtime error: /m;
// Frames of the sanitizer's own code and of the C library's start: the
// program's own frames say more.
const SANITIZER_FRAME = /\/libsanitizer\/|__interceptor_|\/sysdeps\/|\/csu\/|in _start /;
const NAMES = { '\n': 'lineBreak', ' ': 'blank', '\t': 'tab', '\r': 'carriageReturn', '\0': 'nul' };
const WRITTEN = { '\n': '\\n', '\r': '\\r', '\t': '\\t', '\0': '\\0', '\\': '\\\\', '"': '\\"', '\x1b': '\\e' };
// Linux's numbers of the signals a report names.
const SIGNAL_NAMES = { 1: 'SIGHUP', 2: 'SIGINT', 3: 'SIGQUIT', 4: 'SIGILL', 5: 'SIGTRAP', 6: 'SIGABRT', 7: 'SIGBUS',
    8: 'SIGFPE', 9: 'SIGKILL', 11: 'SIGSEGV', 13: 'SIGPIPE', 15: 'SIGTERM', 24: 'SIGXCPU', 25: 'SIGXFSZ', 31: 'SIGSYS' };
export const SIGNAL = Object.freeze({ SIGABRT: 6, SIGFPE: 8, SIGSEGV: 11 });
const LIMIT_WORDS = { cpu: 'cpuLimit', file: 'fileLimit', memory: 'memoryLimit', processes: 'processLimit',
    open_files: 'openFilesLimit' };
// A character a report shows as an escape, though UTF-8 has it.
const INVISIBLE = /^[\p{C}\p{Z}]$/u;
const LINES_SHOWN = 30;
const INPUT_LINES_SHOWN = 10;
const WIDTH = 100;
const WARNINGS_SHOWN = 10;
// Lines that say where the warning after them is: in a function, in an
// included file.
const WARNING_CONTEXT = /^(?:In file included from |\s+from |\S[^:]*: (?:In|At) )/;
// A character of UTF-8 beyond ASCII, well formed.
const UTF8_CHARACTER = /[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}/y;
// What a run is given, limits.json's, which ./check's runner reads too:
// standard output up to OUTPUT_LIMIT bytes, or outputTimesExpected times
// the longest output a case accepts; standard error kept at its first
// STDERR_LIMIT bytes and as many at its end (a compiler's messages too).
export const OUTPUT_LIMIT = limits.outputBytes;
export const STDERR_LIMIT = limits.stderrBytes;
// The verdicts of a submission, as the gradebook writes them.
export const VERDICT = Object.freeze({ PASSED: 'passed', FAILED: 'failed', COMPILE_ERROR: 'compile error',
    OVER_BUDGET: 'over budget' });

// The words of the report under way (words.js): a judgment is one
// synchronous call, which speaking() gives the language it was asked for.
let words = wordsIn(DEFAULT_LOCALE);

function speaking(locale, work) {
    const before = words;
    words = wordsIn(locale ?? DEFAULT_LOCALE);
    try {
        return work();
    } finally {
        words = before;
    }
}

// The field of a case (tools/suite/cases.py's JSON) that holds its comment
// in a language other than English.
const COMMENT_FIELDS = { 'pt-BR': 'comment_pt' };

const utf8 = new TextDecoder();
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const windows1252 = new TextDecoder('windows-1252');

function byteArray(bytes) {
    const array = new Uint8Array(bytes.length);
    for (let index = 0; index < bytes.length; index++)
        array[index] = bytes.charCodeAt(index);
    return array;
}

export function decode(bytes) {
    return utf8.decode(byteArray(bytes));
}

// A program's output as its letters: a source saved in Windows-1252 (as
// Windows' editors save it) writes its accents so, and a byte of that is
// seldom UTF-8.
export function decodeOutput(bytes) {
    const array = byteArray(bytes);
    try {
        return strictUtf8.decode(array);
    } catch {
        return windows1252.decode(array);
    }
}

// Text that a report shows but no one here wrote (a compiler's messages, a
// sanitizer's report): whatever a terminal would act on (C0 and C1
// controls, DEL, the bidirectional overrides and isolates, lone
// surrogates) as an escape; oneLine escapes a line break and a tab too.
const HIDDEN = /[\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\ud800-\udfff]/gu;
const HIDDEN_ONE_LINE = /[\t\n\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\ud800-\udfff]/gu;
const NAMED = { '\t': '\\t', '\n': '\\n', '\r': '\\r' };
export function printable(text, oneLine = false) {
    return text.replace(oneLine ? HIDDEN_ONE_LINE : HIDDEN, (character) => {
        const code = character.codePointAt(0);
        return NAMED[character] ?? (code < 0x100 ? `\\x${code.toString(16).padStart(2, '0')}`
            : `\\u${code.toString(16).padStart(4, '0')}`);
    });
}

// Bytes, as the inside of a case's string (tools/suite/cases.py's escape).
export function escape(data) {
    let text = '';
    for (let index = 0; index < data.length; index++) {
        const character = data[index];
        const code = character.charCodeAt(0);
        if (code === 0 && /[0-9]/.test(data[index + 1] ?? ''))
            text += '\\x00';
        else if (WRITTEN[character])
            text += WRITTEN[character];
        else
            text += code >= 0x20 && code < 0x7f ? character : `\\x${code.toString(16).padStart(2, '0')}`;
    }
    return text;
}

export function signalInWords(number) {
    const name = SIGNAL_NAMES[number];
    return name ? words.signalNamed({ words: words[name](), name }) : words.signal({ number });
}

export function limitInWords(limit) {
    return words[LIMIT_WORDS[limit.kind]]({ amount: limit.amount, wholeJail: Boolean(limit.whole_jail) });
}

// Python's "%g" of a number of seconds.
function seconds(value) {
    return String(Number(value.toPrecision(6)));
}

// A text kept at its start and its end ({ start, end, left_out }), with
// the marker of what was left out on a line of its own between them.
export function keptText({ start = '', end = '', left_out: leftOut = 0 }) {
    return leftOut ? `${start}\n${words.bytesLeftOut({ count: leftOut })}\n${end}` : start + end;
}

function commonLength(one, other) {
    const shorter = Math.min(one.length, other.length);
    for (let index = 0; index < shorter; index++) {
        if (one[index] !== other[index])
            return index;
    }
    return shorter;
}

export function firstDifference(expected, actual) {
    return expected === actual ? null : commonLength(expected, actual);
}

export function shownOutput(stdout) {
    return stdout.replace(CONSOLE_CLEAR, '');
}

// shownOutput of a text that comes in parts, as a program writes it, each
// part at the cost of its own length: what may still be the start of a
// console clear is held back until the next part tells. Keeps the first
// `keep` characters, and counts all.
export class ShownOutput {
    #keep;
    #kept = '';
    #length = 0;
    #held = '';

    constructor(keep) {
        this.#keep = keep;
    }

    add(text) {
        const given = this.#held + text;
        // A clear found from here on may go on past what is given so far.
        const open = given.length - CONSOLE_CLEAR_LONGEST + 1;
        let from = 0;
        CONSOLE_CLEAR.lastIndex = 0;
        for (let found = CONSOLE_CLEAR.exec(given); found && found.index < open; found = CONSOLE_CLEAR.exec(given)) {
            this.#take(given.slice(from, found.index));
            from = CONSOLE_CLEAR.lastIndex;
        }
        CONSOLE_CLEAR.lastIndex = 0;
        const held = Math.max(from, open);
        this.#take(given.slice(from, held));
        this.#held = given.slice(held);
    }

    get length() {
        return this.#length + shownOutput(this.#held).length;
    }

    get text() {
        return (this.#kept + shownOutput(this.#held)).slice(0, this.#keep);
    }

    #take(part) {
        this.#length += part.length;
        if (this.#kept.length < this.#keep)
            this.#kept += part.slice(0, this.#keep - this.#kept.length);
    }
}

// The report a sanitizer wrote into the text, from its first line on, or
// null.
export function sanitizerReport(text) {
    const found = SANITIZER_REPORT.exec(text);
    return found ? text.slice(found.index) : null;
}

// What the page's engine stopped, as a native run under the sanitizers
// would have it: UndefinedBehaviorSanitizer's trap (at a line of main.c,
// for the reason the trap gives) and an exhausted stack as a sanitizer's
// report, the rest as the signal the program would get. fault: { stack,
// trap (an unreachable was reached), arithmetic (the engine's integer
// divide or remainder) }; place: { location, function, reason } or null.
// Gives the run's status, the report, and words for the page's status line,
// in `locale`.
export function engineFault(fault, place, locale = DEFAULT_LOCALE) {
    return speaking(locale, () => faultOf(fault, place));
}

function faultOf({ stack = false, trap = false, arithmetic = false }, place) {
    if (stack) {
        const at = place?.location ?? 'main.c';
        const where = `${place?.function ? words.inFunction({ function: place.function }) : ''}`
            + `${place ? words.atLocation({ location: at }) : ''}`;
        return { status: 1, report: `${at}: runtime error: ${words.stackRanOut()}\n`, words: words.stackRanOutWords({ where }) };
    }
    if (trap && place?.location) {
        const found = trapReason(place.reason);
        return {
            status: 1,
            report: `${place.location}: runtime error: ${found}\nSUMMARY: UndefinedBehaviorSanitizer: undefined-behavior `
                + `${place.location}${place.function ? ` in ${place.function}` : ''}\n`,
            words: words.trapWords({ found, location: place.location, function: place.function }),
            found,
        };
    }
    // abort() and a failed assert trap in the C library itself.
    const signal = trap ? SIGNAL.SIGABRT : arithmetic ? SIGNAL.SIGFPE : SIGNAL.SIGSEGV;
    return { status: -signal, report: null, words: words.endedBySignal({ signal: signalInWords(signal) }).trim() };
}

// A trap's reason in the words of the sanitizer's own report: clang's
// check of a division says "integer divide or remainder overflowed" for
// the division by zero it mostly finds, which the sanitizer's runtime
// calls so.
function trapReason(reason) {
    if (!reason)
        return words.undefinedBehaviour();
    if (/divide or remainder/i.test(reason))
        return words.divisionByZero();
    return `${reason[0].toLowerCase()}${reason.slice(1)}`;
}

// The report's heading, the first frames of its first stack that are the
// program's own, and its summary.
export function sanitizerSummary(report, framesShown = 3) {
    const kept = [];
    let stack = null; // null before the first stack, false after it
    let frames = 0;
    for (let line of report.split(/\r\n|\r|\n/)) {
        line = line.replace(/^==\d+==/, '').trimEnd();
        if (/^\s+#\d+ /.test(line)) {
            if (stack !== false) {
                stack = true;
                if (frames < framesShown && !SANITIZER_FRAME.test(line)) {
                    frames += 1;
                    kept.push(`  ${line.trim()}`);
                }
            }
            continue;
        }
        if (stack)
            stack = false;
        if (line.includes('ERROR:') || line.includes('runtime error:') || line.startsWith('SUMMARY:'))
            kept.push(line.trim());
    }
    return (kept.length ? kept : report.split(/\r\n|\r|\n/).slice(0, 8)).map((line) => printable(line));
}

// The code point of a character that UTF8_CHARACTER found.
function codePoint(character) {
    let value = character.charCodeAt(0) & (0xff >> (character.length + 1));
    for (let index = 1; index < character.length; index++)
        value = (value << 6) | (character.charCodeAt(index) & 0x3f);
    return value;
}

// [start, end, text] of each character of the bytes as a report shows it,
// in order: a printable character of UTF-8 as itself, every other byte as
// a cases file writes it.
function* pieces(data) {
    let index = 0;
    while (index < data.length) {
        UTF8_CHARACTER.lastIndex = index;
        const character = data.charCodeAt(index) >= 0x80 ? UTF8_CHARACTER.exec(data) : null;
        const text = character ? String.fromCodePoint(codePoint(character[0])) : null;
        if (text && !INVISIBLE.test(text)) {
            yield [index, index + character[0].length, text];
            index += character[0].length;
        } else {
            yield [index, index + 1, escape(data[index])];
            index += 1;
        }
    }
}

// How many code points a piece's text is: a character of UTF-8 is one, an
// escape is ASCII.
function widthOf(text) {
    return text.codePointAt(0) > 0xffff ? 1 : text.length;
}

// The bytes as the inside of a quoted string of the report.
export function shown(data) {
    const texts = [];
    for (const [, , text] of pieces(data))
        texts.push(text);
    return texts.join('');
}

function widthBefore(data, index) {
    let width = 0;
    for (const [, end, text] of pieces(data)) {
        if (end > index)
            break;
        width += widthOf(text);
    }
    return width;
}

function* quoted(data) {
    yield '"';
    for (const [, , text] of pieces(data))
        yield text;
    yield '"';
}

// The code points [from, to) of the data shown in quotes, and whether more
// follow them: the pieces past them are not looked at, so a long line
// costs what is shown of it.
function quotedPart(data, from, to) {
    let kept = '';
    let at = 0;
    for (const text of quoted(data)) {
        if (at >= to)
            return { text: kept, more: true };
        const width = widthOf(text);
        if (at + width > from)
            kept += width === text.length ? text.slice(Math.max(0, from - at), to - at) : text;
        at += width;
    }
    return { text: kept, more: at > to };
}

function byteAt(data, index) {
    const ahead = data.slice(index, index + 4);
    const [first] = pieces(ahead);
    const piece = first ? ahead.slice(first[0], first[1]) : '';
    if (!piece)
        return words.endOfOutput();
    return words.byteShown({ text: shown(piece), name: NAMES[piece] ? words[NAMES[piece]]() : null });
}

// lost: the program was stopped, with what it had not flushed.
export function describeDifference(expected, actual, index, lost = false) {
    const line = expected.slice(0, index).split('\n').length;
    const lineStart = index > 0 ? expected.lastIndexOf('\n', index - 1) + 1 : 0;
    const text = words.firstDifference({ byte: index + 1, line, column: index - lineStart + 1,
        expected: byteAt(expected, index), actual: byteAt(actual, index) });
    let hint = null;
    if (index === actual.length && lost)
        hint = words.endsEarlyLost();
    else if (index === actual.length && expected.slice(index) === '\n')
        hint = words.finalLineBreakMissing();
    else if (index === expected.length && actual.slice(index) === '\n')
        hint = words.extraFinalLineBreak();
    else if (index === expected.length)
        hint = words.goesOnAfterEnd();
    else if (index === actual.length)
        hint = words.endsEarly();
    else if (expected[index] === ' ' && ['\n', undefined].includes(expected[index + 1]))
        hint = words.trailingBlankMissing();
    else if (actual[index] === ' ' && ['\n', undefined].includes(actual[index + 1]))
        hint = words.extraTrailingBlank();
    return text + (hint ? `: ${hint}` : '');
}

function linesOf(data) {
    return data.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

// The bytes as quoted lines, one per line of data; with a caret under the
// byte at index mark (which may be the end of the data).
export function block(data, mark = null, indent = '    ', linesShown = LINES_SHOWN) {
    const lines = linesOf(data);
    if (!lines.length || (mark === data.length && data.endsWith('\n')))
        lines.push('');
    let markedLine = null;
    let column = 0;
    if (mark !== null) {
        let start = 0;
        for (const [number, line] of lines.entries()) {
            if (mark < start + line.length || number === lines.length - 1) {
                markedLine = number;
                column = mark - start;
                break;
            }
            start += line.length;
        }
    }
    let first = 0;
    let last = lines.length;
    if (lines.length > linesShown) {
        const centre = markedLine ?? 0;
        first = Math.max(0, Math.min(centre - Math.floor(linesShown / 2), lines.length - linesShown));
        last = first + linesShown;
    }
    const textLines = [];
    if (first)
        textLines.push(indent + words.linesBefore({ count: first }));
    for (let number = first; number < last; number++) {
        const start = quotedPart(lines[number], 0, WIDTH);
        if (number === markedLine) {
            const caret = 1 + widthBefore(lines[number], column);
            const cut = start.more ? Math.max(0, caret - Math.floor(WIDTH / 2)) : 0;
            const { text, more } = cut ? quotedPart(lines[number], cut, cut + WIDTH) : start;
            textLines.push(`${indent}${cut ? '...' : ''}${text}${more ? '...' : ''}`);
            textLines.push(`${indent}${' '.repeat(caret - cut + (cut ? 3 : 0))}^`);
        } else {
            textLines.push(indent + (start.more ? start.text + words.bytesInLine({ count: lines[number].length }) : start.text));
        }
    }
    if (last < lines.length)
        textLines.push(indent + words.linesAfter({ count: lines.length - last }));
    return textLines;
}

// The shell's word on system("cls"): a line with CLS_WORD and NOT_FOUND
// after it, which goes up to its last NOT_FOUND.
const CLS_WORD = /\bcls: /;
const NOT_FOUND = 'not found';

// What the program itself wrote on standard error: a sanitizer's report
// and the shell's word on system("cls") left out.
function ownStderr(result) {
    let { stderr } = result;
    const report = SANITIZER_REPORT.exec(stderr);
    if (report)
        stderr = stderr.slice(0, report.index);
    return linesOf(stderr).map((line) => {
        const at = line.search(CLS_WORD);
        const found = line.lastIndexOf(NOT_FOUND);
        if (at < 0 || found < at + 'cls: '.length)
            return line;
        const end = found + NOT_FOUND.length;
        return line.slice(line[end] === '\n' ? end + 1 : end);
    }).join('');
}

// Whether the question of a prompt (its last line with text) is in what
// the program itself wrote on standard error.
function inStderr(prompt, stderr) {
    const question = prompt.split('\n').filter((line) => line.trim()).at(-1)?.trim();
    return Boolean(question) && ownStderr({ stderr }).includes(question);
}

// The first read of a dialogue that found its prompt not yet written, as
// [kind, the prompt, what was written], and whether the program read again
// after the last answer. reads: the bytes of stdout written at each read.
function judgeReads(steps, stdout, reads) {
    const answers = steps.filter(([kind]) => kind === 'send').length;
    const found = { unprompted: null, withoutBlank: null, afterLast: reads.length > answers };
    const expectedLength = steps.filter(([kind]) => kind === 'expect').reduce((sum, [, text]) => sum + text.length, 0);
    const output = new ShownOutput(expectedLength + 1);
    let expected = '';
    let prompt = '';
    let seen = 0;
    let read = 0;
    for (const [kind, text] of steps) {
        if (kind === 'expect') {
            expected += text;
            prompt += text;
            continue;
        }
        if (read >= reads.length)
            break;
        const at = Math.min(reads[read++], stdout.length);
        output.add(stdout.slice(seen, Math.max(at, seen)));
        seen = Math.max(at, seen);
        const received = output.text;
        if (received.length < expected.length && expected.startsWith(received)) {
            const unblanked = prompt.replace(/ +$/, '');
            if (unblanked && unblanked !== prompt && received === expected.replace(/ +$/, ''))
                found.withoutBlank = [prompt, received.slice(received.length - unblanked.length)];
            else
                found.unprompted = [prompt, received];
            break;
        }
        prompt = '';
    }
    return found;
}

// A case's result (see CaseResult above): the case (as the site and
// tools/suite/cli.py export it) and its raw run. exact: one line break
// more at the end fails too; locale: the language of its words (a key of
// words.js's CATALOGUES).
export function caseResult(testCase, run, { exact = false, locale = DEFAULT_LOCALE } = {}) {
    return speaking(locale, () => judgedCase(testCase, run, exact, locale));
}

function judgedCase(testCase, run, exact, locale) {
    const accepted = [testCase.stdout, ...(testCase.or_stdout ?? [])];
    const steps = testCase.steps ?? [];
    const stderr = keptText(run.stderr ?? {});
    const foundReport = run.sanitizer_report ?? sanitizerReport(stderr);
    const report = foundReport === null ? null : decode(foundReport);
    const actual = shownOutput(run.stdout);
    const stopped = Boolean(run.timed_out || run.output_limit_reached);
    const signal = run.status !== null && run.status < 0 && !stopped ? -run.status : null;
    let closest = accepted[0];
    for (const output of accepted) {
        if (commonLength(output, actual) > commonLength(closest, actual))
            closest = output;
    }
    const extra = !exact && !accepted.includes(actual) && actual.endsWith('\n')
        && accepted.some((output) => actual.slice(0, -1) === output && !output.endsWith('\n'));
    if (extra)
        closest = actual.slice(0, -1);
    const reads = steps.length && run.reads ? judgeReads(steps, run.stdout, run.reads)
        : { unprompted: null, withoutBlank: null, afterLast: false };
    const limit = run.limit ?? null;
    const promptOnStderr = reads.unprompted !== null && inStderr(reads.unprompted[0], stderr);
    const passed = (accepted.includes(actual) || extra) && !stopped && signal === null && report === null
        && reads.unprompted === null && reads.withoutBlank === null && !run.jail_failure && !run.killed;
    return {
        name: testCase.name,
        terminal: steps.length > 0,
        passed,
        input: testCase.stdin,
        expected: accepted,
        closest_expected: closest,
        actual,
        first_difference: firstDifference(closest, actual),
        console_clear_left_out: actual !== run.stdout,
        status: stopped || signal ? null : run.status,
        signal: signal ? signalInWords(signal) : null,
        signal_number: signal,
        timed_out: Boolean(run.timed_out),
        time_limit: run.time_limit,
        output_limit_reached: Boolean(run.output_limit_reached),
        output_limit: run.output_limit ?? outputLimit(testCase),
        limit_reached: limit ? limitInWords(limit) : null,
        limit,
        sanitizer_report: report,
        stderr,
        stderr_left_out: run.stderr?.left_out ?? 0,
        extra_line_break: extra,
        output_lost: Boolean(stopped || signal || limit || report !== null),
        unprompted_read: reads.unprompted,
        prompt_on_stderr: promptOnStderr,
        prompt_without_blank: reads.withoutBlank,
        read_after_last_answer: reads.afterLast,
        comment: testCase[COMMENT_FIELDS[locale]] ?? testCase.comment ?? null,
        jail_failure: run.jail_failure ?? null,
        seconds: run.seconds ?? null,
    };
}

export function outputLimit(testCase) {
    return Math.max(OUTPUT_LIMIT, limits.outputTimesExpected * Math.max(...[testCase.stdout, ...(testCase.or_stdout ?? [])].map((output) => output.length)));
}

// The lines that show one case's result.
export function caseText(result) {
    const where = result.terminal ? words.onTerminal() : '';
    if (result.passed)
        return [words.passed({ name: result.name, where, extra: result.extra_line_break ? words.withExtraLineBreak() : '' })];
    const text = [words.failed({ name: result.name, where })];
    if (result.comment) {
        text.push(words.aboutThisCase());
        text.push(...result.comment.split('\n').map((line) => `    ${line}`));
    }
    text.push(words.input({ terminal: result.terminal }));
    text.push(...(result.input ? block(result.input, null, '    ', INPUT_LINES_SHOWN) : [`    ${words.none()}`]));
    if (result.jail_failure) {
        text.push(words.jailFailure({ reason: printable(result.jail_failure, true) }));
        return text;
    }
    if (result.timed_out)
        text.push(words.timedOut({ seconds: seconds(result.time_limit) }));
    if (result.output_limit_reached)
        text.push(words.outputLimit({ bytes: result.output_limit }));
    if (result.signal)
        text.push(words.endedBySignal({ signal: result.signal }));
    if (result.limit_reached)
        text.push(words.stoppedAtLimit({ limit: result.limit_reached }));
    if (result.sanitizer_report) {
        text.push(words.sanitizerReport());
        text.push(...sanitizerSummary(result.sanitizer_report).map((line) => `    ${line}`));
    }
    if (result.unprompted_read && result.prompt_on_stderr) {
        text.push(words.promptOnStderr({ prompt: shown(result.unprompted_read[0]) }));
    } else if (result.unprompted_read) {
        const [prompt, written] = result.unprompted_read;
        text.push(words.readBeforePrompt({ prompt: shown(prompt) }));
        text.push(words.writtenWhenWaiting());
        text.push(...(written ? block(written) : [`    ${words.nothing()}`]));
    }
    if (result.prompt_without_blank) {
        const [prompt, written] = result.prompt_without_blank;
        text.push(words.promptLastBlank({ prompt: shown(prompt), written: shown(written) }));
    }
    const { closest_expected: expected, actual, first_difference: index } = result;
    if (index !== null) {
        text.push(words.expectedOutput({ accepted: result.expected.length }));
        text.push(...block(expected, index));
        text.push(words.actualOutput());
        text.push(...block(actual, index));
        text.push(`  ${describeDifference(expected, actual, index, result.output_lost)}`);
    } else if (result.timed_out || result.output_limit_reached || result.signal || result.limit_reached) {
        text.push(words.notEndedByItself());
    }
    const stderr = ownStderr(result);
    if (stderr.trim() && actual.length < expected.length) {
        text.push(words.standardError());
        text.push(...block(stderr, null, '    ', INPUT_LINES_SHOWN));
    }
    if (![0, null].includes(result.status) && !result.sanitizer_report)
        text.push(words.exitStatus({ status: result.status }));
    return text;
}

// What a source holds that works only on Windows' old compilers; the
// patterns read bytes, so a blank is only one of ASCII's.
const FFLUSH_STDIN = /\bfflush[ \t\n\r\f\v]*\([ \t\n\r\f\v]*stdin[ \t\n\r\f\v]*\)/;
// [pattern, what the note names, the functions it explains (no hint of
// their own as undeclared)].
const CONIO = [[/#[ \t\n\r\f\v]*include[ \t\n\r\f\v]*[<"]conio\.h[>"]/, 'conio.h', []],
    [/\b_?getche?[ \t\n\r\f\v]*\(/, 'getch()', ['getch', 'getche', '_getch', '_getche']],
    [/\bsystem[ \t\n\r\f\v]*\([ \t\n\r\f\v]*"pause"[ \t\n\r\f\v]*\)/i, 'system("pause")', []]];
const WINDOWS = [[/#[ \t\n\r\f\v]*include[ \t\n\r\f\v]*[<"]windows\.h[>"]/i, 'windows.h', []],
    [/\bSleep[ \t\n\r\f\v]*\(/, 'Sleep()', ['Sleep']]];
const COMMENT = /\/\/[^\n]*|\/\*[\s\S]*?\*\//g;
const FGETS = /\bfgets[ \t\n\r\f\v]*\(/;
// Letters, digits and underscores, from lastIndex on.
const WORD_RUN = /[\p{L}\p{N}_]*/uy;
const NON_ASCII = /[^\x00-\x7f]/;

function runEnd(text, from) {
    WORD_RUN.lastIndex = from;
    WORD_RUN.test(text);
    return WORD_RUN.lastIndex;
}

// The first word of the text with a character beyond ASCII in it that
// holds no U+FFFD, or null: the first such match of
// /[\p{L}\p{N}_]*[^\x00-\x7f][\p{L}\p{N}_]*/gu, letters, digits and
// underscores around it, a symbol such as "°" joining the runs on its two
// sides. Found in one pass: a search for that pattern goes over a long run
// of ASCII letters again from each of its characters.
export function accentedWord(text) {
    let at = 0;
    while (at < text.length) {
        const end = runEnd(text, at);
        const next = text.codePointAt(end);
        let wordEnd = null;
        if (next > 0x7f)
            wordEnd = runEnd(text, end + (next > 0xffff ? 2 : 1));
        else if (NON_ASCII.test(text.slice(at, end)))
            wordEnd = end;
        // A run all ASCII, with ASCII after it: no word starts in it, nor
        // at the character after it.
        if (wordEnd === null) {
            at = end + 1;
            continue;
        }
        const word = text.slice(at, wordEnd);
        if (!word.includes('\ufffd'))
            return word;
        at = wordEnd;
    }
    return null;
}

// The habits of a table (CONIO, WINDOWS) the code shows: what the note
// names, and the functions it explains.
function habitsIn(code, table) {
    const found = table.filter(([pattern]) => pattern.test(code));
    return { found: found.map(([, name]) => name), explains: found.flatMap(([, , names]) => names) };
}

export function sourceNotes(source) {
    if (source === null || source === undefined)
        return [];
    const code = source.replace(COMMENT, '');
    const notes = [];
    if (FFLUSH_STDIN.test(code))
        notes.push(words.fflushStdin());
    const conio = habitsIn(code, CONIO).found;
    if (conio.length)
        notes.push(words.conio({ found: conio }));
    const windows = habitsIn(code, WINDOWS).found;
    if (windows.length)
        notes.push(words.windowsOnly({ found: windows }));
    return notes;
}

// What a source's notes explain: no hint says it again.
function explainedBySource(source) {
    const code = (source ?? '').replace(COMMENT, '');
    return [...habitsIn(code, CONIO).explains, ...habitsIn(code, WINDOWS).explains];
}

// A source's comments left out and its string literals as "@<index>", so
// that a pattern of code meets neither; strings: each literal's inside, as
// written.
const LEXEME = /\/\/[^\n]*|\/\*[\s\S]*?(?:\*\/|$)|"(?:[^"\\\n]|\\[\s\S])*"|'(?:[^'\\\n]|\\[\s\S])*'/g;

function codeAndStrings(source) {
    const strings = [];
    const code = source.replace(LEXEME, (lexeme) => {
        if (lexeme.startsWith('"')) {
            strings.push(lexeme.slice(1, -1));
            return `"@${strings.length - 1}"`;
        }
        return lexeme.startsWith('\'') ? lexeme : ' ';
    });
    return { code, strings };
}

// A read of scanf's family, its format one literal or several side by side.
const SCANF_CALL = /\b(?:f?scanf|scanf_s)[ \t\n\r\f\v]*\([ \t\n\r\f\v]*(?:stdin[ \t\n\r\f\v]*,[ \t\n\r\f\v]*)?((?:"@\d+"[ \t\n\r\f\v]*)+)/g;
const READ_CALL = /\b(?:f?scanf|scanf_s|getchar|fgets|gets)[ \t\n\r\f\v]*\(/g;
// A conversion of a format: %%, or % with its flag, width, length and letter.
const CONVERSION = /%(?:%|(\*?)\d*(?:hh|h|ll|l|L|j|z|t)?(\[\^?\]?[^\]]*\]|[A-Za-z]))/g;
// What a format may end with before a conversion to skip white space first.
const FORMAT_BLANK = /(?:[ \t\n\r\f\v]|\\[ntrfv])$/;

// The first format of a read with a %c that skips no white space before
// it, as the source writes it, where the source reads more than once (the
// read before leaves its line break), or null.
export function charReadWithoutBlank(source) {
    if (!source)
        return null;
    const { code, strings } = codeAndStrings(source);
    if ((code.match(READ_CALL) ?? []).length < 2)
        return null;
    for (const [, literals] of code.matchAll(SCANF_CALL)) {
        const format = [...literals.matchAll(/"@(\d+)"/g)].map(([, index]) => strings[Number(index)]).join('');
        for (const found of format.matchAll(CONVERSION)) {
            if (found[2] === 'c' && !found[1] && !FORMAT_BLANK.test(format.slice(0, found.index)))
                return format;
        }
    }
    return null;
}

// What a browser page cannot give a program, as the page's linker misses
// it (wasm-ld's "undefined symbol"): processes, signals, the network.
const PAGE_LACKS = /undefined symbol: (fork|vfork|exec[lv]p?e?|wait|waitpid|kill|raise|signal|alarm|popen|pthread_create|socket|connect|bind|listen|accept|getaddrinfo|gethostbyname)\b/g;

// The functions of the page's link that a browser cannot give.
function pageLacks(compilerText) {
    return [...new Set([...compilerText.matchAll(PAGE_LACKS)].map((found) => found[1]))];
}

function compileNotes(source, compilerText) {
    const notes = sourceNotes(source);
    const code = (source ?? '').replace(COMMENT, '');
    const [[includesConio]] = CONIO;
    if (compilerText.includes('conio.h') && !includesConio.test(code))
        notes.push(words.conio({ found: ['conio.h'] }));
    const [[includesWindows]] = WINDOWS;
    if (/windows\.h/i.test(compilerText) && !includesWindows.test(code))
        notes.push(words.windowsOnly({ found: ['windows.h'] }));
    const lacking = pageLacks(compilerText);
    if (lacking.length)
        notes.push(words.pageLacks({ found: lacking }));
    return notes;
}

export function resultNotes(results, source = null) {
    const notes = [];
    const named = (test) => results.filter(test).map((result) => result.name);
    const cleared = named((result) => result.console_clear_left_out);
    if (cleared.length)
        notes.push(words.consoleClear({ cases: cleared }));
    if (results.some((result) => result.stderr.includes('cls: ') && result.stderr.includes('not found')))
        notes.push(words.noCls());
    const word = results.filter((result) => !result.passed).map((result) => accentedWord(decodeOutput(result.actual)))
        .find((found) => found !== null);
    if (word !== undefined) {
        const plain = word.normalize('NFD').replace(/\p{M}/gu, '');
        notes.push(words.accented({ word: printable(word, true), plain: printable(plain, true) }));
    }
    const extra = named((result) => result.passed && result.extra_line_break);
    if (extra.length)
        notes.push(words.extraLineBreak({ cases: extra, fromFgets: FGETS.test((source ?? '').replace(COMMENT, '')) }));
    const charRead = results.some((result) => !result.passed) ? charReadWithoutBlank(source) : null;
    if (charRead !== null)
        notes.push(words.charReadWithoutBlank({ format: printable(`"${charRead}"`, true) }));
    const readAgain = named((result) => result.read_after_last_answer);
    if (readAgain.length)
        notes.push(words.readAfterLastAnswer({ cases: readAgain }));
    return notes;
}

// The compiler's warnings as lines of a report: the first `most` of them
// with their lines, then how many more were left out. messages: { start,
// end, left_out }, text.
export function warningLines(messages, most = WARNINGS_SHOWN) {
    const lines = printable(keptText(messages).replace(/\n+$/, '')).split('\n');
    const starts = lines.flatMap((line, number) => (!/^\s/.test(line) && line.includes(': warning: ') ? [number] : []));
    if (starts.length <= most)
        return lines;
    let cut = starts[most];
    while (cut > starts[most - 1] + 1 && WARNING_CONTEXT.test(lines[cut - 1]))
        cut -= 1;
    const rest = lines.slice(cut);
    // Where the middle of the messages was not kept, the count is of those kept.
    const marker = words.bytesLeftOut({ count: messages.left_out ?? 0 });
    const dropped = messages.left_out && rest.includes(marker) ? 1 : 0;
    let more = words.warningsLeftOut({ warnings: starts.length - most, lines: rest.length - dropped });
    if (dropped)
        more += words.warningBytesNotKept({ bytes: messages.left_out });
    return [...lines.slice(0, cut), more];
}

function heading(submission) {
    const { program, file, how } = submission;
    if (how.executable)
        return [words.headingExecutable({ program, file })];
    const lines = [words.headingCompiled({ program, file, language: how.language ?? null, compiler: how.compiler,
        sanitizers: how.sanitizers ?? [] })];
    const warnings = how.warnings ?? {};
    if (keptText(warnings).trim()) {
        lines.push(words.compilerWarnings());
        const shownWarnings = warningLines(warnings);
        lines.push(...shownWarnings);
        // Hints of the warnings shown only: of no other can a student see the line.
        lines.push(...hintLines(shownWarnings.join('\n'), submission.source));
    }
    return lines;
}

// What the compiler's messages usually mean, a line each (hints.js); a
// function the page lacks has its note instead.
export function hintLines(text, source = null) {
    return compilerHints(text, [...pageLacks(text), ...explainedBySource(source)]).map(({ entry, line, parameters }) => {
        const hint = words[entry](parameters);
        return line === null ? words.compilerHintUnplaced({ hint }) : words.compilerHint({ line, hint });
    });
}

function compilerLines(text) {
    return text.trim() ? printable(text.replace(/\n+$/, '')).split('\n') : [];
}

// A message of the compiler that stops it, at its file and line.
const LOCATED_ERROR = /^[^:\n]+:\d+:(?:\d+:)? (?:fatal )?error: /;
// The linker's word on a function it found nowhere (gcc's ld, the page's
// wasm-ld), with the file and line of its call where ld gives them.
const UNDEFINED = /(?:(?<where>[^\s:]+:\d+): )?undefined (?:reference to [`'‘]|symbol: )(?<name>[^`'’\s]+)/;

// The compiler's first error in one line, to name a compile error in a
// table: the first located error, else the first function the link found
// nowhere, else the first line that says error (ld's closing word is no
// reason).
export function firstError(text) {
    const lines = text.split('\n');
    const located = lines.find((line) => LOCATED_ERROR.test(line));
    if (located)
        return printable(located.trim(), true);
    for (const line of lines) {
        const missing = UNDEFINED.exec(line);
        if (missing) {
            const { where, name } = missing.groups;
            return printable(words.linkerMissing({ where: where ? `${where.split('/').at(-1)}: ` : '', name }), true);
        }
    }
    const said = lines.find((line) => line.includes('error:'));
    return said ? printable(said.trim(), true) : null;
}

// A compile that failed: the compiler's messages ({ start, end, left_out }),
// and the limit that stopped it (data, as a run's), if one did.
function compileErrorLines(submission) {
    const { compile_error: error } = submission;
    let text = keptText(error.messages ?? {});
    if (error.stopped?.kind === 'time')
        text += `${words.compilerTimedOut({ seconds: error.stopped.amount })}\n`;
    else if (error.stopped?.kind === 'output')
        text += `\n${words.compilerOutputLimit({ bytes: error.stopped.amount })}\n`;
    else if (error.stopped?.kind === 'messages')
        text += `\n${words.compilerMessagesLimit({ bytes: error.stopped.amount })}\n`;
    else if (error.stopped)
        text += `${words.compilerStopped({ limit: limitInWords(error.stopped) })}\n`;
    const notes = compileNotes(submission.source ?? null, text);
    return { lines: [...compilerLines(text), ...hintLines(text, submission.source), ...notes.map((note) => words.note({ text: note })),
        words.doesNotCompile({ file: submission.file })], notes, first: firstError(text) };
}

// One submission's check (Submission): program, file (as a report shows
// it), how ({ executable } or { compiler, language, sanitizers (names),
// warnings ({ start, end, left_out }) }), source (Latin-1, or null),
// compile_error ({ messages, stopped }, or null), cases, runs (RawRun, one
// for each case run, in order), not_run (the names of the cases the budget
// left out), budget (its seconds), exact, locale (the report's language,
// English by default). Gives the verdict, each case's result, the notes,
// the tally and the report; of a compile error, also the problem in one
// line and the compiler's lines with their notes.
export function judgeSubmission(submission) {
    return speaking(submission.locale, () => judged(submission));
}

function judged(submission) {
    const locale = submission.locale ?? DEFAULT_LOCALE;
    if (submission.compile_error) {
        const { lines, notes, first } = compileErrorLines(submission);
        return { verdict: VERDICT.COMPILE_ERROR, results: [], notes, passed: 0, failed: (submission.cases ?? []).length,
            problem: lines.at(-1).replace(/^check: /, ''), first_error: first,
            report: [words.compilerMessages({ program: submission.program, file: submission.file }), ...lines],
            compiler_lines: lines.slice(0, -1) };
    }
    return submissionReport(submission, submission.runs.map((run, index) => caseResult(submission.cases[index], run,
        { exact: Boolean(submission.exact), locale })));
}

// The verdict, notes, tally and report of a submission whose cases gave
// these results, in the submission's locale.
export function submissionReport(submission, results) {
    return speaking(submission.locale, () => reportOf(submission, results));
}

function reportOf(submission, results) {
    const notes = [...sourceNotes(submission.source ?? null), ...resultNotes(results, submission.source ?? null)];
    const notRun = submission.not_run ?? [];
    const passed = results.filter((result) => result.passed).length;
    const failed = results.length - passed + notRun.length;
    const report = [...heading(submission), ...results.flatMap(caseText), ...notes.map((note) => words.note({ text: note }))];
    if (notRun.length)
        report.push(words.budget({ seconds: seconds(submission.budget), cases: notRun }));
    report.push(words.tally({ passed, failed }));
    const verdict = notRun.length ? VERDICT.OVER_BUDGET : failed ? VERDICT.FAILED : VERDICT.PASSED;
    return { verdict, results, notes, passed, failed, report };
}
