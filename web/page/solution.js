// The student's own solution of the exercise, below the example's terminal:
// an editor of its C or C++ source, kept in the browser's storage for each
// program, in the language chosen beside it (language.js); Run compiles it
// and runs it in the terminal, as the example runs; Check compiles it and
// runs it against the exercise's cases, and shows the report as ./check
// words it. The compiler is fetched the first time either is pressed.
// program.js loads this once the example's first prompt is on the screen.

import { compileStudentProgram, reasonIn } from './host.js';
import { setUpLanguage } from './language.js';
import { onLanguageChange, pageLocale, pageWords } from './page-language.js';
import { createEditor, markMessages, nameEditor, takeText, textOf } from './vendor/editor.mjs';

// What Run and Check need beyond the editor, loaded when first pressed: a
// page that is only read costs nothing more.
let parts = null;
function load() {
    parts ??= Promise.all([import('./compile.js'), import('./check.js'), import('./judgment/judgment.js')])
        .then(([compile, check, judgment]) => ({ ...compile, ...check, ...judgment }));
    return parts;
}

const SKELETON = '#include <stdio.h>\n\nint main(void)\n{\n    \n    return 0;\n}\n';
// What the status line calls the student's program.
const LABEL = (words) => words.pageYourSolution();
// The sanitizers the page compiles with, for the report's heading.
const SANITIZERS = ['AddressSanitizer', 'UndefinedBehaviorSanitizer'];
// The source's name in the compiler's messages, by language.
const SOURCE_NAMES = { C: 'main.c', 'C++': 'main.cpp' };

// The text's bytes in UTF-8, as Latin-1 text: what judgment.js reads.
function bytesOf(text) {
    const bytes = new TextEncoder().encode(text);
    let latin1 = '';
    for (let at = 0; at < bytes.length; at += 8192)
        latin1 += String.fromCharCode(...bytes.subarray(at, at + 8192));
    return latin1;
}

// A check's verdict and its results without their texts: what the report's
// data-results holds.
function verdictOf(verdict, results) {
    return {
        verdict,
        cases: results.map(({ name, passed, first_difference, status, signal, timed_out, output_limit_reached,
            sanitizer_report, unprompted_read }) => ({
            name, passed, first_difference, status, signal, timed_out, output_limit_reached,
            sanitizer_report: sanitizer_report !== null, unprompted_read: unprompted_read !== null,
        })),
    };
}

const storageKey = `programas:solution:${location.pathname}`;

function stored() {
    try {
        return localStorage.getItem(storageKey);
    } catch {
        return null;
    }
}

function store(text) {
    try {
        localStorage.setItem(storageKey, text);
    } catch {
        // a browser that keeps nothing: the text lasts as long as the page
    }
}

// The text is one for each program, in every tab: a change stored by
// another tab of the same program comes into this one's editor at once, so
// that each shows what a reload would, and neither tab's later change
// overwrites a text the student never saw. (A tab that asked which to keep
// would ask at every key typed in the other.)
function followOtherTabs(editor) {
    window.addEventListener('storage', (event) => {
        if (event.key === storageKey && event.newValue !== null && event.storageArea === localStorage)
            takeText(editor, event.newValue);
    });
}

// A line of the report and the caret line under it (a quoted output and its
// first difference; a source line of the compiler and its ^~~~): one
// block, never wrapped, which scrolls sideways where the screen is narrow,
// so the caret stays under its character. Every other line wraps.
const CARET_LINE = /^ *(?:\| *)?[~^ ]*\^[~^ ]*$/;

function renderReport(report, lines) {
    const parts = [];
    for (const line of lines) {
        if (CARET_LINE.test(line) && typeof parts.at(-1) === 'string') {
            const pair = document.createElement('span');
            pair.className = 'marked-line';
            pair.textContent = `${parts.pop()}${line}\n`;
            parts.push(pair);
        } else {
            parts.push(`${line}\n`);
        }
    }
    report.replaceChildren(...parts);
    reachable(report);
    for (const pair of report.querySelectorAll('.marked-line[tabindex]'))
        showCaret(pair);
}

