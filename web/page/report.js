// The judgment of a student's runs and the report of a check, worded as
// ./check words them: the same verdict, first difference, hints, notes and
// lines. It is ./check's own (tools/suite/verdict.py's judge_student,
// tools/checker/runner.py's run_case, tools/checker/report.py and
// grade.py's report) for a page that has no Python:
// tests/check/report_table.json holds submissions, their runs and the
// report ./check writes for them, and both sides are tested against it
// (tests/check/test_report_table.py, web/tests/report-table.test.mjs).
//
// Byte strings are Latin-1 text, one character a byte, as the cases come
// (tools/suite/cli.py cases).

/* eslint-disable no-control-regex -- the bytes of a program's output are what these look at */

// The clear of a console on a terminal: a screen effect, not text.
const CONSOLE_CLEAR = /\x1b\[H\x1b\[2J(?:\x1b\[3J)?/g;
const CONSOLE_CLEAR_LONGEST = '\x1b[H\x1b[2J\x1b[3J'.length;
// The first line of a sanitizer's report (verdict.py's SANITIZER_REPORT).
const SANITIZER_REPORT = /^(?:==\d+==)?(?:ERROR: [A-Za-z]+Sanitizer|[A-Za-z]+Sanitizer(?::DEADLYSIGNAL| CHECK failed))|^[^\n]*runtime error: /m;
const NAMES = { '\n': 'a line break', ' ': 'a blank', '\t': 'a tab', '\r': 'a CR', '\0': 'a NUL' };
const WRITTEN = { '\n': '\\n', '\r': '\\r', '\t': '\\t', '\0': '\\0', '\\': '\\\\', '"': '\\"', '\x1b': '\\e' };
// The signals a run in the page can end with, as report.py words them.
export const SIGNAL = Object.freeze({ SIGABRT: 6, SIGFPE: 8, SIGSEGV: 11 });
const SIGNAL_WORDS = {
    6: 'aborted (SIGABRT)',
    8: 'arithmetic exception (an integer division by zero?) (SIGFPE)',
    11: 'segmentation fault (a read or write outside the program\'s memory) (SIGSEGV)',
};
// A character a report shows as an escape, though UTF-8 has it.
const INVISIBLE = /^[\p{C}\p{Z}]$/u;
const SANITIZER_FRAME = /\/libsanitizer\/|__interceptor_|\/sysdeps\/|\/csu\/|in _start /;
const LINES_SHOWN = 30;
const WIDTH = 100;
// A character of UTF-8 beyond ASCII, well formed.
const UTF8_CHARACTER = /[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}/y;
const LOST = 'the program was stopped, and what it had written that still waited in its buffer (not yet '
    + 'flushed) was lost with it';
// What ./check allows a run (tools/checker/runner.py).
export const OUTPUT_LIMIT = 1 << 20;
export const STDERR_LIMIT = 64 * 1024;

const utf8 = new TextDecoder();
const decode = (bytes) => {
    const array = new Uint8Array(bytes.length);
    for (let index = 0; index < bytes.length; index++)
        array[index] = bytes.charCodeAt(index);
    return utf8.decode(array);
};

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
    return SIGNAL_WORDS[number] ?? `signal ${number}`;
}

// Python's "%g" of a number of seconds.
function seconds(value) {
    return String(Number(value.toPrecision(6)));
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

// judge_student: the output, the console clear left out, is one of the
// accepted ones (or one with a line break more at the end, unless exact),
// and the run ended by itself, without a signal, within the time and the
// output limit, with no sanitizer report, and wrote each prompt before the
// read it asks for.
export function judgeStudent(testCase, run, report, { exact = false } = {}) {
    const accepted = [testCase.stdout, ...testCase.or_stdout];
    const actual = shownOutput(run.stdout);
    const stopped = run.timed_out || run.output_limit_reached;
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
    const unprompted = run.unprompted_read ?? null;
    const passed = (accepted.includes(actual) || extra) && !stopped && signal === null && report === null && unprompted === null;
    return { passed, actual, closest_expected: closest, signal, sanitizer_report: report, extra_line_break: extra,
        unprompted_read: unprompted };
}

// A case's result, as run_case gives it: the case (as the site exports it),
// the run ({ stdout, stderr, status, timed_out, output_limit_reached,
// unprompted_read, seconds }), and the time limit given for every case, if
// any (--timeout); without, the case's own.
export function caseResult(testCase, run, { timeout = null } = {}) {
    const accepted = [testCase.stdout, ...testCase.or_stdout];
    const found = sanitizerReport(run.stderr);
    const judged = judgeStudent(testCase, run, found === null ? null : decode(found));
    const stopped = run.timed_out || run.output_limit_reached;
    return {
        name: testCase.name,
        terminal: testCase.steps.length > 0,
        passed: judged.passed,
        input: testCase.stdin,
        expected: accepted,
        closest_expected: judged.closest_expected,
        actual: judged.actual,
        first_difference: firstDifference(judged.closest_expected, judged.actual),
        console_clear_left_out: judged.actual !== run.stdout,
        status: stopped || judged.signal ? null : run.status,
        signal: judged.signal ? signalInWords(judged.signal) : null,
        timed_out: run.timed_out,
        time_limit: timeout || testCase.time_limit || testCase.timeout,
        output_limit_reached: run.output_limit_reached,
        output_limit: outputLimit(testCase),
        limit_reached: null,
        sanitizer_report: judged.sanitizer_report,
        stderr: run.stderr,
        extra_line_break: judged.extra_line_break,
        unprompted_read: judged.unprompted_read,
        comment: testCase.comment ?? null,
        jail_failure: null,
        seconds: run.seconds ?? null,
    };
}

export function outputLimit(testCase) {
    return Math.max(OUTPUT_LIMIT, 4 * Math.max(...[testCase.stdout, ...testCase.or_stdout].map((output) => output.length)));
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
    return kept.length ? kept : report.split(/\r\n|\r|\n/).slice(0, 8);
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

// How many code points a piece's text is (Python's lengths count them): a
// character of UTF-8 is one, an escape is ASCII.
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
        return 'the end of the output';
    return `"${shown(piece)}"${NAMES[piece] ? ` (${NAMES[piece]})` : ''}`;
}

export function describeDifference(expected, actual, index, stopped = false) {
    const line = expected.slice(0, index).split('\n').length;
    const lineStart = index > 0 ? expected.lastIndexOf('\n', index - 1) + 1 : 0;
    const column = index - lineStart + 1;
    const text = `first difference at byte ${index + 1} (line ${line}, column ${column}): expected `
        + `${byteAt(expected, index)}, actual ${byteAt(actual, index)}`;
    let hint = null;
    if (index === actual.length && stopped)
        hint = `the output ends early: ${LOST}`;
    else if (index === actual.length && expected.slice(index) === '\n')
        hint = 'the final line break is missing';
    else if (index === expected.length && actual.slice(index) === '\n')
        hint = 'an extra final line break';
    else if (index === expected.length)
        hint = 'the output goes on after the expected end';
    else if (index === actual.length)
        hint = 'the output ends early';
    else if (expected[index] === ' ' && ['\n', undefined].includes(expected[index + 1]))
        hint = 'a trailing blank is missing';
    else if (actual[index] === ' ' && ['\n', undefined].includes(actual[index + 1]))
        hint = 'an extra trailing blank';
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
        textLines.push(`${indent}... ${first} lines before`);
    for (let number = first; number < last; number++) {
        const start = quotedPart(lines[number], 0, WIDTH);
        if (number === markedLine) {
            const caret = 1 + widthBefore(lines[number], column);
            const cut = start.more ? Math.max(0, caret - Math.floor(WIDTH / 2)) : 0;
            const { text, more } = cut ? quotedPart(lines[number], cut, cut + WIDTH) : start;
            textLines.push(`${indent}${cut ? '...' : ''}${text}${more ? '...' : ''}`);
            textLines.push(`${indent}${' '.repeat(caret - cut + (cut ? 3 : 0))}^`);
        } else {
            textLines.push(indent + (start.more ? `${start.text}... (${lines[number].length} bytes in this line)` : start.text));
        }
    }
    if (last < lines.length)
        textLines.push(`${indent}... ${lines.length - last} lines after`);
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

// The lines that show one case's result.
export function caseText(result) {
    const where = result.terminal ? ' (on a terminal)' : '';
    if (result.passed)
        return [`ok   ${result.name}${where}${result.extra_line_break ? ' (with one line break more at the end than expected)' : ''}`];
    const text = [`FAIL ${result.name}${where}`];
    if (result.comment) {
        text.push('  about this case:');
        text.push(...result.comment.split('\n').map((line) => `    ${line}`));
    }
    text.push(`  input${result.terminal ? ' (the answers typed)' : ''}:`);
    text.push(...(result.input ? block(result.input, null, '    ', 10) : ['    (none)']));
    if (result.jail_failure) {
        text.push(`  not run: the jail could not be made (${result.jail_failure})`);
        return text;
    }
    const stopped = Boolean(result.timed_out || result.output_limit_reached || result.signal || result.limit_reached);
    if (result.timed_out) {
        text.push(`  stopped: no end within ${seconds(result.time_limit)} s (an endless loop, or a read waiting for input `
            + 'the case does not give)');
    }
    if (result.output_limit_reached)
        text.push(`  stopped: more than ${result.output_limit} bytes of output (an endless loop that writes?)`);
    if (result.signal)
        text.push(`  ended by a signal: ${result.signal}`);
    if (result.limit_reached)
        text.push(`  stopped at ${result.limit_reached}`);
    if (result.sanitizer_report) {
        text.push('  sanitizer report (its first lines):');
        text.push(...sanitizerSummary(result.sanitizer_report).map((line) => `    ${line}`));
    }
    if (result.unprompted_read) {
        const [prompt, written] = result.unprompted_read;
        text.push(`  read before its prompt: the program waited for input before it had written "${shown(prompt)}" `
            + '(a person at the console would see no question); write each prompt before the read of its answer');
        text.push('  written when it began to wait:');
        text.push(...(written ? block(written) : ['    (nothing)']));
    }
    const { closest_expected: expected, actual, first_difference: index } = result;
    if (index !== null) {
        const others = result.expected.length - 1;
        text.push(`  expected output${others ? ` (the closest of ${others + 1} accepted)` : ''}:`);
        text.push(...block(expected, index));
        text.push('  actual output:');
        text.push(...block(actual, index));
        text.push(`  ${describeDifference(expected, actual, index, stopped)}`);
    } else if (stopped) {
        text.push('  the output is the expected one, but the program did not end by itself');
    }
    const stderr = ownStderr(result);
    if (stderr.trim() && actual.length < expected.length) {
        text.push('  standard error (not compared; what the program wrote there):');
        text.push(...block(stderr, null, '    ', 10));
    }
    if (![0, null].includes(result.status) && !result.sanitizer_report)
        text.push(`  exit status ${result.status}`);
    return text;
}

// What a source holds that works only on Windows' old compilers
// (report.py's source notes); the patterns read bytes, so a blank is only
// one of ASCII's.
const FFLUSH_STDIN = /\bfflush[ \t\n\r\f\v]*\([ \t\n\r\f\v]*stdin[ \t\n\r\f\v]*\)/;
const CONIO = [[/#[ \t\n\r\f\v]*include[ \t\n\r\f\v]*[<"]conio\.h[>"]/, 'conio.h'],
    [/\b_?getche?[ \t\n\r\f\v]*\(/, 'getch()'],
    [/\bsystem[ \t\n\r\f\v]*\([ \t\n\r\f\v]*"pause"[ \t\n\r\f\v]*\)/i, 'system("pause")']];
const COMMENT = /\/\/[^\n]*|\/\*[\s\S]*?\*\//g;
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
// /[\p{L}\p{N}_]*[^\x00-\x7f][\p{L}\p{N}_]*/gu (report.py's
// ACCENTED_WORD), letters, digits and underscores around it, a symbol such
// as "°" joining the runs on its two sides. Found in one pass: a search
// for that pattern goes over a long run of ASCII letters again from each
// of its characters.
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

function conioNote(found) {
    return `${found.join(', ')}: not standard C, from old Windows compilers; the grader has none of it (no conio.h, no `
        + 'pause command). Leave it out: the program ends by itself once it has written its result. '
        + 'Where it must wait for a key, getchar() of <stdio.h> is the standard one; for getch() '
        + 'reading a letter, scanf(" %c", &letra)';
}

export function sourceNotes(source) {
    const code = source.replace(COMMENT, '');
    const notes = [];
    if (FFLUSH_STDIN.test(code)) {
        notes.push('fflush(stdin) is a Windows habit: C leaves fflush of an input stream undefined, and '
            + 'here it does nothing. To skip the line break an earlier scanf left, put a blank '
            + 'before the conversion (scanf(" %c", &letra), scanf(" %[^\\n]", nome)); to drop the '
            + 'rest of a line, read it: int c; while ((c = getchar()) != \'\\n\' && c != EOF) {}');
    }
    const found = CONIO.filter(([pattern]) => pattern.test(code)).map(([, name]) => name);
    if (found.length)
        notes.push(conioNote(found));
    return notes;
}

function compileNotes(source, compilerText) {
    const notes = sourceNotes(source);
    if (compilerText.includes('conio.h') && !notes.some((note) => note.startsWith('conio.h')))
        notes.push(conioNote(['conio.h']));
    return notes;
}

export function resultNotes(results) {
    const notes = [];
    const cleared = results.filter((result) => result.console_clear_left_out).map((result) => result.name);
    if (cleared.length) {
        notes.push('the console clear the program wrote (ESC[H ESC[2J) is a screen effect, not text: '
            + `it was left out of the comparison (${cleared.join(', ')})`);
    }
    if (results.some((result) => result.stderr.includes('cls: ') && result.stderr.includes('not found'))) {
        notes.push('system("cls") did nothing here: Linux has no cls command, and the shell said so on '
            + 'standard error ("sh: 1: cls: not found"); that fails nothing, as only standard '
            + 'output is compared');
    }
    const word = results.filter((result) => !result.passed).map((result) => accentedWord(decode(result.actual)))
        .find((found) => found !== null);
    if (word !== undefined) {
        const plain = word.normalize('NFD').replace(/\p{M}/gu, '');
        notes.push(`the output holds accented letters ("${word}"): the exercise's texts are written without `
            + `accents ("${plain}"), so each accented letter is a difference`);
    }
    const extra = results.filter((result) => result.passed && result.extra_line_break).map((result) => result.name);
    if (extra.length) {
        notes.push('one line break more at the end than the expected output passed '
            + `(${extra.length <= 3 ? extra.join(', ') : `${extra.length} cases`}), as VPL and most graders accept it; `
            + './check --exact fails it');
    }
    return notes;
}

// What ./check writes after its first line for a program that ran: each
// case, the notes (the source's, then the results'), and how many passed.
export function reportLines(results, source = '') {
    const passed = results.filter((result) => result.passed).length;
    return [
        ...results.flatMap(caseText),
        ...[...sourceNotes(source), ...resultNotes(results)].map((note) => `note: ${note}`),
        `${passed} passed, ${results.length - passed} failed`,
    ];
}

// What ./check writes after its first line for a source that does not
// compile (file: the name the compiler's messages give it).
export function compileErrorLines(compilerText, source, file) {
    const lines = compilerText.trim() ? compilerText.replace(/\n+$/, '').split('\n') : [];
    return [...lines, ...compileNotes(source, compilerText).map((note) => `note: ${note}`), `check: ${file} does not compile`];
}
