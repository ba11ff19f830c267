// Files as students hand them in (tests/check/students), pasted into a
// program's page and checked as a student checks them: each gets the
// verdict test_check.py pins for ./check, with the page's compiler's own
// words for the habit; C++ is told from the source, compiled with the C++
// library fetched once, on its first use; and the language chosen beside the
// editor is kept for each program.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { browserAndSite, openPage } from './support/browser.mjs';
import { waitForPrompt, waitForScreen, waitForStatus } from './support/screen.mjs';
import { root } from './support/site.mjs';

const session = browserAndSite();
const CHECK = path.join(root, 'tests/check');
const DONE = /^Checked|does not compile|could not|cannot run/;
const DANGEROUS_GETS = 'warning: the `gets\' function is dangerous and should not be used.';

// What the page's report shows of each habit, beyond ./check's verdict.
const SHOWN = {
    'timesplit_void_main.c': ['main.c:3:1: warning: return type of \'main\' is not \'int\' [-Wmain-return-type]'],
    'linemend_gets.c': ['[-Wimplicit-function-declaration]', `main.c:17: ${DANGEROUS_GETS}`],
    'toppick_system_pause_without_stdlib.c': ['main.c:17:5: warning: call to undeclared function \'system\'; '
        + 'ISO C99 and later do not support implicit function declarations [-Wimplicit-function-declaration]',
    'note: system("pause"): not standard C'],
    'rangetotal_without_stdio_h.c': ['[-Wimplicit-function-declaration]'],
    'toppick_iostream.cpp': [],
    'timesplit_cstdio.cpp': [],
    'classlist_upper_case_suffix.C': [],
    'classlist_fflush_stdin.c': ['note: fflush(stdin) is a Windows habit'],
    'profile_fflush_stdin.c': ['note: fflush(stdin) is a Windows habit'],
    'classlist_system_cls.c': ['note: system("cls") did nothing here'],
    'realpower_forgotten_increment.c': ['stopped: no end within 1 s'],
};
const CPLUSPLUS_PART = 'cplusplus.tar.gz';

// test_check.py's table: [fixture, the cases it passes (null: every one), texts of ./check's report].
function studentFiles() {
    const script = 'import json, sys; sys.path.insert(0, sys.argv[1]); import test_check; print(json.dumps(test_check.STUDENT_FILES))';
    return JSON.parse(execFileSync('python3', ['-c', script, CHECK], { encoding: 'utf8' }));
}

async function write(page, source) {
    await page.waitForSelector('#solution[data-ready]');
    await page.getByRole('textbox', { name: 'Your solution' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(source);
}

async function check(page) {
    await page.getByRole('button', { name: 'Check', exact: true }).click();
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
        DONE.source, { timeout: 120000 });
    return (await page.locator('#report').textContent()).trimEnd().split('\n');
}

function languageChoice(page) {
    return page.getByRole('combobox', { name: 'Language' });
}

function cplusplusRequests(page) {
    const seen = [];
    page.on('request', (request) => {
        if (request.url().endsWith(`/vendor/clang/${CPLUSPLUS_PART}`))
            seen.push(request.url());
    });
    return seen;
}

describe('student files in the page', () => {
    it('each gets ./check\'s verdict, compiled in the language its source reads as', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}timesplit/`);
        try {
            const failures = [];
            for (const [fixture, passing] of studentFiles()) {
                const program = fixture.split('_')[0];
                const count = (await (await fetch(`${session.url}${program}/exercise.json`)).json()).length;
                const summary = `${passing ?? count} passed, ${count - (passing ?? count)} failed`;
                const language = /\.(cpp|cc|cxx)$/.test(fixture) ? 'C++' : 'C';
                await page.goto(`${session.url}${program}/`);
                await write(page, fs.readFileSync(path.join(CHECK, 'students', fixture), 'utf8'));
                assert.equal(await languageChoice(page).inputValue(), language, fixture);
                const lines = await check(page);
                const heading = `check: ${program}, your solution: compiled as ${language} with clang for WebAssembly, `
                    + 'with AddressSanitizer and UndefinedBehaviorSanitizer';
                const missing = [heading, ...SHOWN[fixture]].filter((text) => !lines.some((line) => line.includes(text)));
                if (lines.at(-1) !== summary || missing.length)
                    failures.push(`${fixture}: expected ${summary}, and ${JSON.stringify(missing)}:\n${lines.join('\n')}`);
            }
            assert.deepEqual(failures, []);
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});

describe('the language of a solution', () => {
    it('follows the source until the student chooses, keeps the choice for each program, and fetches the C++ library '
        + 'once, for C++ alone', async () => {
        const { page, context, errors } = await openPage(session.browser, `${session.url}toppick/`);
        const requests = cplusplusRequests(page);
        try {
            await page.waitForSelector('#solution[data-ready]');
            const choice = languageChoice(page);
            assert.equal(await choice.inputValue(), 'C');
            await write(page, fs.readFileSync(path.join(CHECK, 'solutions/toppick.c'), 'utf8'));
            assert.match((await check(page)).at(-1), / passed, 0 failed$/);
            assert.deepEqual(requests, [], 'no C++ library for C');

            // A C++ program's words in a comment or a string are no C++.
            await write(page, '#include <stdio.h>\n// std::cout << x; using namespace std;\n'
                + 'int main(void) { puts("cin >> x"); return 0; }\n');
            assert.equal(await choice.inputValue(), 'C');
            await write(page, '#include <iostream>\n#include <string>\n#include <vector>\nusing namespace std;\n\n'
                + 'int main()\n{\n    string name;\n    vector<int> numbers;\n    cout << "Nome: ";\n    getline(cin, name);\n'
                + '    int n;\n    while (cin >> n)\n        numbers.push_back(n);\n'
                + '    cout << name << ": " << numbers.size() << " numeros" << endl;\n    return 0;\n}\n');
            assert.equal(await choice.inputValue(), 'C++');
            await page.getByRole('button', { name: 'Run', exact: true }).click();
            await waitForPrompt(page, 'Nome: ', 120000);
            await page.keyboard.type('Ana Lima\n3 4 5\n');
            await page.keyboard.press('Control+d');
            await waitForStatus(page, 'exit status 0');
            await waitForScreen(page, ['Nome: Ana Lima', '3 4 5', 'Ana Lima: 3 numeros']);
            assert.equal(requests.length, 1);

            // Chosen with the keyboard, the language stays, whatever the source.
            await choice.focus();
            await page.keyboard.press('ArrowUp');
            assert.equal(await choice.inputValue(), 'C');
            await page.reload();
            await page.waitForSelector('#solution[data-ready]');
            assert.equal(await languageChoice(page).inputValue(), 'C');
            const lines = await check(page);
            assert.equal(lines[1], 'main.c:1:10: fatal error: \'iostream\' file not found', lines.join('\n'));
            // Another program's page follows its own source; the library is
            // in the browser's cache.
            await page.goto(`${session.url}timesplit/`);
            await write(page, fs.readFileSync(path.join(CHECK, 'students/timesplit_cstdio.cpp'), 'utf8'));
            assert.equal(await languageChoice(page).inputValue(), 'C++');
            assert.match((await check(page)).at(-1), / passed, 0 failed$/);
            assert.equal(requests.length, 1, 'the C++ library fetched once');
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });
});
