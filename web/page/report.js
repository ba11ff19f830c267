// The judgment of a student's run and the report of a check, worded as
// ./check words them: the same verdict, first difference, hints, notes and
// lines. It is ./check's own (tools/suite/verdict.py's judge_student,
// tools/checker/report.py and the report of tools/checker/main.py) for a
// page that has no Python: tests/check/report_table.json holds runs and the
// report ./check writes for them, and both sides are tested against it
// (tests/check/test_report_table.py, web/tests/report-table.test.mjs).
//
// Byte strings are Latin-1 text, one character a byte, as the cases come
// (tools/suite/cli.py cases).

// The clear of a console on a terminal: a screen effect, not text.
const CONSOLE_CLEAR = /\x1b\[H\x1b\[2J(?:\x1b\[3J)?/g; // eslint-disable-line no-control-regex -- ESC starts it
const NAMES = { '\n': 'a line break', ' ': 'a blank', '\t': 'a tab', '\r': 'a CR', '\0': 'a NUL' };
const WRITTEN = { '\n': '\\n', '\r': '\\r', '\t': '\\t', '\0': '\\0', '\\': '\\\\', '"': '\\"', '\x1b': '\\e' };
// The signals a run in the page can end with, as report.py words them.
export const SIGNAL = Object.freeze({ SIGABRT: 6, SIGFPE: 8, SIGSEGV: 11 });
const SIGNAL_WORDS = {
    6: 'aborted (SIGABRT)',
    8: 'arithmetic exception (an integer division by zero?) (SIGFPE)',
    11: 'segmentation fault (a read or write outside the program\'s memory) (SIGSEGV)',
};
const SANITIZER_FRAME = /\/libsanitizer\/|__interceptor_|\/sysdeps\/|\/csu\/|in _start /;
const LINES_SHOWN = 30;
const WIDTH = 100;
// What ./check allows a run (tools/checker/main.py).
export const OUTPUT_LIMIT = 1 << 20;
export const STDERR_LIMIT = 64 * 1024;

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
    const length = Math.min(one.length, other.length);
    for (let index = 0; index < length; index++) {
        if (one[index] !== other[index])
            return index;
    }
    return length;
}

export function firstDifference(expected, actual) {
    return expected === actual ? null : commonLength(expected, actual);
}

export function shownOutput(stdout) {
    return stdout.replace(CONSOLE_CLEAR, '');
}

// judge_student: the output, the console clear left out, is one of the
// accepted ones, and the run ended by itself, without a signal, within the
// time and the output limit, with no sanitizer report.
export function judgeStudent(testCase, run, report) {
    const accepted = [testCase.stdout, ...testCase.or_stdout];
    const actual = shownOutput(run.stdout);
    const stopped = run.timed_out || run.output_limit_reached;
    const signal = run.status !== null && run.status < 0 && !stopped ? -run.status : null;
    let closest = accepted[0];
    for (const output of accepted) {
        if (commonLength(output, actual) > commonLength(closest, actual))
            closest = output;
    }
    const passed = accepted.includes(actual) && !stopped && signal === null && report === null;
    return { passed, actual, closest_expected: closest, signal, sanitizer_report: report };
}

// A case's result, as run_case gives it: the case (as cli.py cases has
// it), the run ({ stdout, stderr, status, timed_out, output_limit_reached,
// sanitizer_report }), and the time limit given, if any.
export function caseResult(testCase, run, { timeout = null } = {}) {
    const accepted = [testCase.stdout, ...testCase.or_stdout];
    const judged = judgeStudent(testCase, run, run.sanitizer_report ?? null);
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
        time_limit: timeout || testCase.timeout,
        output_limit_reached: run.output_limit_reached,
        output_limit: outputLimit(testCase),
        sanitizer_report: judged.sanitizer_report,
        stderr: run.stderr,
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

function byteAt(data, index) {
    const one = data.slice(index, index + 1);
    if (!one)
        return 'the end of the output';
    return `"${escape(one)}"${NAMES[one] ? ` (${NAMES[one]})` : ''}`;
}

export function describeDifference(expected, actual, index) {
    const line = expected.slice(0, index).split('\n').length;
    const lineStart = index > 0 ? expected.lastIndexOf('\n', index - 1) + 1 : 0;
    const column = index - lineStart + 1;
    const text = `first difference at byte ${index + 1} (line ${line}, column ${column}): expected `
        + `${byteAt(expected, index)}, actual ${byteAt(actual, index)}`;
    let hint = null;
    if (index === actual.length && expected.slice(index) === '\n')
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
    const shown = [];
    if (first)
        shown.push(`${indent}... ${first} lines before`);
    for (let number = first; number < last; number++) {
        let text = `"${escape(lines[number])}"`;
        if (number === markedLine) {
            const caret = 1 + escape(lines[number].slice(0, column)).length;
            const cut = text.length > WIDTH ? Math.max(0, caret - Math.floor(WIDTH / 2)) : 0;
            text = (cut ? '...' : '') + text.slice(cut, cut + WIDTH) + (text.length > cut + WIDTH ? '...' : '');
            shown.push(indent + text);
            shown.push(`${indent}${' '.repeat(caret - cut + (cut ? 3 : 0))}^`);
        } else {
            if (text.length > WIDTH)
                text = `${text.slice(0, WIDTH)}... (${lines[number].length} bytes in this line)`;
            shown.push(indent + text);
        }
    }
    if (last < lines.length)
        shown.push(`${indent}... ${lines.length - last} lines after`);
    return shown;
}

// The lines that show one case's result.
export function caseText(result) {
    const where = result.terminal ? ' (on a terminal)' : '';
    if (result.passed)
        return [`ok   ${result.name}${where}`];
    const text = [`FAIL ${result.name}${where}`];
    text.push(`  input${result.terminal ? ' (the answers typed)' : ''}:`);
    text.push(...(result.input ? block(result.input, null, '    ', 10) : ['    (none)']));
    if (result.timed_out) {
        text.push(`  stopped: no end within ${seconds(result.time_limit)} s (an endless loop, or a read waiting for input `
            + 'the case does not give)');
    }
    if (result.output_limit_reached)
        text.push(`  stopped: more than ${result.output_limit} bytes of output (an endless loop that writes?)`);
    if (result.signal)
        text.push(`  ended by a signal: ${result.signal}`);
    if (result.sanitizer_report) {
        text.push('  sanitizer report (its first lines):');
        text.push(...sanitizerSummary(result.sanitizer_report).map((line) => `    ${line}`));
    }
    const { closest_expected: expected, actual, first_difference: index } = result;
    if (index !== null) {
        const others = result.expected.length - 1;
        text.push(`  expected output${others ? ` (the closest of ${others + 1} accepted)` : ''}:`);
        text.push(...block(expected, index));
        text.push('  actual output:');
        text.push(...block(actual, index));
        text.push(`  ${describeDifference(expected, actual, index)}`);
    }
    if (![0, null].includes(result.status) && !result.sanitizer_report)
        text.push(`  exit status ${result.status}`);
    return text;
}

export function notesOf(results) {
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
    return notes;
}

// What ./check writes after its first line: each case, the notes, and how
// many passed.
export function reportLines(results) {
    const passed = results.filter((result) => result.passed).length;
    return [
        ...results.flatMap(caseText),
        ...notesOf(results).map((note) => `note: ${note}`),
        `${passed} passed, ${results.length - passed} failed`,
    ];
}
