// The page's Check held to ./check: the set of sources both are given (the
// fixtures of tests/check and mutants of its solutions), each one's check
// by ./check (--json, many at once) and by its program's page (pasted into
// the editor, Check pressed, the report read), and what of the two is
// compared: the verdict, the failing cases, and each one's first
// difference.

import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { mutate, RULE_NAMES } from './mutants.mjs';
import { programNames, root, siteDir, temporaryFolder } from './site.mjs';

const CHECK = path.join(root, 'tests/check');
const FOLDERS = ['solutions', 'mistakes', 'hostile', 'students'];
// The sources ./check takes, in either case; .c is C, the rest C++
// (tools/checker/submission.py, build.py).
const SOURCES = ['.c', '.cpp', '.cc', '.cxx'];
// The program tests/check's tests check the hostile fixtures against, and
// the one case they run, as each tries what a jail must hold and takes its
// time limit to do it.
const HOSTILE_PROGRAM = 'timesplit';
const HOSTILE_CASE = 'zero';
// A rule applied to a third of the programs it has a place in (at least
// this many), in turn, so that each rule meets other programs.
const SPREAD = 3;
const FEWEST = 3;
// Each case of it runs to its time limit: given to the programs of fewest
// cases only.
const ENDLESS = 'endless_loop_before_the_end';
// The fixtures a page checks before it goes to another page: they share its
// compiler, which each page loads once.
const UNIT = 4;

export const cores = os.availableParallelism();

function exerciseCases(program) {
    return JSON.parse(fs.readFileSync(path.join(siteDir, program, 'exercise.json'), 'utf8'));
}

// The source as one file, as a student pastes it: each header of its own
// folder that it includes in its place.
function wholeSource(folder, text) {
    return text.replace(/^[ \t]*#[ \t]*include[ \t]*"([^"/]+)"[^\n]*$/gm, (line, header) => {
        const file = path.join(folder, header);
        return fs.existsSync(file) ? fs.readFileSync(file, 'latin1').trimEnd() : line;
    });
}

// A fixture's program: its name's, before the first "_" or "."; or else
// the first program its text names; or else, for a hostile one, the program
// tests/check's tests give it.
function programOf(folder, file, text) {
    const names = programNames();
    const prefix = file.split(/[_.]/)[0];
    if (names.includes(prefix))
        return prefix;
    const named = new RegExp(`\\b(${names.join('|')})\\b`).exec(text);
    if (named)
        return named[1];
    return folder === 'hostile' ? HOSTILE_PROGRAM : null;
}

// Every C and C++ source of tests/check's fixture folders: { id, program,
// source, extension, language (the page's name of it), only (the one case
// run, or null) }. A fixture whose
// program cannot be told is given with program null.
export function fixtures() {
    const found = [];
    for (const folder of FOLDERS) {
        const where = path.join(CHECK, folder);
        if (!fs.existsSync(where))
            continue;
        for (const file of fs.readdirSync(where).sort()) {
            const extension = path.extname(file);
            if (!SOURCES.includes(extension.toLowerCase()))
                continue;
            // Latin-1: every byte a character, whatever the fixture holds.
            const source = wholeSource(where, fs.readFileSync(path.join(where, file), 'latin1'));
            found.push({
                id: `${folder}/${file}`, program: programOf(folder, file, source), source, extension,
                language: extension.toLowerCase() === '.c' ? 'C' : 'C++', only: folder === 'hostile' ? HOSTILE_CASE : null,
            });
        }
    }
    return found;
}

