// The student's own solution on a program's page: the editor, the compiler
// fetched on first use and kept, Run in the terminal, and Check worded as
// ./check words it: every plain C solution of tests/check/solutions passes,
// and each mistake of tests/check/mistakes fails on the case, with the first
// difference, that tests/check/test_check.py pins for ./check.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { seriousViolations } from './support/axe.mjs';
import { browserAndSite, openPage } from './support/browser.mjs';
import { screenLines, statusText, waitForPrompt, waitForScreen, waitForStatus } from './support/screen.mjs';
import { artifacts, root } from './support/site.mjs';

const session = browserAndSite();
const CHECK = path.join(root, 'tests/check');
// The check's end, or why it could not run.
const DONE = /^Checked|does not compile|could not|cannot run/;

// The editor's text replaced by `source`, as a person pastes it.
async function write(page, source) {
    await page.waitForSelector('#solution[data-ready]');
    await page.getByRole('textbox', { name: 'Your solution' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(source);
}

// The editor's text, line by line as it shows it.
function editorText(page) {
    return page.evaluate(() => [...document.querySelectorAll('#editor .cm-line')].map((line) => line.textContent).join('\n'));
}

// Waits until the editor shows `text`, as a person waits for a key's echo
// or another tab's change.
async function editorShows(page, text) {
    await page.waitForFunction((wanted) => [...document.querySelectorAll('#editor .cm-line')]
        .map((line) => line.textContent).join('\n') === wanted, text, { timeout: 5000 }).catch(() => {});
    assert.equal(await editorText(page), text);
}

// A page whose editor is set up, loaded (again) at `url`, or as it is.
async function ready(page, url = null) {
    if (url)
        await page.goto(url);
    else
        await page.reload();
    await page.waitForSelector('#solution[data-ready]');
}

async function press(page, button, done = DONE) {
    await page.getByRole('button', { name: button, exact: true }).click();
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
        done.source, { timeout: 120000 });
}

async function reportLines(page) {
    return (await page.locator('#report').textContent()).trimEnd().split('\n');
}

// The requests for the compiler's files.
function compilerRequests(page) {
    const seen = [];
    page.on('request', (request) => {
        if (request.url().includes('/vendor/clang/'))
            seen.push(request.url().split('/vendor/clang/')[1]);
    });
    return seen;
}

describe('the editor of a solution', () => {
    it('is labelled, starts with a C program that does nothing, keeps what is typed for each program across a reload, '
        + 'and fetches no compiler', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        const requests = compilerRequests(page);
        try {
            await page.waitForSelector('#solution[data-ready]');
            const fresh = await editorText(page);
            // Whether it compiles is the first Run's to show (below).
            assert.match(fresh, /^#include <stdio\.h>\n[^]*\bint main\(void\)\s*\{\s*return 0;\s*\}\n?$/);
            assert.equal(await page.getByRole('textbox', { name: 'Your solution' }).textContent(), fresh.replace(/\n/g, ''));
            for (const name of ['Run', 'Check'])
                assert.equal(await page.getByRole('button', { name, exact: true }).isEnabled(), true);
            await ready(page);
            assert.equal(await editorText(page), fresh);

            const typed = '// coração, ação\n/* é ü ñ Ç */';
            await write(page, '// coração, ação\n');
            await page.keyboard.type('/* é ü ñ Ç */');
            await editorShows(page, typed);
            await ready(page);
            assert.equal(await editorText(page), typed);
            // Another program's page keeps its own: the first text at first,
            // then what is typed there, neither page's text the other's.
            await ready(page, `${session.url}addproduct/`);
            assert.equal(await editorText(page), fresh);
            await write(page, '// addproduct\n');
            await editorShows(page, '// addproduct\n');
            await ready(page, `${session.url}toppick/`);
            assert.equal(await editorText(page), typed);
            await ready(page, `${session.url}addproduct/`);
            assert.equal(await editorText(page), '// addproduct\n');
            assert.deepEqual(requests, []);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it('indents with four spaces, as the course\'s sources do: at Enter, at a closing brace and at Tab', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        try {
            await write(page, '');
            await page.keyboard.type('int main(void)\n{\nint a;\nif (a) {\na = 1;\n}\n}');
            const indented = 'int main(void)\n{\n    int a;\n    if (a) {\n        a = 1;\n    }\n}';
            await editorShows(page, indented);
            await page.keyboard.press('Control+Home');
            await page.keyboard.press('Tab');
            await editorShows(page, `    ${indented}`);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    it('is one text in two tabs of a program: what one tab writes shows in the other, not in another program\'s, '
        + 'and a reload keeps both edits', async () => {
        const { page: first, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        try {
            const second = await context.newPage();
            await ready(second, `${session.url}toppick/`);
            const other = await context.newPage();
            await ready(other, `${session.url}addproduct/`);
            const otherText = await editorText(other);
            await write(first, '// first tab\n');
            await editorShows(second, '// first tab\n');
            // The second tab goes on from the first one's text.
            await second.getByRole('textbox', { name: 'Your solution' }).click();
            await second.keyboard.press('Control+End');
            await second.keyboard.type('// second tab');
            await editorShows(first, '// first tab\n// second tab');
            // Where the first tab's cursor was, it goes on typing.
            await first.keyboard.type('int x;');
            const both = '// first tab\nint x;// second tab';
            await editorShows(second, both);
            assert.equal(await editorText(other), otherText);
            for (const page of [first, second]) {
                await ready(page);
                assert.equal(await editorText(page), both);
            }
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe('the compiler, on first use', () => {
    it('is fetched with a progress bar on the first Run, which runs the solution in the terminal; later pages fetch none of it', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        const requests = compilerRequests(page);
        try {
            // The editor's first text, as it opens: a whole program, which
            // compiles without a warning and ends at once.
            await page.waitForSelector('#solution[data-ready]');
            const progress = page.getByRole('progressbar', { name: 'Downloading the compiler' });
            await page.getByRole('button', { name: 'Run', exact: true }).click();
            await progress.waitFor({ state: 'visible' });
            await waitForStatus(page, 'Your solution ended with exit status 0.');
            assert.equal(await progress.isVisible(), false);
            assert.equal(await page.locator('#report-box').isVisible(), false);
            assert.ok(requests.some((file) => file.endsWith('.gz')), requests);

            await write(page, '#include <stdio.h>\n\nint main(void)\n{\n    int a, b;\n    printf("Informe dois numeros: ");\n'
                + '    scanf("%d %d", &a, &b);\n    printf("Maior: %d\\n", a > b ? a : b);\n    return 0;\n}\n');
            await page.getByRole('button', { name: 'Run', exact: true }).click();
            await waitForStatus(page, 'Your solution is running.');
            // The prompt is on the screen before the program waits, as with
            // a console.
            await waitForPrompt(page, 'Informe dois numeros: ');
            await page.keyboard.type('3 8\n');
            await waitForStatus(page, 'exit status 0');
            assert.equal(await statusText(page), 'Your solution ended with exit status 0. Press Enter in the terminal, or Run again, '
                + 'to run it once more.');
            await waitForScreen(page, ['Informe dois numeros: 3 8', 'Maior: 8']);

            requests.length = 0;
            await page.goto(`${session.url}timesplit/`);
            await write(page, fs.readFileSync(path.join(CHECK, 'solutions/timesplit.c'), 'utf8'));
            const started = Date.now();
            await press(page, 'Check');
            const seconds = (Date.now() - started) / 1000;
            assert.match(await statusText(page), /^Checked: \d+ passed, 0 failed\.$/);
            assert.deepEqual(requests.filter((file) => file.endsWith('.gz')), [], 'no compiler file fetched again');
            assert.ok(seconds < 20, `the first check of a page, the compiler in the cache, took ${seconds} s`);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe('a solution compiled and checked', () => {
    let opened;
    const page = () => opened.page;
    const open = async (name) => {
        opened ??= await openPage(session.browser, `${session.url}${name}/`);
        await page().goto(`${session.url}${name}/`);
    };

    it('shows a compile error as the compiler wrote it, marked at its line; conio.h gets its hint', async () => {
        await open('toppick');
        await write(page(), '#include <stdio.h>\n#include <conio.h>\nint main(void) { getch(); return 0; }\n');
        await press(page(), 'Check');
        assert.match(await statusText(page()), /^Your solution does not compile/);
        const lines = await reportLines(page());
        assert.deepEqual(lines.slice(0, 2), ['check: toppick, your solution: the compiler\'s messages:',
            'main.c:2:10: fatal error: \'conio.h\' file not found']);
        assert.ok(lines.some((line) => line.startsWith('note: conio.h, getch(): not standard C')), lines.join('\n'));
        assert.equal(lines.at(-1), 'check: your solution does not compile');
        assert.equal(await page().locator('.cm-marked-error').count(), 1);
        assert.equal(await page().locator('.cm-marked-error').getAttribute('title'), '\'conio.h\' file not found');

        await write(page(), '#include <stdio.h>\nint main(void)\n{\n    printf("x")\n    return 0;\n}\n');
        await press(page(), 'Run');
        assert.match((await reportLines(page()))[1], /^main\.c:4:16: error: expected ';' after expression$/);
        assert.equal(await page().locator('.cm-line').nth(3).getAttribute('class'), 'cm-line cm-marked-error');
    });

    it('reports a trap with its line: in the check, and after a run in the status and the editor', async () => {
        await open('toppick');
        await write(page(), '#include <stdio.h>\nint main(void)\n{\n    int v[3] = {1, 2, 3};\n    int a, b;\n'
            + '    printf("Informe dois numeros: ");\n    scanf("%d %d", &a, &b);\n    printf("Maior: %d\\n", v[a] > b ? a : b);\n'
            + '    return 0;\n}\n');
        await press(page(), 'Check');
        const lines = await reportLines(page());
        assert.ok(lines.includes('    main.c:8:27: runtime error: array index out of bounds'), lines.join('\n'));
        assert.ok(lines.includes('    SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior main.c:8:27 in main'), lines.join('\n'));

        await press(page(), 'Run', /running/);
        await waitForPrompt(page(), 'Informe dois numeros: ');
        await page().keyboard.type('7 1\n');
        await waitForStatus(page(), 'was stopped:');
        assert.equal(await statusText(page()), 'Your solution was stopped: array index out of bounds, at main.c:8:27, in main '
            + '(UndefinedBehaviorSanitizer). Press Enter in the terminal, or Run again, to run it once more.');
        assert.equal(await page().locator('.cm-line').nth(7).getAttribute('class'), 'cm-line cm-marked-error');
    });

    it('cuts a flood of warnings to its first ten and counts the rest, as ./check does; a flood past the page\'s bound '
        + 'does not compile', async () => {
        await open('timesplit');
        const flood = fs.readFileSync(path.join(CHECK, 'hostile/warnings.c'), 'utf8');
        // A thousand warnings, some MiB less than the page's bound.
        await write(page(), `#define FLOOD(s) TEN(TEN(TEN(s)))\n#line 1\n${flood}`);
        await press(page(), 'Check');
        let lines = await reportLines(page());
        assert.equal(lines[1], 'compiler warnings:');
        assert.equal(lines.filter((line) => line.includes(': warning: expression result unused')).length, 10);
        const cut = lines.filter((line) => line.startsWith('... '));
        assert.equal(cut.length, 1, lines.join('\n'));
        assert.match(cut[0], /^\.\.\. \d+ more warnings left out \(\d+ lines\), and \d+ bytes of the messages among them not kept$/);
        assert.equal(lines[lines.indexOf(cut[0]) + 1], 'ok   sample (on a terminal)');
        assert.equal(lines.at(-1), '12 passed, 0 failed');
        assert.match(await page().locator('.cm-line').nth(15).getAttribute('class'), /\bcm-marked-warning\b/);

        await write(page(), flood);
        await press(page(), 'Check');
        assert.match(await statusText(page()), /^Your solution does not compile/);
        lines = await reportLines(page());
        assert.ok(lines.some((line) => /^\[\.\.\. \d+ bytes left out \.\.\.\]$/.test(line)), lines.join('\n'));
        assert.deepEqual(lines.slice(-2), ['the compiler wrote more than 4194304 bytes of messages, and was stopped',
            'check: your solution does not compile']);
        // The compiler stopped in its write compiles the next source.
        await write(page(), fs.readFileSync(path.join(CHECK, 'solutions/timesplit.c'), 'utf8'));
        await press(page(), 'Check');
        assert.equal((await reportLines(page())).at(-1), '12 passed, 0 failed');
    });

    it('words the report as ./check does: a dialogue on a terminal, system("cls"), the count', async () => {
        await open('classlist');
        await write(page(), fs.readFileSync(path.join(CHECK, 'students/classlist_system_cls.c'), 'utf8'));
        await press(page(), 'Check');
        const cases = await (await fetch(`${session.url}classlist/exercise.json`)).json();
        const lines = await reportLines(page());
        assert.equal(lines[0], 'check: classlist, your solution: compiled as C with clang for WebAssembly, with AddressSanitizer and UndefinedBehaviorSanitizer');
        assert.ok(lines.includes('ok   sample (on a terminal)'));
        assert.equal(lines.filter((line) => line.startsWith('note: system("cls") did nothing here')).length, 1);
        assert.equal(lines.at(-1), `${cases.length} passed, 0 failed`);
        assert.equal(await statusText(page()), `Checked: ${cases.length} passed, 0 failed.`);
        assert.deepEqual(await seriousViolations(page()), []);

        await write(page(), fs.readFileSync(path.join(CHECK, 'mistakes/classlist_name_read_without_blank.c'), 'utf8'));
        await press(page(), 'Check');
        const report = (await reportLines(page())).join('\n');
        assert.match(report, /^FAIL sample \(on a terminal\)\n {2}input \(the answers typed\):\n/m);
        assert.ok(report.includes('first difference at byte 209 (line 10, column 10): expected "A", actual '), report);
        await opened.context.close();
        opened = null;
    });
});

describe('what runs in the terminal, and how a run ends', () => {
    // toppick's prompt, and an index past the end of v[3] when the first
    // number is 3 or more.
    const trapping = '#include <stdio.h>\nint main(void)\n{\n    int v[3] = {1, 2, 3};\n    int a, b;\n'
        + '    printf("Informe dois numeros: ");\n    scanf("%d %d", &a, &b);\n    printf("Maior: %d\\n", v[a] > b ? a : b);\n'
        + '    return 0;\n}\n';
    const stopped = 'Your solution was stopped: array index out of bounds, at main.c:8:27, in main (UndefinedBehaviorSanitizer).';
    const again = 'Press Enter in the terminal, or Run again, to run it once more.';
    const heading = (page) => page.locator('#run-heading').textContent();
    const exampleButton = (page) => page.getByRole('button', { name: 'Run the example' });

    it('names what runs, ends a crash in the terminal with the right status at once, and starts again only at an Enter '
        + 'pressed after the end; the example comes back with its button', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        try {
            await waitForPrompt(page, 'Informe dois numeros: ');
            assert.equal(await heading(page), 'Run toppick: the example');
            assert.equal(await exampleButton(page).isVisible(), false);
            await write(page, trapping);
            await page.evaluate(() => {
                window.statuses = [];
                new MutationObserver(() => window.statuses.push(document.getElementById('status').textContent))
                    .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
            });
            await press(page, 'Run', /running/);
            assert.equal(await heading(page), 'Run toppick: your solution');
            await waitForPrompt(page, 'Informe dois numeros: ');
            // An Enter typed ahead of the end, which the program never reads.
            await page.keyboard.type('7 1\n\n');
            await waitForStatus(page, 'was stopped:');
            // The line after the output says so too (wrapped where the
            // terminal is narrow).
            assert.equal(await statusText(page), `${stopped} ${again}`);
            const ended = await page.evaluate(() => window.statuses.slice(window.statuses.indexOf('Your solution is running.')));
            assert.deepEqual(ended.filter((text) => !/^Your solution was stopped/.test(text)), ['Your solution is running.'],
                ended.join('\n'));
            await page.waitForFunction((wanted) => [...document.querySelectorAll('.xterm-rows > div')]
                .map((row) => row.textContent).join('').replace(/[\s\u00a0]/g, '').endsWith(wanted), stopped.replace(/ /g, ''));
            const lines = await screenLines(page);
            assert.equal(lines[0], 'Informe dois numeros: 7 1');

            // Neither an Enter held down through the end, nor one pressed
            // before the end that reaches the page after it, runs it again.
            const cdp = await context.newCDPSession(page);
            const enter = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 };
            await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...enter, text: '\r', autoRepeat: true });
            await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter });
            await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...enter, text: '\r', timestamp: Date.now() / 1000 - 5 });
            await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter });
            await page.waitForTimeout(300);
            assert.equal(await statusText(page), `${stopped} ${again}`);
            assert.deepEqual(await screenLines(page), lines);

            // The student's own Enter runs the solution once more.
            await page.keyboard.press('Enter');
            await waitForStatus(page, 'Your solution is running.');
            await waitForScreen(page, ['Informe dois numeros:']);
            assert.equal(await heading(page), 'Run toppick: your solution');
            await page.keyboard.type('1 0\n');
            await waitForStatus(page, 'Your solution ended with exit status 0');
            await waitForScreen(page, ['Informe dois numeros: 1 0', 'Maior: 1']);

            await exampleButton(page).click();
            await waitForStatus(page, 'toppick is running.');
            assert.equal(await heading(page), 'Run toppick: the example');
            assert.equal(await exampleButton(page).isVisible(), false);
            await waitForScreen(page, ['Informe dois numeros:']);
            await page.keyboard.type('7 1\n');
            await waitForStatus(page, 'toppick ended with exit status 0');
            await waitForScreen(page, ['Informe dois numeros: 7 1', 'Maior: 7']);
            assert.deepEqual(await seriousViolations(page), []);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe('a report on a phone', () => {
    it('keeps each caret under its character: the quoted line and its caret scroll sideways together', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}timesplit/`,
            { viewport: { width: 375, height: 740 } });
        try {
            const solution = fs.readFileSync(path.join(CHECK, 'solutions/timesplit.c'), 'utf8');
            await write(page, solution.replace('%ds"', '%d s"'));
            await press(page, 'Check');
            const report = await reportLines(page);
            assert.ok(report.includes('    "Informe os segundos: Resultado: 1h 1m 1 s"'), report.join('\n'));
            const pairs = await page.$$eval('#report .marked-line', (spans) => spans.map((span) => {
                const [quoted, caretLine] = span.textContent.split('\n');
                const column = caretLine.indexOf('^');
                const box = (offset) => {
                    const range = document.createRange();
                    range.setStart(span.firstChild, offset);
                    range.setEnd(span.firstChild, offset + 1);
                    return range.getBoundingClientRect();
                };
                const marked = box(column);
                const caret = box(quoted.length + 1 + column);
                return {
                    quoted,
                    apart: Math.abs(marked.left - caret.left),
                    below: caret.top - marked.top,
                    height: marked.height,
                    scrolls: span.scrollWidth > span.clientWidth,
                    tabIndex: span.tabIndex,
                };
            }));
            assert.ok(pairs.length >= 2, JSON.stringify(pairs));
            for (const pair of pairs) {
                assert.ok(pair.apart < 1, `the caret under ${pair.quoted} is ${pair.apart} px off its character`);
                assert.ok(pair.below > 0 && pair.below < 1.5 * pair.height, `the caret under ${pair.quoted} is not on the next line`);
            }
            const wide = pairs.filter((pair) => pair.scrolls);
            assert.ok(wide.length > 0 && wide.every((pair) => pair.tabIndex === 0), JSON.stringify(pairs));
            assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 375, 'nothing runs off the side');
            fs.mkdirSync(artifacts, { recursive: true });
            await page.locator('#report-box').screenshot({ path: path.join(artifacts, 'timesplit-375px-report.png') });
            assert.deepEqual(await seriousViolations(page), []);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe('a solution that writes without end', () => {
    const limited = '  stopped: more than 1048576 bytes of output (an endless loop that writes?)';
    const endless = (body) => `#include <stdio.h>\n\nint main(void)\n{\n${body}    for (;;)\n        putchar('1');\n}\n`;

    it('is stopped at the output limit in each case, and the report follows: a megabyte of one word, and one written '
        + 'a byte at a time', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        try {
            const cases = await (await fetch(`${session.url}toppick/exercise.json`)).json();
            const stoppedInEach = async () => {
                await press(page, 'Check');
                const lines = await reportLines(page);
                assert.equal(lines.filter((line) => line === limited).length, cases.length, lines.join('\n'));
                assert.equal(lines.at(-1), `0 passed, ${cases.length} failed`);
            };
            await write(page, endless(''));
            await stoppedInEach();
            // A megabyte written a byte at a time takes about a second, its
            // time limit: given more, the test holds on any machine to the
            // page's work for each byte, not to the machine's speed.
            await page.route('**/toppick/exercise.json', (route) => route.fulfill({
                json: cases.map((given) => ({ ...given, time_limit: 60 })),
            }));
            await write(page, endless('    setvbuf(stdout, NULL, _IONBF, 0);\n'));
            await stoppedInEach();
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

// ./check's fixtures as test_check.py pins them: [fixture, arguments, the
// case that fails, texts of its report].
function mistakes() {
    const script = 'import json, sys; sys.path.insert(0, sys.argv[1]); import test_check; print(json.dumps(test_check.MISTAKES))';
    return JSON.parse(execFileSync('python3', ['-c', script, CHECK], { encoding: 'utf8' }));
}

// In the page: each fixture compiled by the page's compiler and checked by
// its check against its program's exercise cases (--case and --timeout as
// given); the report's lines for each.
async function checkFixtures(fixtures) {
    const { Compiler } = await import(new URL('../assets/compile.js', location.href));
    const { compileStudentProgram } = await import(new URL('../assets/host.js', location.href));
    const { checkProgram } = await import(new URL('../assets/check.js', location.href));
    const { keptText, submissionReport } = await import(new URL('../assets/judgment/judgment.js', location.href));
    const compiler = new Compiler();
    const reports = [];
    for (const { program, source, only, timeout } of fixtures) {
        const { wasm, messages } = await compiler.compile(source);
        if (!wasm) {
            reports.push({ program, lines: keptText(messages).split('\n'), count: 0 });
            continue;
        }
        const cases = (await (await fetch(new URL(`../${program}/exercise.json`, location.href))).json())
            .filter((c) => !only || c.name === only);
        const results = await checkProgram(await compileStudentProgram(wasm), cases, {
            name: program, timeout, where: (offset) => compiler.symbolize(wasm, offset),
            frames: (offsets) => compiler.frames(wasm, offsets),
        });
        reports.push({ program, lines: submissionReport({ program, file: program, how: { executable: true } }, results).report,
            count: cases.length });
    }
    return reports;
}

// A case's lines in a report, from its FAIL or ok line to the next case's.
function caseLines(lines, name) {
    const start = lines.findIndex((line) => new RegExp(`^(FAIL|ok  ) ${name}\\b`).test(line));
    if (start < 0)
        return [];
    const end = lines.findIndex((line, i) => i > start && /^(FAIL|ok {2}) |^note: |^\d+ passed/.test(line));
    return lines.slice(start, end);
}

describe('the solutions and the mistakes of ./check\'s tests, checked in the page', () => {
    it('passes every plain C solution, and fails each mistake on ./check\'s case with ./check\'s first difference', async () => {
        const solutions = fs.readdirSync(path.join(CHECK, 'solutions')).filter((file) => file.endsWith('.c')).sort()
            .map((file) => ({ program: file.slice(0, -2), source: fs.readFileSync(path.join(CHECK, 'solutions', file), 'utf8') }));
        const pinned = mistakes();
        const fixtures = pinned.map(([file, args]) => ({
            program: file.split('_')[0],
            source: fs.readFileSync(path.join(CHECK, 'mistakes', file), 'utf8'),
            only: args.includes('--case') ? args[args.indexOf('--case') + 1] : null,
            timeout: args.includes('--timeout') ? Number(args[args.indexOf('--timeout') + 1]) : null,
        }));
        // timesplit's solution, but for 0 seconds, which it never ends: that
        // case is stopped at its time limit, and the check goes on.
        const endless = {
            program: 'timesplit',
            source: solutions.find(({ program }) => program === 'timesplit').source
                .replace('h = n / 3600;', 'while (n == 0)\n        ;\n    h = n / 3600;'),
            timeout: 1,
        };
        assert.notEqual(endless.source, solutions.find(({ program }) => program === 'timesplit').source);
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        try {
            const reports = await page.evaluate(checkFixtures, [...solutions, ...fixtures, endless]);
            const stopped = reports.at(-1);
            assert.deepEqual(caseLines(stopped.lines, 'zero').slice(0, 4),
                ['FAIL zero', '  input:', '    "0\\n"', '  stopped: no end within 1 s (an endless loop, or a read waiting for input '
                    + 'the case does not give)']);
            assert.equal(stopped.lines.at(-1), `${stopped.count - 1} passed, 1 failed`);
            const failures = [];
            solutions.forEach(({ program }, i) => {
                const { lines, count } = reports[i];
                if (lines.at(-1) !== `${count} passed, 0 failed`)
                    failures.push(`solutions/${program}.c:\n${lines.join('\n')}`);
            });
            pinned.forEach(([file, , name, shown], i) => {
                const { lines, count } = reports[solutions.length + i];
                const [, passed, failed] = /^(\d+) passed, (\d+) failed$/.exec(lines.at(-1) ?? '') ?? [];
                const report = caseLines(lines, name).join('\n');
                if (!report.startsWith(`FAIL ${name}`) || Number(passed) + Number(failed) !== count
                    || shown.some((text) => !report.includes(text)))
                    failures.push(`mistakes/${file}, case ${name}, expected ${JSON.stringify(shown)}:\n${lines.join('\n')}`);
            });
            assert.deepEqual(failures, []);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});
