"""What goes back to Moodle besides the grade: a participant's summary for
the worksheet's feedback comments, and the reports as Moodle's "Upload
multiple feedback files in a zip" takes them (a folder per participant,
named as in the download, holding that student's report). What is handed
back names a submission by its path inside the download, never by a path
of the grader's machine."""

import html
import os
import re
import tempfile
import zipfile

from . import grade
from .submission import as_shown, decoded
from .text import printable

# The sentences of the summary, in the report's language.
ENGLISH = {
    'cases': '{passed} of {total} cases passed.',
    'first_failing': 'First failing case: {name}: {difference}.',
    'differs': 'on line {line}, expected "{expected}", got "{actual}"',
    'ended': 'the output ended before line {line}, "{expected}"',
    'goes_on': 'the output goes on past the expected end, with "{actual}" on line {line}',
    'unprompted': 'it waited for input before it had written "{prompt}"',
    'timed_out': 'it did not end within {seconds:g} s',
    'signal': 'it was ended by a signal ({signal})',
    'sanitizer': 'the sanitizer found a fault in it',
    'status': 'it ended with exit status {status}',
    'not_compared': 'see the report',
    'not_run': '{count} not run: the time budget of one submission ran out.',
    'compile_error': 'It does not compile: {error}',
    'no_program': 'No program was graded: {problem}',
}
SENTENCES = ENGLISH
LINE_SHOWN = 60  # characters of a line of output in a summary
REPORT_NAME = 'report.txt'


def summary(passed, total, checked=None):
    """A participant's feedback in a few sentences: cases passed of the
    total, the first failing case and its first difference, or why
    nothing ran; as HTML text (Moodle's feedback comments are HTML)."""
    words = [SENTENCES['cases'].format(passed=passed, total=total)]
    if checked is not None:
        if checked.verdict == grade.NO_SOURCE:
            words = [SENTENCES['no_program'].format(problem=_one_line(checked.problem, checked))]
        elif checked.verdict == grade.COMPILE_ERROR:
            first = next((line.strip() for line in checked.compiler_text.split('\n') if 'error:' in line),
                         checked.problem)
            words.append(SENTENCES['compile_error'].format(error=_one_line(first, checked)))
        failing = next((result for result in checked.results if not result['passed']), None)
        if failing is not None:
            words.append(SENTENCES['first_failing'].format(name=failing['name'], difference=difference(failing)))
        if checked.not_run:
            words.append(SENTENCES['not_run'].format(count=len(checked.not_run)))
    return html.escape(' '.join(words), quote=False)


def is_summary(text):
    """Whether a feedback comment is a summary of an earlier check (which
    a new one replaces), not the instructor's own words."""
    starts = [re.escape(SENTENCES['cases'].split('{passed}')[0]) + r'\d+' + re.escape(
        SENTENCES['cases'].split('{passed}')[1].split('{total}')[0]) + r'\d+',
        re.escape(SENTENCES['no_program'].split('{problem}')[0])]
    return any(re.match(start, text) for start in starts)


def difference(result):
    """A failed case's first difference, in words."""
    expected, actual, index = result['closest_expected'], result['actual'], result['first_difference']
    if result['unprompted_read']:
        prompt = result['unprompted_read'][0]
        return SENTENCES['unprompted'].format(prompt=printable(
            prompt.decode('utf-8', 'replace') if isinstance(prompt, bytes) else prompt, one_line=True))
    if index is None:
        if result['timed_out']:
            return SENTENCES['timed_out'].format(seconds=result['time_limit'])
        if result['signal']:
            return SENTENCES['signal'].format(signal=result['signal'])
        if result['sanitizer_report']:
            return SENTENCES['sanitizer']
        if result['status'] not in (0, None):
            return SENTENCES['status'].format(status=result['status'])
        return SENTENCES['not_compared']
    line = expected.count(b'\n', 0, index) + 1
    if index >= len(actual):
        return SENTENCES['ended'].format(line=line, expected=_line_at(expected, index))
    if index >= len(expected):
        return SENTENCES['goes_on'].format(line=line, actual=_line_at(actual, index))
    return SENTENCES['differs'].format(line=line, expected=_line_at(expected, index),
                                       actual=_line_at(actual, index))


def _line_at(text, index):
    """The line of text that holds byte index, escaped, cut short."""
    start = text.rfind(b'\n', 0, index) + 1
    end = text.find(b'\n', index)
    line = printable(text[start:len(text) if end < 0 else end].decode('utf-8', 'replace'), one_line=True)
    return line if len(line) <= LINE_SHOWN else line[:LINE_SHOWN] + '...'


def _one_line(text, checked):
    return printable(as_shown(text, checked.submission, inside=True), one_line=True)


def report_text(checked, jailed):
    """A submission's whole report, as handed back."""
    return as_shown('\n'.join(grade.report_lines(checked, jailed)) + '\n', checked.submission, inside=True)


def write_zip(path, reports):
    """The zip of feedback files: reports is [(the participant's folder
    name in the download, report text)]; written whole or not at all."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix='.feedback-', suffix='.zip')
    os.close(handle)
    try:
        with zipfile.ZipFile(temporary, 'w', zipfile.ZIP_DEFLATED) as archive:
            for entry, text in reports:
                archive.writestr('%s/%s' % (decoded(entry).rstrip('/'), REPORT_NAME), text.encode('utf-8', 'replace'))
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def hand_back(program, case_count, submissions, rows, checked, jailed, sheet=None, worksheet_out=None, zip_path=None,
              reports=None):
    """The worksheet filled in and the zip of feedback files, for the
    submissions of Moodle's participants: rows, the table's rows, in the
    submissions' order; checked, {index: grade.Checked} of those checked in
    this run (the others' rows come from an earlier run's gradebook, and
    their report from reports, its report files, where one is there).
    Returns lines to tell the instructor."""
    told, grades, feedback_files = [], {}, []
    others = [index for index, one in enumerate(submissions) if one.participant is None]
    if others:
        told.append('%d of %d submissions are no participant\'s of a Moodle download (no _<number>_assignsubmission_ '
                    'in their names), and are not handed back' % (len(others), len(submissions)))
    for index, one in enumerate(submissions):
        if one.participant is None:
            continue
        passed = rows[index].passed
        grades[one.participant] = (passed, case_count, summary(passed, case_count, checked.get(index)))
        if index in checked:
            text = report_text(checked[index], jailed)
        else:
            text = _kept_report(reports[index] if reports else None) or grades[one.participant][2] + '\n'
        feedback_files.append((one.entry, text))
    if sheet is not None:
        data, done, kept = sheet.filled(grades, is_summary)
        sheet.write(worksheet_out, data)
        missing = sorted(set(grades) - set(done), key=int)
        if missing:
            told.append('%s graded %s not in %s, and %s no grade there: %s' % (
                _participants(missing), 'is' if len(missing) == 1 else 'are', os.fsdecode(sheet.path),
                'has' if len(missing) == 1 else 'have', ', '.join(missing)))
        if kept:
            told.append('the feedback comments of %s are the instructor\'s own, and kept: %s' % (
                _participants(kept), ', '.join(kept)))
        told.append('%s graded in %s' % (_participants(done), os.fsdecode(worksheet_out)))
    if zip_path is not None:
        write_zip(zip_path, feedback_files)
        told.append('%d reports written into %s' % (len(feedback_files), os.fsdecode(zip_path)))
    return told


def _participants(numbers):
    return '%d participant%s' % (len(numbers), '' if len(numbers) == 1 else 's')


def _kept_report(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as file:
            return file.read()
    except (OSError, TypeError):
        return None
