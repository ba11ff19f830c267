// The page's judgment and wording of a check (web/page/report.js) against
// the table ./check is held to as well (tests/check/report_table.json): the
// same runs give the same report, line for line.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { caseResult, compileErrorLines, reportLines } from '../page/report.js';
import { root } from './support/site.mjs';

const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/check/report_table.json'), 'ascii'));

// The table's defaults, as test_report_table.py takes them.
const caseOf = (given) => ({ stdin: '', or_stdout: [], steps: [], timeout: 10, comment: null, ...given });
const runOf = (given) => ({ stderr: '', status: 0, timed_out: false, output_limit_reached: false, unprompted_read: null,
    ...given });

describe('the page\'s report of a check, against ./check\'s', () => {
    for (const check of table.checks) {
        it(check.name, () => {
            const source = check.source ?? '';
            if (check.compile_error) {
                assert.deepEqual(compileErrorLines(check.compile_error, source, check.file ?? 'aluno.c'), check.report);
                return;
            }
            const results = check.cases.map((given, i) => caseResult(caseOf(given), runOf(check.runs[i]),
                { timeout: check.timeout ?? null }));
            assert.deepEqual(reportLines(results, source), check.report);
        });
    }
});
