// AddressSanitizer in the page: each student fixture with a memory fault
// (tests/check/students), pasted into its program's page and checked with
// the Check button, fails the cases that tests/check/test_check.py's
// MEMORY_FAULTS pins for ./check, each with the fault, the function and the
// line named, and with the first difference ./check shows where the stop
// lost what the program's output still held (OUTPUT_LOST_AT_A_SANITIZER_STOP);
// on both hosts. And a fault in what the C library reads, as ./check's
// sanitizer finds it (READ_BY_THE_LIBRARY).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { browserAndSite, openPage } from './support/browser.mjs';
import { root } from './support/site.mjs';

const session = browserAndSite();
const CHECK = path.join(root, 'tests/check');
const DONE = /^Checked|does not compile|could not|cannot run/;
// A fixture of tests/check, the cases in which ./check's sanitizer stops it,
// the fault, and the function and line of the student's call: printf's %s
// reads a name that scanf left unwritten, with no terminator where a new
// block holds what the native allocator fills it with.
const READ_BY_THE_LIBRARY = [
    ['mistakes/classlist_name_read_without_blank.c', ['count_one_has_the_rule_twice', 'three_records_in_typed_order',
        'blanks_and_empty_lines_before_name_are_skipped', 'name_of_29_characters_is_kept_whole',
        'decimal_comma_in_last_coefficient_ends_it'], 'heap-buffer-overflow', 'imprimeVetorAlunos', 33],
];

// test_check.py's tables: MEMORY_FAULTS and OUTPUT_LOST_AT_A_SANITIZER_STOP.
function memoryFaults() {
    const script = 'import json, sys; sys.path.insert(0, sys.argv[1]); import test_check; '
        + 'print(json.dumps([test_check.MEMORY_FAULTS, test_check.OUTPUT_LOST_AT_A_SANITIZER_STOP]))';
    return JSON.parse(execFileSync('python3', ['-c', script, CHECK], { encoding: 'utf8' }));
}

async function checked(page, source) {
    await page.waitForSelector('#solution[data-ready]');
    await page.getByRole('textbox', { name: 'Your solution' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(source);
    await page.getByRole('button', { name: 'Check', exact: true }).click();
    await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
        DONE.source, { timeout: 180000 });
    return (await page.locator('#report').textContent()).trimEnd().split('\n');
}

// Each case's lines of a report, by the case's name.
function caseReports(lines) {
    const reports = new Map();
    let current = null;
    for (const line of lines) {
        const found = /^(FAIL|ok {2}) (\S+)/.exec(line);
        if (found) {
            current = [];
            reports.set(found[2], { passed: found[1] === 'ok  ', lines: current });
        } else if (/^note: |^\d+ passed/.test(line)) {
            current = null;
        } else {
            current?.push(line);
        }
    }
    return reports;
}

describe('a memory fault in a student\'s program, checked in the page', () => {
    const [faults, lost] = memoryFaults();
    for (const withoutJspi of [false, true]) {
        const host = withoutJspi ? 'Atomics' : 'JSPI';
        // The Atomics host runs the same page and runtime: one fixture holds it.
        const table = withoutJspi ? faults.slice(0, 1) : faults;
        it(`fails the cases ./check fails, naming the fault, its function and its line (${host})`, async () => {
            const failures = [];
            for (const [fixture, failing, fault, functionName, line] of table) {
                const program = fixture.split('_')[0];
                const { page, context, errors } = await openPage(session.browser, `${session.url}${program}/`, { withoutJspi });
                try {
                    const lines = await checked(page, fs.readFileSync(path.join(CHECK, 'students', fixture), 'utf8'));
                    const reports = caseReports(lines);
                    const failed = [...reports].filter(([, { passed }]) => !passed).map(([name]) => name);
                    const expected = failing === 'all' ? [...reports.keys()] : failing;
                    const named = new RegExp(`#\\d+ 0x[0-9a-f]+ in ${functionName} \\S*main\\.c:${line}:\\d+$`, 'm');
                    const unnamed = failed.filter((name) => {
                        const text = reports.get(name).lines.join('\n');
                        return !text.includes(`ERROR: AddressSanitizer: ${fault}`) || !named.test(text)
                            || !text.includes(`SUMMARY: AddressSanitizer: ${fault.split(' ')[0]} `);
                    });
                    const differing = lost.filter(([file, name, difference]) => file === fixture
                        && !reports.get(name)?.lines.some((text) => text.includes(difference))).map(([, name]) => name);
                    if (JSON.stringify(failed) !== JSON.stringify(expected) || unnamed.length || differing.length || errors.length)
                        failures.push(`${fixture}: failed ${JSON.stringify(failed)}, expected ${JSON.stringify(expected)}; `
                            + `without the fault named: ${JSON.stringify(unnamed)}; without ./check's first difference: `
                            + `${JSON.stringify(differing)}; errors ${JSON.stringify(errors)}\n${lines.join('\n')}`);
                } finally {
                    await context.close();
                }
            }
            assert.deepEqual(failures, []);
        });
    }

    it('stops the cases where the C library reads past a block, as ./check\'s sanitizer does', async () => {
        const failures = [];
        for (const [fixture, stopped, fault, functionName, line] of READ_BY_THE_LIBRARY) {
            const program = path.basename(fixture).split('_')[0];
            const { page, context, errors } = await openPage(session.browser, `${session.url}${program}/`);
            try {
                const lines = await checked(page, fs.readFileSync(path.join(CHECK, fixture), 'utf8'));
                const named = new RegExp(`#\\d+ 0x[0-9a-f]+ in ${functionName} \\S*main\\.c:${line}:\\d+$`, 'm');
                const found = [...caseReports(lines)].filter(([, { lines: text }]) => text.some((one) => one.includes(
                    'ERROR: AddressSanitizer: '))).map(([name, { lines: text }]) => [name, text.join('\n')]);
                const names = found.map(([name]) => name);
                const unnamed = found.filter(([, text]) => !text.includes(`ERROR: AddressSanitizer: ${fault}`) || !named.test(text))
                    .map(([name]) => name);
                if (JSON.stringify(names) !== JSON.stringify(stopped) || unnamed.length || errors.length)
                    failures.push(`${fixture}: stopped ${JSON.stringify(names)}, expected ${JSON.stringify(stopped)}; `
                        + `without the fault named: ${JSON.stringify(unnamed)}; errors ${JSON.stringify(errors)}\n${lines.join('\n')}`);
            } finally {
                await context.close();
            }
        }
        assert.deepEqual(failures, []);
    });
});
