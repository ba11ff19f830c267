// ./check's door to the judgment: one submission's raw data as JSON on
// standard input (judgment.js's Submission), its judgment as JSON on
// standard output ({ verdict, results, notes, passed, failed, report, and
// for a compile error problem and compiler_lines }). Byte strings cross as
// Latin-1 text.

import { judgeSubmission } from './judgment.js';

const chunks = [];
for await (const chunk of process.stdin)
    chunks.push(chunk);
const judged = judgeSubmission(JSON.parse(Buffer.concat(chunks).toString('utf8')));
process.stdout.write(`${JSON.stringify(judged)}\n`);
