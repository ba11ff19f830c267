// A student checks a solution in the page and hands it in; the instructor
// grades it with ./check. The two must agree: for every fixture of
// tests/check (solutions, mistakes, hostile programs, students' habits) and
// mutants of the solutions, the same verdict, the same failing cases, and
// the same first difference in each. What the page cannot do (a system
// call a browser does not have) is in parity-exceptions.json, each with its
// reason; an exception that agrees fails too, so the table stays true.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { browserAndSite } from './support/browser.mjs';
import { RULE_NAMES } from './support/mutants.mjs';
import { agree, cores, differences, fixtures, gradeInPages, gradeWithCheck, mutants } from './support/parity.mjs';
import { web } from './support/site.mjs';

const session = browserAndSite();
const EXCEPTIONS = JSON.parse(fs.readFileSync(path.join(web, 'tests/parity-exceptions.json'), 'utf8'));
// Each page holds a compiler of some hundred MiB, and its checks run on a
// core of their own.
const PAGES = Math.max(1, Math.min(8, Math.floor(cores / 2)));

describe('the page\'s Check and ./check', () => {
    it('agree on every fixture of tests/check and every mutant of its solutions, but the exceptions listed', async () => {
        const found = fixtures();
        const { made, places } = mutants(found);
        const problems = found.filter(({ program }) => !program).map(({ id }) => `${id}: no program in its name or text`);
        for (const rule of RULE_NAMES) {
            const count = made.filter((mutant) => mutant.rule === rule).length;
            if (count < Math.min(2, places[rule]))
                problems.push(`the rule ${rule} made ${count} mutant(s) of the ${places[rule]} sources it has a place in`);
        }
        const entries = [...found.filter(({ program }) => program), ...made];
        for (const id of Object.keys(EXCEPTIONS)) {
            if (!entries.some((entry) => entry.id === id))
                problems.push(`${id}: an exception for a fixture that is not there`);
        }

        // Both sides at once: ./check's jails and the pages.
        const started = Date.now();
        const seconds = () => ((Date.now() - started) / 1000).toFixed(1);
        const [graded, { findings, errors }] = await Promise.all([
            gradeWithCheck(entries).then((done) => {
                console.log(`parity: ./check done in ${seconds()} s`);
                return done;
            }),
            gradeInPages(session.browser, session.url, entries, PAGES),
        ]);
        console.log(`parity: ${entries.length} sources (${made.length} mutants) in ${seconds()} s, ${PAGES} pages`);

        const disagreements = [];
        entries.forEach((entry, index) => {
            const same = agree(graded[index], findings[index]);
            const reason = EXCEPTIONS[entry.id];
            const where = `${entry.id} (${entry.program}${entry.only ? `, case ${entry.only}` : ''})`;
            if (findings[index].unshown?.length)
                problems.push(`${where}: the page's data-results hold what its report does not show: `
                    + `${findings[index].unshown.join('; ')}`);
            if (!same && !reason)
                disagreements.push([where, ...differences(graded[index], findings[index])].join('\n    '));
            else if (same && reason)
                problems.push(`${where}: listed as an exception (${reason}), but the two agree (${graded[index].verdict})`);
        });
        const message = [
            ...(disagreements.length ? [`${disagreements.length} of ${entries.length} disagree:`, ...disagreements] : []),
            ...problems,
            ...errors.map((error) => `the page threw: ${error}`),
        ];
        assert.equal(message.length, 0, message.join('\n'));
    });
});
