"""Many submissions at once: each checked as one is (grade.py), several in
parallel, with progress on a terminal; then a table of them all, and on
request a gradebook (CSV) and each one's report as a file to hand back."""

import csv
import os
import re
import sys
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed

from . import grade
from .submission import shown
from .text import printable

NAME_WIDTH = 60  # at most: a longer name pushes its own row only
# The first characters that make a spreadsheet read a cell as a formula.
FORMULA = ('=', '+', '-', '@', '\t', '\r')
REPORT_NAME_BYTES = 200  # a file name holds at most 255


def display_names(submissions):
    """Each submission's name: its file's or folder's own, or, where two
    share one, the path given; as the file system has it (bytes that are no
    UTF-8 kept as os.fsdecode keeps them), for the gradebook and the
    reports' file names; shown() makes it text for a screen."""
    names = [submission.name for submission in submissions]
    return [submission.path if names.count(names[index]) > 1 else names[index]
            for index, submission in enumerate(submissions)]


def check_all(name, submissions, selected, settings, compiler, jobs, progress=None):
    """A grade.Checked for each submission, in their order; progress(done,
    total) after each."""
    results = [None] * len(submissions)
    lock = threading.Lock()
    done = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(_check_one, name, submission, selected, settings, compiler): index
                   for index, submission in enumerate(submissions)}
        try:
            for future in as_completed(futures):
                results[futures[future]] = future.result()
                with lock:
                    done += 1
                    if progress:
                        progress(done, len(submissions))
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    return results


def _check_one(name, submission, selected, settings, compiler):
    try:
        return grade.check_submission(name, submission, selected, settings, compiler)
    except OSError as error:
        return grade.Checked(submission, grade.NO_SOURCE, 'could not be checked: %s' % error)


def show_progress(done, total):
    sys.stderr.write('\rchecked %d of %d%s' % (done, total, '\n' if done == total else ''))
    sys.stderr.flush()


def status(checked):
    """0: every submission passed every case; 2: not one could be run (no
    source, or no compile); 1: otherwise."""
    if all(one.verdict == grade.PASSED for one in checked):
        return 0
    if all(one.verdict in (grade.NO_SOURCE, grade.COMPILE_ERROR) for one in checked):
        return 2
    return 1


def table_lines(checked, names, case_count):
    names = [shown(name) for name in names]
    width = min(max([len(name) for name in names] + [len('submission')]), NAME_WIDTH)
    lines = ['%-*s  passed  failed' % (width, 'submission')]
    for one, name in zip(checked, names):
        if one.results or one.verdict in (grade.PASSED, grade.FAILED):
            lines.append('%-*s  %6d  %6d' % (width, name, one.passed, one.failed))
        else:
            lines.append('%-*s  %6s  %6s  %s: %s' % (width, name, '-', '-', one.verdict, _reason(one)))
    counts = {verdict: sum(one.verdict == verdict for one in checked)
              for verdict in (grade.PASSED, grade.FAILED, grade.COMPILE_ERROR, grade.NO_SOURCE)}
    lines.append('%d submissions, %d cases each: %d passed every case, %d failed some, %d did not compile, '
                 '%d had no program to run' % (len(checked), case_count, counts[grade.PASSED],
                                               counts[grade.FAILED], counts[grade.COMPILE_ERROR],
                                               counts[grade.NO_SOURCE]))
    return lines


def _reason(one):
    """Why nothing ran, short, on one line: the compiler's first error, or
    the problem without the path the row names already."""
    if one.verdict == grade.COMPILE_ERROR:
        first = next((line for line in one.compiler_text.split('\n') if 'error:' in line), '')
        return printable(first.strip() or one.problem, one_line=True)
    path = shown(one.submission.path)
    problem = printable(one.problem, one_line=True)
    return problem[len(path):].lstrip(': ') if problem.startswith(path) else problem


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


def write_gradebook(path, checked, names, selected):
    case_names = [case.name for case in selected]
    with open(path, 'w', newline='', **GRADEBOOK_ENCODING) as file:
        writer = csv.writer(file)
        writer.writerow(['submission', 'passed', 'failed', 'total', 'grade', 'verdict', *case_names])
        for one, name in zip(checked, names):
            by_case = {result['name']: 'pass' if result['passed'] else 'fail' for result in one.results}
            writer.writerow([gradebook_name(name), one.passed, one.failed, len(case_names),
                             grade_of(one.passed, len(case_names)), one.verdict,
                             *(by_case.get(case, '') for case in case_names)])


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


def write_reports(folder, name, checked, names, jailed):
    os.makedirs(folder, exist_ok=True)
    taken = set()
    for one, submission_name in zip(checked, names):
        path = os.path.join(folder, report_file_name(submission_name, taken))
        with open(path, 'w', encoding='utf-8', errors='replace') as file:
            file.write('\n'.join(grade.report_lines(name, one, jailed)) + '\n')
