"""Many submissions at once: each checked as one is (grade.py), several in
parallel, with progress on a terminal; then a table of them all, and on
request a gradebook (CSV) and each one's report as a file to hand back."""

import csv
import os
import re
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass

from . import feedback, grade
from .submission import shown
from .text import printable
from .words import say

NAME_WIDTH = 60  # at most: a longer name pushes its own row only
# The first characters that make a spreadsheet read a cell as a formula.
FORMULA = ('=', '+', '-', '@', '\t', '\r')
REPORT_NAME_BYTES = 200  # a file name holds at most 255
# How the table words a verdict that leaves a row without counts.
VERDICT_WORDS = {grade.COMPILE_ERROR: 'checkVerdictCompileError', grade.OVER_BUDGET: 'checkVerdictOverBudget',
                 grade.NO_SOURCE: 'checkVerdictNoSource'}


def display_names(submissions):
    """Each submission's name: its file's or folder's own, or, where two
    share one, the path given; as the file system has it (bytes that are no
    UTF-8 kept as os.fsdecode keeps them), for the gradebook and the
    reports' file names; shown() makes it text for a screen."""
    names = [submission.name for submission in submissions]
    return [submission.path if names.count(names[index]) > 1 else names[index]
            for index, submission in enumerate(submissions)]


def check_all(name, submissions, selected, settings, compiler, jobs, done=None):
    """A grade.Checked for each submission, in their order; done(index,
    checked) in this thread as each ends."""
    results = [None] * len(submissions)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(_check_one, name, submission, selected, settings, compiler): index
                   for index, submission in enumerate(submissions)}
        try:
            for future in as_completed(futures):
                index = futures[future]
                results[index] = future.result()
                if done:
                    done(index, results[index])
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    return results


def _check_one(name, submission, selected, settings, compiler):
    try:
        return grade.check_submission(name, submission, selected, settings, compiler)
    except OSError as error:
        return grade.Checked(submission, grade.NO_SOURCE, say('checkCouldNotBeChecked', error=error))


def clear_progress():
    sys.stderr.write('\r\x1b[K')
    sys.stderr.flush()


def show_progress(done, total):
    sys.stderr.write('\r%s%s' % (say('checkProgress', done=done, total=total), '\n' if done == total else ''))
    sys.stderr.flush()


def status(rows):
    """0: every submission passed every case; 2: not one could be run (no
    source, or no compile); 1: otherwise."""
    if all(row.verdict == grade.PASSED for row in rows):
        return 0
    if all(row.verdict in (grade.NO_SOURCE, grade.COMPILE_ERROR) for row in rows):
        return 2
    return 1


@dataclass
class Row:
    """A submission's row of the table: from its check, or kept from a
    gradebook of an earlier run."""
    name: str
    verdict: str
    passed: int
    failed: int
    reason: str | None = None  # why nothing ran, or why not all

    @classmethod
    def of(cls, one, name):
        reason = None
        if one.verdict == grade.OVER_BUDGET:
            reason = say('checkNotRun', count=len(one.not_run))
        elif not one.results and one.verdict not in (grade.PASSED, grade.FAILED):
            reason = _reason(one)
        return cls(name, one.verdict, one.passed, one.failed, reason)


def table_width(names):
    return min(max([len(shown(name)) for name in names] + [len(say('checkTableSubmission'))]), NAME_WIDTH)


def table_heading(width):
    return '%-*s  %s  %s' % (width, say('checkTableSubmission'), say('checkTablePassed'), say('checkTableFailed'))


def table_row(row, width):
    name = shown(row.name)
    # The counts stand under the ends of their headings.
    passed, failed = len(say('checkTablePassed')), len(say('checkTableFailed'))
    if row.reason is None:
        return '%-*s  %*d  %*d' % (width, name, passed, row.passed, failed, row.failed)
    verdict = say(VERDICT_WORDS[row.verdict]) if row.verdict in VERDICT_WORDS else row.verdict
    if row.verdict == grade.OVER_BUDGET:
        return '%-*s  %*d  %*d  %s: %s' % (width, name, passed, row.passed, failed, row.failed, verdict, row.reason)
    return '%-*s  %*s  %*s  %s: %s' % (width, name, passed, '-', failed, '-', verdict, row.reason)