// The mutants of the solutions, made: for each rule, the programs it is
// applied to, in turn; a rule with a place in fewer than two solutions is
// applied to the other plain fixtures that have one (students' and
// mistakes). And places: for each rule, the sources it had a place in.
export function mutants(all) {
    const solutions = all.filter(({ id, language }) => id.startsWith('solutions/') && language === 'C');
    const others = all.filter(({ id, program, language }) => /^(students|mistakes)\//.test(id) && language === 'C' && program);
    const made = [];
    const places = {};
    RULE_NAMES.forEach((rule, turn) => {
        const apply = (base) => ({ base, source: mutate(rule, base.program, base.source) });
        let applicable = solutions.map(apply).filter(({ source }) => source);
        if (applicable.length < 2)
            applicable = [...applicable, ...others.map(apply).filter(({ source }) => source)];
        places[rule] = applicable.length;
        let chosen;
        if (rule === ENDLESS) {
            const count = (base) => exerciseCases(base.program).length;
            chosen = applicable.toSorted((one, other) => count(one.base) - count(other.base)).slice(0, FEWEST);
        } else if (applicable.length <= FEWEST + 1) {
            chosen = applicable;
        } else {
            chosen = applicable.filter((_, index) => index % SPREAD === turn % SPREAD);
        }
        for (const { base, source } of chosen) {
            made.push({
                id: `mutants/${rule}/${base.id.replace(/\//g, ':')}`, rule, program: base.program, source,
                extension: base.extension, language: base.language, only: base.only,
            });
        }
    });
    return { made, places };
}

function failureWhy(result) {
    const why = [];
    if (result.jail_failure)
        why.push('no jail');
    if (result.timed_out)
        why.push('timed out');
    if (result.output_limit_reached)
        why.push('output limit');
    if (result.signal)
        why.push(`signal: ${result.signal}`);
    if (result.sanitizer_report)
        why.push('sanitizer report');
    if (result.unprompted_read)
        why.push('read before its prompt');
    return why.join(', ') || 'output';
}

// What a check found, on either side: { verdict, failing: [{ name,
// first_difference, why }], detail }. why and detail are for a person
// reading a disagreement; only the rest is compared.
function found(verdict, cases, detail = '') {
    return {
        verdict,
        failing: cases.filter((result) => !result.passed)
            .map((result) => ({ name: result.name, first_difference: result.first_difference, why: failureWhy(result) })),
        detail,
    };
}

// A compiler's messages as one line: the first that says why it stopped.
function firstError(messages) {
    const lines = messages.trim().split('\n');
    return lines.find((line) => /\berror\b|out of memory/i.test(line)) ?? lines[0];
}

function run(command, args, options) {
    return new Promise((resolve) => {
        execFile(command, args, { maxBuffer: 1 << 30, ...options }, (error, stdout, stderr) => {
            resolve({ status: error ? error.code ?? 'killed' : 0, stdout, stderr });
        });
    });
}

// ./check's findings for each entry, in the same order: the entries of one
// program and case in one batch (./check PROGRAM FILE... --json), the
// batches side by side, with as many submissions checked at once in all as
// there are cores.
export async function gradeWithCheck(entries) {
    const batches = new Map();
    entries.forEach((entry, index) => {
        const key = `${entry.program} ${entry.only ?? ''}`;
        if (!batches.has(key))
            batches.set(key, []);
        batches.get(key).push(index);
    });
    const findings = new Array(entries.length);
    const queue = [...batches.values()];
    const together = Math.min(queue.length, cores);
    const jobs = Math.max(1, Math.floor(cores / together));
    const worker = async () => {
        for (let batch = queue.shift(); batch; batch = queue.shift()) {
            const files = batch.map((index) => {
                const entry = entries[index];
                const file = path.join(folder, `${index}-${path.basename(entry.id, entry.extension)}${entry.extension}`);
                fs.writeFileSync(file, entry.source, 'latin1');
                return file;
            });
            const { program, only } = entries[batch[0]];
            const args = [program, ...files, '--json', '--jobs', String(jobs), ...(only ? ['--case', only] : [])];
            const { status, stdout, stderr } = await run(path.join(root, 'check'), args, { encoding: 'latin1' });
            let document;
            try {
                document = JSON.parse(stdout);
            } catch {
                document = null;
            }
            // One submission is checked alone: its document is the
            // submission's, or for one that does not compile, an error.
            const submissions = document?.submissions ?? (document ? [document] : []);
            batch.forEach((index, at) => {
                const one = submissions[at];
                if (one?.error && /does not compile/.test(one.error))
                    findings[index] = found('compile error', [], firstError(stderr));
                else if (one?.cases)
                    findings[index] = found(one.verdict, one.cases, firstError(one.compiler ?? ''));
                else
                    findings[index] = found('no report', [], `./check ended with ${status}: ${stderr.trim().slice(0, 500)}`);
            });
        }
    };
    const folder = temporaryFolder('parity-check-');
    try {
        await Promise.all(Array.from({ length: together }, worker));
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    return findings;
}

// The check's end in the status line, or why it could not run.
const DONE = /^Checked|does not compile|could not|cannot run/;

// Seconds a check may take in the page: its compile, and each of its cases
// to its time limit, with room for a machine that runs much else at once.
const REPORT_WITHIN = 90;

// The page's findings for one entry: its source pasted into the editor as a
// person pastes it, its language chosen as its file's name says, Check
// pressed, and the report read.
async function checkInPage(page, entry) {
    await page.getByRole('textbox', { name: 'Your solution' }).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText(entry.source);
    await page.getByLabel('Language').selectOption(entry.language);
    await page.getByRole('button', { name: 'Check', exact: true }).click();
    try {
        await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
            DONE.source, { timeout: REPORT_WITHIN * 1000 });
    } catch {
        return found('no report', [], `none within ${REPORT_WITHIN} s; the status: ${await page.locator('#status').textContent()}`);
    }
    const status = await page.locator('#status').textContent();
    const results = await page.locator('#report').getAttribute('data-results');
    if (!results)
        return found('cannot run', [], status);
    const { verdict, cases } = JSON.parse(results);
    const report = (await page.locator('#report').textContent()).split('\n');
    return { ...found(verdict, cases, verdict === 'compile error' ? firstError(report.slice(1).join('\n')) : ''),
        unshown: unshown(report, cases) };
}

// What the results say that the report a person reads does not show: each
// case as passed or failed, and a failing case's first difference.
function unshown(report, cases) {
    const missing = [];
    const starts = report.map((line, index) => (/^(?:FAIL |ok {3})\S/.test(line) ? index : -1)).filter((index) => index >= 0);
    for (const result of cases) {
        const start = starts.find((index) => report[index].slice(5).split(' ')[0] === result.name);
        const block = start === undefined ? [] : report.slice(start, starts.find((index) => index > start));
        if (!block.length || block[0].startsWith('FAIL') === result.passed)
            missing.push(`${result.name}: ${result.passed ? 'passed' : 'failed'}`);
        else if (!result.passed && result.first_difference !== null
            && !block.some((line) => line.startsWith(`  first difference at byte ${result.first_difference + 1} `)))
            missing.push(`${result.name}: first difference ${result.first_difference}`);
    }
    return missing;
}

// The page's findings for each entry, in the same order: pages side by
// side, each checking a few entries of one program and case before it takes
// the next. Each page has a browser context of its own, as the editors of
// one program's pages in one browser share their text.
export async function gradeInPages(browser, url, entries, pages) {
    const findings = new Array(entries.length);
    const errors = [];
    const units = [];
    const byKey = new Map();
    entries.forEach((entry, index) => {
        const key = `${entry.program} ${entry.only ?? ''}`;
        const last = byKey.get(key);
        if (last && last.length < UNIT) {
            last.push(index);
        } else {
            const unit = [index];
            byKey.set(key, unit);
            units.push(unit);
        }
    });
    // The entries of the endless loops and the hostile ones take longest:
    // first, so that no page is left with them at the end.
    const cost = (unit) => unit.reduce((sum, index) => sum + (entries[index].rule === ENDLESS || entries[index].only ? 10 : 1), 0);
    units.sort((one, other) => cost(other) - cost(one));
    // The page on the entry's program, checking the entry's cases.
    const onPage = async (page, shown, { program, only }) => {
        if (shown?.program === program && shown.only === only)
            return shown;
        await page.unrouteAll();
        if (only) {
            const cases = exerciseCases(program).filter((given) => given.name === only);
            await page.route(`**/${program}/exercise.json`, (route) => route.fulfill({ json: cases }));
        }
        if (shown?.program !== program) {
            await page.goto(`${url}${program}/`);
            await page.waitForSelector('#solution[data-ready]');
        }
        return { program, only };
    };
    const worker = async () => {
        const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
        const newPage = async () => {
            const page = await context.newPage();
            page.on('pageerror', (error) => errors.push(error.message));
            return page;
        };
        let page = await newPage();
        let shown = null;
        try {
            for (let unit = units.shift(); unit; unit = units.shift()) {
                for (const index of unit) {
                    try {
                        shown = await onPage(page, shown, entries[index]);
                        findings[index] = await checkInPage(page, entries[index]);
                    } catch (error) {
                        findings[index] = found('no report', [], error.message.split('\n')[0]);
                    }
                    // A page that gave no report may be busy still: another
                    // takes its place.
                    if (findings[index].verdict === 'no report') {
                        await page.close();
                        page = await newPage();
                        shown = null;
                    }
                }
            }
        } finally {
            await context.close();
        }
    };
    await Promise.all(Array.from({ length: pages }, worker));
    return { findings, errors };
}

// Whether the two findings agree: the same verdict, the same failing cases,
// each with the same first difference.
export function agree(one, other) {
    const key = ({ verdict, failing }) => JSON.stringify([verdict, failing.map(({ name, first_difference }) => [name, first_difference])]);
    return key(one) === key(other);
}

// What the verdicts have cases of.
const WITH_CASES = ['passed', 'failed', 'over budget'];

function compared(finding, name) {
    const failing = finding.failing.find((one) => one.name === name);
    return failing ? { key: `failed ${failing.first_difference}`, shown: `failed (${failing.why}), first difference `
        + `${failing.first_difference}` } : { key: 'passed', shown: 'passed' };
}

// How two findings differ, a line each: the verdicts, and, where both ran
// the cases, each case that fails on one side only or fails with another
// first difference.
export function differences(check, page) {
    const lines = [`./check: ${check.verdict}${check.detail ? ` (${check.detail})` : ''}; `
        + `page: ${page.verdict}${page.detail ? ` (${page.detail})` : ''}`];
    if (!WITH_CASES.includes(check.verdict) || !WITH_CASES.includes(page.verdict))
        return lines;
    for (const name of new Set([...check.failing, ...page.failing].map((one) => one.name))) {
        const [one, other] = [compared(check, name), compared(page, name)];
        if (one.key !== other.key)
            lines.push(`${name}: ./check ${one.shown}; page ${other.shown}`);
    }
    return lines;
}
