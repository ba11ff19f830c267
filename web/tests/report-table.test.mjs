// The judgment (tools/judgment/) against the table of runs ./check is held
// to end to end as well (tests/check/report_table.json): the same runs give
// the same report, line for line, in each language; and the page's check runs that module,
// as the site holds it, and no judgment of its own.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { engineFault, judgeSubmission, outputLimit } from '../../tools/judgment/judgment.js';
import { root, siteDir } from './support/site.mjs';

const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/check/report_table.json'), 'ascii'));

// The table's defaults, and what ./check's runner adds to a raw run (the
// limits it gave), as test_report_table.py has them.
const kept = (given) => (typeof given === 'string' ? { start: given, end: '', left_out: 0 } : given);
const caseOf = (given) => ({ stdin: '', or_stdout: [], steps: [], timeout: 10, comment: null, ...given });
const runOf = (check, testCase, given) => ({ status: 0, timed_out: false, output_limit_reached: false, reads: null,
    limit: null, killed: false, jail_failure: null, ...given, stderr: kept(given.stderr ?? ''),
    time_limit: check.timeout ?? testCase.timeout, output_limit: outputLimit(testCase) });
const LANGUAGES = { gcc: 'C', 'g++': 'C++' };
// The field of each language's expected report.
const REPORTS = { en: 'report', 'pt-BR': 'report_pt' };

function submissionOf(check, locale) {
    const how = { compiler: 'gcc', sanitizers: true, ...check.how };
    const cases = check.cases.map(caseOf);
    return {
        program: 'program',
        file: check.file ?? 'aluno.c',
        source: check.source ?? '',
        how: { compiler: how.compiler, language: LANGUAGES[how.compiler], warnings: kept(how.warnings ?? ''),
            sanitizers: how.sanitizers ? ['AddressSanitizer', 'UndefinedBehaviorSanitizer'] : [] },
        compile_error: check.compile_error ? { ...check.compile_error, messages: kept(check.compile_error.messages) } : null,
        cases,
        runs: check.runs.map((given, i) => runOf(check, cases[i], given)),
        not_run: cases.slice(check.runs.length).map((testCase) => testCase.name),
        budget: check.budget ?? null,
        locale,
    };
}

describe('the judgment\'s report of a check, as the table has it', () => {
    for (const check of table.checks) {
        for (const [locale, field] of Object.entries(REPORTS))
            it(`${check.name} (${locale})`, () => assert.deepEqual(judgeSubmission(submissionOf(check, locale)).report, check[field]));
    }
});

describe('what the page\'s engine stopped, in a native report\'s words', () => {
    it('words clang\'s trap of a division as the sanitizer does', () => {
        const place = { location: 'main.c:5:15', function: 'main', reason: 'Integer divide or remainder overflowed' };
        assert.deepEqual(engineFault({ trap: true }, place), {
            status: 1,
            report: 'main.c:5:15: runtime error: division by zero\n'
                + 'SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior main.c:5:15 in main\n',
            words: 'division by zero, at main.c:5:15, in main (UndefinedBehaviorSanitizer)',
            found: 'division by zero',
        });
        assert.deepEqual(engineFault({ arithmetic: true }, null),
            { status: -8, report: null, words: 'ended by a signal: arithmetic exception (an integer division by zero?) (SIGFPE)' });
    });
});

describe('the page\'s check', () => {
    it('imports the judgment, which the site holds as tools/judgment/ has it', async () => {
        const source = fs.readFileSync(path.join(root, 'web/page/check.js'), 'utf8');
        assert.match(source, /from '\.\/judgment\/judgment\.js'/);
        assert.doesNotMatch(source, /function (caseText|describeDifference|block)\b/);
        const esbuild = await import('esbuild');
        for (const file of ['judgment.js', 'words.js']) {
            const built = path.join(siteDir, 'assets', 'judgment', file);
            const made = esbuild.transformSync(fs.readFileSync(path.join(root, 'tools/judgment', file), 'utf8'),
                { minify: true, format: 'esm', legalComments: 'none' }).code;
            assert.equal(fs.readFileSync(built, 'utf8'), made, file);
        }
    });
});