def table_totals(rows, case_count):
    counts = {verdict: sum(row.verdict == verdict for row in rows)
              for verdict in (grade.PASSED, grade.FAILED, grade.OVER_BUDGET, grade.COMPILE_ERROR, grade.NO_SOURCE)}
    over = counts[grade.OVER_BUDGET]
    return say('checkTotals', submissions=say('checkTotalsSubmissions', count=len(rows)),
               cases=say('checkTotalsCases', count=case_count),
               passed=say('checkTotalsPassed', count=counts[grade.PASSED]),
               failed=say('checkTotalsFailed', count=counts[grade.FAILED]),
               over=say('checkTotalsOverBudget', count=over) if over else '',
               compileErrors=say('checkTotalsCompileErrors', count=counts[grade.COMPILE_ERROR]),
               noSource=say('checkTotalsNoSource', count=counts[grade.NO_SOURCE]))


def table_lines(rows, case_count):
    width = table_width([row.name for row in rows])
    return [table_heading(width)] + [table_row(row, width) for row in rows] + [table_totals(rows, case_count)]


class Table:
    """The table on standard output as the submissions end: each row once
    it and every row above it are known, so the order is the submissions'
    whatever ends first; the totals at the end."""

    def __init__(self, names, case_count, stream=sys.stdout):
        self.width = table_width(names)
        self.rows = [None] * len(names)
        self.case_count = case_count
        self.stream = stream
        self._shown = 0
        self._say(table_heading(self.width))

    def add(self, index, row):
        self.rows[index] = row
        while self._shown < len(self.rows) and self.rows[self._shown] is not None:
            self._say(table_row(self.rows[self._shown], self.width))
            self._shown += 1

    def finish(self):
        self._say(table_totals(self.rows, self.case_count))

    def _say(self, line):
        self.stream.write(line + '\n')
        self.stream.flush()


def _reason(one):
    """Why nothing ran, short, on one line: the compiler's first error, or
    the problem without the path the row names already."""
    if one.verdict == grade.COMPILE_ERROR:
        return printable(one.first_error or one.problem, one_line=True)
    path = shown(one.submission.path)
    problem = printable(one.problem, one_line=True)
    # A file inside the submission's folder is named from there.
    return problem[len(path):].lstrip(': /') if problem.startswith(path) else problem


def grade_of(passed, total):
    """passed over total, from 0 to 100, rounded half up to a whole number."""
    return (200 * passed + total) // (2 * total) if total else 0


def gradebook_name(name):
    """A name as a gradebook cell: a leading character a spreadsheet would
    take for a formula is kept as text by a quote before it (no honest name
    begins so)."""
    return "'" + name if name.startswith(FORMULA) else name


# A name's bytes that are no UTF-8 (a name in Latin-1) go in as they are.
GRADEBOOK_ENCODING = {'encoding': 'utf-8', 'errors': 'surrogateescape'}


class GradebookError(Exception):
    """A gradebook that cannot be taken up again."""