// A pair wider than the report opens scrolled to its caret: the difference
// is what the student looks for, and the line's start is a scroll away.
function showCaret(pair) {
    const at = pair.textContent.lastIndexOf('^');
    const range = document.createRange();
    range.setStart(pair.firstChild, at);
    range.setEnd(pair.firstChild, at + 1);
    const caret = range.getBoundingClientRect();
    const box = pair.getBoundingClientRect();
    if (caret.right > box.right)
        pair.scrollLeft = caret.left - box.left - pair.clientWidth / 2;
}

// A pair that scrolls is a stop of the keyboard's Tab, so that it can be
// scrolled without a mouse; one that fits is not.
function reachable(report) {
    for (const pair of report.querySelectorAll('.marked-line')) {
        if (pair.scrollWidth > pair.clientWidth) {
            pair.tabIndex = 0;
            pair.setAttribute('role', 'group');
            pair.setAttribute('aria-label', pageWords().pageMarkedLine());
        } else {
            pair.removeAttribute('tabindex');
            pair.removeAttribute('role');
            pair.removeAttribute('aria-label');
        }
    }
}

// The editor of the solution, its text kept for each program (and followed
// from the program's other tabs), and the C/C++ choice beside it, which
// follows the text until the student chooses.
function solutionEditor(place, select) {
    const text = stored() ?? SKELETON;
    const language = setUpLanguage(select, text);
    const editor = createEditor(place, {
        text,
        name: LABEL(pageWords()),
        changed: (changed) => {
            if (changed !== stored())
                store(changed);
            language.follow(changed);
        },
    });
    followOtherTabs(editor);
    onLanguageChange(() => nameEditor(editor, LABEL(pageWords())));
    return { editor, language };
}

// The box of a Run's warnings or a Check's report. show(heading, lines,
// verdict): verdict, the last check's, as ./check's --json has it (with
// each case's name, pass and first difference), is kept in the report's
// data-results for the tests that hold the page to ./check.
function reportBox(box, heading, report) {
    onLanguageChange(() => reachable(report));
    new ResizeObserver(() => reachable(report)).observe(report);
    return {
        show(title, lines, verdict = null) {
            delete heading.dataset.words;
            heading.textContent = title;
            box.hidden = lines.length === 0;
            renderReport(report, lines);
            if (verdict)
                report.dataset.results = JSON.stringify(verdict);
            else
                delete report.dataset.results;
        },
    };
}

// The page's compiler, made at the first Run or Check, its download shown
// in the progress bar; and the names it gives a compiled program's offsets.
function pageCompiler(progress) {
    let compiler = null;
    const progressed = (done, total) => {
        progress.max = total;
        progress.value = done;
        progress.hidden = done >= total;
    };
    return {
        async compile(source, language) {
            const { Compiler } = await load();
            compiler ??= new Compiler({ progress: progressed });
            return compiler.compile(source, language);
        },
        failed() {
            progress.hidden = true;
        },
        where: (wasm) => (offset) => compiler.symbolize(wasm, offset),
        // Each case of a check that fails the same way names the same frames.
        framesOf(wasm) {
            const named = new Map();
            return async (offsets) => {
                const missing = offsets.filter((offset) => !named.has(offset));
                if (missing.length) {
                    const found = await compiler.frames(wasm, missing);
                    if (!found)
                        return null;
                    missing.forEach((offset, index) => named.set(offset, found[index]));
                }
                return offsets.map((offset) => named.get(offset));
            };
        },
    };
}

// A press of Run or Check takes over from the one before: press() gives
// the new press a test of whether it is still the latest.
function runAndCheckPresses() {
    let latest = 0;
    return {
        press() {
            const mine = ++latest;
            return () => mine === latest;
        },
    };
}

