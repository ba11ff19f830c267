// The judgment's report of runs that wrote up to the output limit: its work
// grows with the output, never with its square, so that a megabyte of one
// word, or a long line of standard error, is reported at once.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { Worker } from 'node:worker_threads';
import { OUTPUT_LIMIT, STDERR_LIMIT, ShownOutput, accentedWord, shownOutput } from '../../tools/judgment/judgment.js';

// A guard against a hang, not a measure of speed: work that grows with
// the square of a megabyte takes minutes.
const GUARD_SECONDS = 30;

// The report of [case, run] pairs, made in a thread of its own, which is
// ended once GUARD_SECONDS have gone by: a hang holds the thread it runs on.
function report(pairs) {
    return new Promise((resolve, reject) => {
        const worker = new Worker(`
            const { parentPort, workerData } = require('node:worker_threads');
            import(workerData.module).then(({ caseResult, submissionReport }) => parentPort.postMessage(
                submissionReport({ program: 'sample', file: 'a.out', how: { executable: true } },
                    workerData.pairs.map(([testCase, run]) => caseResult(testCase, run))).report));`,
        { eval: true, workerData: { module: new URL('../../tools/judgment/judgment.js', import.meta.url).href, pairs } });
        const timer = setTimeout(() => {
            worker.terminate();
            reject(new Error(`no report within ${GUARD_SECONDS} s`));
        }, GUARD_SECONDS * 1000);
        worker.once('message', (lines) => {
            clearTimeout(timer);
            worker.terminate();
            resolve(lines);
        });
        worker.once('error', (error) => {
            clearTimeout(timer);
            reject(error);
        });
    });
}

const utf8 = (text) => String.fromCharCode(...new TextEncoder().encode(text));
const caseOf = (given) => ({ name: 'sample', stdin: '', stdout: 'Maior: 8\n', or_stdout: [], steps: [], timeout: 10, time_limit: 1,
    comment: null, ...given });
const stoppedRun = ({ stderr = '', ...given }) => ({ stderr: { start: stderr }, status: null, timed_out: false,
    output_limit_reached: true, time_limit: 1, output_limit: OUTPUT_LIMIT, reads: null, ...given });

describe('the first accented word of an output', () => {
    it('is the first the search for a word with a character beyond ASCII finds, those with U+FFFD skipped', () => {
        for (const [text, word] of [
            ['Maior: Número 8', 'Número'],
            ['a 50°C b', '50°C'],
            ['x_é1, y', 'x_é1'],
            ['e\u0301 e', 'e\u0301'],
            ['ab\ufffdcd ção', 'ção'],
            ['\ufffd\ufffd', null],
            ['𝐀𝐁 c', '𝐀𝐁'],
            ['plain ASCII only', null],
            ['', null],
        ])
            assert.equal(accentedWord(text), word, JSON.stringify(text));
    });

    it('agrees with that search on many short texts', () => {
        // eslint-disable-next-line no-control-regex -- the search accentedWord stands for
        const search = /[\p{L}\p{N}_]*[^\x00-\x7f][\p{L}\p{N}_]*/gu;
        const alphabet = ['a', '1', '_', ' ', '-', 'é', '°', '\ufffd', '😀', '𝐀', '\u0301', '٣', '\n'];
        let seed = 1;
        const random = (below) => {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return seed % below;
        };
        for (let i = 0; i < 20000; i++) {
            const text = Array.from({ length: random(9) }, () => alphabet[random(alphabet.length)]).join('');
            const expected = (text.match(search) ?? []).find((word) => !word.includes('\ufffd')) ?? null;
            assert.equal(accentedWord(text), expected, JSON.stringify(text));
        }
    });
});

describe('a run stopped at the output limit', () => {
    const run = (stdout) => report([[caseOf({}), stoppedRun({ stdout })]]);

    it('of one word, a megabyte of digits, is reported with its first hundred characters and no note', async () => {
        const lines = await run('1'.repeat(OUTPUT_LIMIT));
        assert.deepEqual(lines.slice(lines.indexOf('  actual output:')), [
            '  actual output:',
            `    "${'1'.repeat(99)}...`,
            '     ^',
            '  first difference at byte 1 (line 1, column 1): expected "M", actual "1"',
            '0 passed, 1 failed',
        ]);
        assert.ok(lines.includes(`  stopped: more than ${OUTPUT_LIMIT} bytes of output (an endless loop that writes?)`));
    });

    it('notes the accented word that comes after a megabyte of digits', async () => {
        const lines = await run(`${'7'.repeat(OUTPUT_LIMIT - 10)} ${utf8('Número')}`);
        assert.ok(lines.includes('note: the output holds accented letters ("Número"): the exercise\'s texts are written '
            + 'without accents ("Numero"), so each accented letter is a difference'), lines.join('\n'));
    });

    it('of bytes that are no UTF-8 shows them escaped', async () => {
        const lines = await run('\xff'.repeat(OUTPUT_LIMIT));
        assert.ok(lines.includes(`    "${'\\xff'.repeat(24)}\\xf...`), lines.join('\n'));
    });

    it('shows its standard error without the shell\'s words on cls, up to their last "not found", a long line too', async () => {
        const long = 'cls: '.repeat(2 * STDERR_LIMIT / 5 - 1);
        const stderr = `sh: 1: cls: not found\nx cls: not found, not found after\n${long}\n`;
        const lines = await report([[caseOf({}), stoppedRun({ stdout: 'Mai', stderr })]]);
        const start = lines.indexOf('  standard error (not compared; what the program wrote there):');
        assert.deepEqual(lines.slice(start + 1, start + 3),
            ['    " after\\n"', `    "${long.slice(0, 99)}... (${long.length + 1} bytes in this line)`], lines.join('\n'));
    });
});

describe('the output as a person sees it, followed as it is written', () => {
    it('is the output without its console clears, wherever the writes cut it', () => {
        const clear = '\x1b[H\x1b[2J';
        const text = `a${clear}b${clear}\x1b[3Jc\x1b[H\x1b[2d${clear}\x1b[3${clear}`;
        const expected = shownOutput(text);
        const splits = [[...text], ...Array.from({ length: text.length + 1 }, (_, at) => [text.slice(0, at), text.slice(at)])];
        for (const parts of splits) {
            for (const keep of [3, 100]) {
                const shown = new ShownOutput(keep);
                parts.forEach((part) => shown.add(part));
                assert.deepEqual([shown.text, shown.length], [expected.slice(0, keep), expected.length], JSON.stringify(parts));
            }
        }
    });
});