class Gradebook:
    """--csv FILE, written as the submissions end, and whole, in their
    order, at the end: a run stopped halfway (Control-C, a crash, a machine
    that went down) leaves every row graded until then, and a later run
    with the same file checks only the submissions it lacks (kept()).

    The file: one row per submission, RFC 4180, in UTF-8, names with their
    bytes as they are."""

    def __init__(self, path, case_names):
        self.path = path
        self.case_names = case_names
        self.heading = ['submission', 'passed', 'failed', 'total', 'grade', 'verdict', *case_names]
        self.rows = {}  # the submission's cell: its row
        if os.path.exists(path):
            with open(path, newline='', **GRADEBOOK_ENCODING) as file:
                found = list(csv.reader(file))
            if found and found[0] != self.heading:
                raise GradebookError(say('checkGradebookOfOtherCases', file=shown(path)))
            # A row cut short by a stop while it was written is graded again.
            self.rows = {row[0]: row for row in found[1:] if len(row) == len(self.heading)}
        self._rewrite(list(self.rows.values()))
        self._file = open(path, 'a', newline='', **GRADEBOOK_ENCODING)
        self._writer = csv.writer(self._file)

    def kept(self, name):
        """The row an earlier run wrote for the submission of this name, or None."""
        return self.rows.get(gradebook_name(name))

    def add(self, one, name):
        row = gradebook_row(one, name, self.case_names)
        self.rows[row[0]] = row
        self._writer.writerow(row)
        self._file.flush()
        os.fsync(self._file.fileno())

    def close(self, names):
        """The whole file, in the order of names (and rows of other names
        an earlier run wrote, after them)."""
        self._file.close()
        cells = [gradebook_name(name) for name in names]
        ordered = [self.rows[cell] for cell in cells if cell in self.rows]
        ordered += [row for cell, row in self.rows.items() if cell not in set(cells)]
        self._rewrite(ordered)

    def _rewrite(self, rows):
        folder = os.path.dirname(os.path.abspath(self.path))
        handle, temporary = tempfile.mkstemp(prefix='.gradebook-', dir=folder)
        try:
            with os.fdopen(handle, 'w', newline='', **GRADEBOOK_ENCODING) as file:
                writer = csv.writer(file)
                writer.writerow(self.heading)
                writer.writerows(rows)
                file.flush()
                os.fsync(file.fileno())
            os.replace(temporary, self.path)
        except BaseException:
            if os.path.exists(temporary):
                os.unlink(temporary)
            raise


def row_of_gradebook(row, name):
    """A table's Row from a gradebook's row of an earlier run."""
    passed, failed = int(row[1]), int(row[2])
    verdict = row[5]
    reason = None if verdict in (grade.PASSED, grade.FAILED) else say('checkGradedBefore')
    return Row(name, verdict, passed, failed, reason)


def gradebook_row(one, name, case_names):
    by_case = {result['name']: 'pass' if result['passed'] else 'fail' for result in one.results}
    return [gradebook_name(name), str(one.passed), str(one.failed), str(len(case_names)),
            str(grade_of(one.passed, len(case_names))), one.verdict, *(by_case.get(case, '') for case in case_names)]


def write_gradebook(path, checked, names, selected):
    """The gradebook of one submission: its row, and those of others kept."""
    book = Gradebook(path, [case.name for case in selected])
    for one, name in zip(checked, names):
        book.add(one, name)
    book.close(names)


def report_file_name(name, taken):
    """A file name for a submission's report, made of the name's own bytes
    (as os.fsdecode has them): no path separator, no control character, no
    leading dot (so no "..", no hidden file), at most REPORT_NAME_BYTES; one
    not in taken (which it joins), as a case-blind disk tells them."""
    base = re.sub(r'[/\\\x00-\x1f\x7f-\x9f]', '_', name).strip().lstrip('.').strip() or 'submission'
    base = base[:REPORT_NAME_BYTES]
    while len(os.fsencode(base)) > REPORT_NAME_BYTES:
        base = base[:-1]
    candidate, number = base, 1
    while candidate.lower() in taken:
        number += 1
        candidate = '%s (%d)' % (base, number)
    taken.add(candidate.lower())
    return candidate + '.txt'


def report_paths(folder, names):
    """Each submission's report file, made unique in the submissions' order."""
    taken = set()
    return [os.path.join(folder, report_file_name(name, taken)) for name in names]


def write_report(path, one, jailed):
    """A report to hand back: it names the submission by its path inside
    the folder it was given in, not by one of this machine."""
    with open(path, 'w', encoding='utf-8', errors='replace') as file:
        file.write(feedback.report_text(one, jailed))


def write_reports(folder, checked, names, jailed):
    os.makedirs(folder, exist_ok=True)
    for one, path in zip(checked, report_paths(folder, names)):
        write_report(path, one, jailed)