// The program, compiled from the editor's text, or null when it does not
// compile (the compiler's messages then shown as ./check shows them, and
// marked), or a later press took over.
function compileFromEditor({ name, show, editor, language, compiler, report }) {
    return async (latest) => {
        show((words) => words.pageCompiling());
        report.show('', []);
        let made;
        const source = textOf(editor);
        try {
            made = await compiler.compile(source, language.current());
        } catch (error) {
            compiler.failed();
            if (latest())
                show((words) => words.pageCompilerNotLoaded({ reason: reasonIn(error, words) }), true);
            return null;
        }
        if (!latest())
            return null;
        const { wasm, messages, stopped } = made;
        const file = SOURCE_NAMES[made.language];
        // The first messages: where a flood's middle was left out, those its start keeps.
        markMessages(editor, messages.start, file);
        const words = pageWords();
        const submission = { program: name, file: words.pageSolutionFile(), locale: pageLocale(),
            how: { sanitizers: SANITIZERS, compiler: words.pageCompilerName(), language: made.language,
                warnings: messages },
            source: bytesOf(source) };
        const { judgeSubmission, warningLines } = await load();
        if (!wasm) {
            const judged = judgeSubmission({ ...submission, compile_error: { messages, stopped } });
            report.show(words.pageReportCompilerMessages(), judged.report, verdictOf(judged.verdict, []));
            show((said) => said.pageDoesNotCompile(), true);
            return null;
        }
        try {
            return { wasm, module: await compileStudentProgram(wasm), warnings: warningLines(messages).filter(Boolean),
                submission, file };
        } catch (error) {
            show((said) => said.pageCannotRun({ reason: reasonIn(error, said) }), true);
            return null;
        }
    };
}

// Run: the solution in the terminal, its warnings in the report; a run
// the engine stops marks its place in the editor.
function wireRun(button, { presses, compile, run, editor, compiler, report }) {
    button.addEventListener('click', async () => {
        const latest = presses.press();
        const program = await compile(latest);
        if (!program || !latest())
            return;
        report.show(pageWords().pageReportWarnings(), program.warnings);
        run({
            module: program.module,
            label: LABEL,
            environment: [],
            student: true,
            async outcome({ fault }) {
                const { faultOutcome } = await load();
                const { place, words: said } = await faultOutcome(fault, compiler.where(program.wasm), program.submission.locale);
                if (place)
                    markMessages(editor, `${place.location}: error: ${place.found ?? said}\n`, program.file);
                return said;
            },
        });
    });
}

// Check: the solution against the exercise's cases, and ./check's report.
function wireCheck(button, { presses, compile, name, show, editor, compiler, report }) {
    button.addEventListener('click', async () => {
        const latest = presses.press();
        const program = await compile(latest);
        if (!program || !latest())
            return;
        let cases;
        try {
            const response = await fetch('exercise.json');
            if (!response.ok)
                throw new Error(pageWords().pageServerAnswered({ status: response.status }));
            cases = await response.json();
        } catch (error) {
            show((words) => words.pageCasesNotLoaded({ reason: error.message }), true);
            return;
        }
        const { checkProgram, submissionReport } = await load();
        const results = await checkProgram(program.module, cases, {
            name,
            where: compiler.where(program.wasm),
            frames: compiler.framesOf(program.wasm),
            locale: program.submission.locale,
            started: (index) => show((words) => words.pageChecking({ index: index + 1, count: cases.length })),
            stopped: () => !latest(),
        });
        if (!results)
            return;
        const marked = results.map((result) => result.place).filter(Boolean);
        if (marked.length)
            markMessages(editor, `${marked[0].location}: error: ${marked[0].found ?? pageWords().pageStoppedHere()}\n`,
                program.file);
        const { report: lines, passed, failed, verdict } = submissionReport(program.submission, results);
        report.show(pageWords().pageReportCheck(), lines, verdictOf(verdict, results));
        show((words) => words.pageChecked({ tally: words.tally({ passed, failed }) }), failed > 0);
    });
}

// playground (program.js): name, the program's; run(program), which runs a
// program in the terminal; show(said, failed), the status line, said a
// function of the page's words. A report stays in the language it was
// written in; the next Run or Check speaks the page's language of then.
export function setUp({ name, run, show }) {
    const { editor, language } = solutionEditor(document.getElementById('editor'), document.getElementById('language'));
    const report = reportBox(document.getElementById('report-box'), document.getElementById('report-heading'),
        document.getElementById('report'));
    const compiler = pageCompiler(document.getElementById('compiler-progress'));
    const compile = compileFromEditor({ name, show, editor, language, compiler, report });
    const presses = runAndCheckPresses();
    const runButton = document.getElementById('run-solution');
    const checkButton = document.getElementById('check-solution');
    wireRun(runButton, { presses, compile, run, editor, compiler, report });
    wireCheck(checkButton, { presses, compile, name, show, editor, compiler, report });
    runButton.disabled = false;
    checkButton.disabled = false;
    document.getElementById('solution').dataset.ready = '';
}
