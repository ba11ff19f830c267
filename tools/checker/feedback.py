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
from . import words
from .text import printable
from .words import say

LINE_SHOWN = 60  # characters of a line of output in a summary
REPORT_NAME = 'report.txt'


def summary(passed, total, checked=None):
    """A participant's feedback in a few sentences: cases passed of the
    total, the first failing case and its first difference, or why
    nothing ran; as HTML text (Moodle's feedback comments are HTML)."""
    said = [say('feedbackCases', passed=passed, total=total)]
    if checked is not None:
        if checked.verdict == grade.NO_SOURCE:
            said = [say('feedbackNoProgram', problem=_one_line(checked.problem, checked))]
        elif checked.verdict == grade.COMPILE_ERROR:
            said.append(say('feedbackCompileError', error=_one_line(checked.first_error or checked.problem, checked)))
        failing = next((result for result in checked.results if not result['passed']), None)
        if failing is not None:
            said.append(say('feedbackFirstFailing', name=failing['name'], difference=difference(failing)))
        if checked.not_run:
            said.append(say('feedbackNotRun', count=len(checked.not_run)))
    return html.escape(' '.join(said), quote=False)


def is_summary(text):
    """Whether a feedback comment is a summary of an earlier check (which
    a new one replaces), not the instructor's own words: in any language,
    as an earlier check may have spoken another."""
    return any(re.match(start, text) for start in SUMMARY_STARTS)


def _start_of(entry):
    """A pattern of how a summary's first sentence begins: each form of
    the entry up to its first text not a count."""
    forms = [entry['one'], entry['other']] if isinstance(entry, dict) else [entry]
    counted = ('{passed}', '{total}')
    patterns = []
    for form in forms:
        parts = re.split(r'(\{[A-Za-z]+\})', form)
        pattern = ''
        for part in parts:
            if part in counted:
                pattern += r'\d+'
            elif part.startswith('{'):
                break
            else:
                pattern += re.escape(part)
        patterns.append(pattern)
    return patterns


SUMMARY_STARTS = [pattern for locale in words.LOCALES for name in ('feedbackCases', 'feedbackNoProgram')
                  for pattern in _start_of(words.catalogue(locale)[name])]


def difference(result):
    """A failed case's first difference, in words."""
    expected, actual, index = result['closest_expected'], result['actual'], result['first_difference']
    if result['unprompted_read']:
        prompt = result['unprompted_read'][0]
        return say('feedbackUnprompted', prompt=printable(
            prompt.decode('utf-8', 'replace') if isinstance(prompt, bytes) else prompt, one_line=True))
    if index is None:
        if result['timed_out']:
            return say('feedbackTimedOut', seconds='%g' % result['time_limit'])
        if result['signal']:
            return say('feedbackSignal', signal=result['signal'])
        if result['sanitizer_report']:
            return say('feedbackSanitizer')
        if result['status'] not in (0, None):
            return say('feedbackStatus', status=result['status'])
        return say('feedbackNotCompared')
    line = expected.count(b'\n', 0, index) + 1
    if index >= len(actual):
        return say('feedbackEnded', line=line, expected=_line_at(expected, index))
    if index >= len(expected):
        return say('feedbackGoesOn', line=line, actual=_line_at(actual, index))
    return say('feedbackDiffers', line=line, expected=_line_at(expected, index), actual=_line_at(actual, index))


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
        told.append(say('feedbackNotParticipants', count=len(others), total=len(submissions)))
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
            told.append(say('feedbackGradedMissing', count=missing, participants=_participants(missing),
                            file=os.fsdecode(sheet.path), numbers=missing))
        if kept:
            told.append(say('feedbackKeptComments', participants=_participants(kept), numbers=kept))
        told.append(say('feedbackGradedIn', count=done, participants=_participants(done),
                        file=os.fsdecode(worksheet_out)))
    if zip_path is not None:
        write_zip(zip_path, feedback_files)
        told.append(say('feedbackReportsWritten', count=len(feedback_files), file=os.fsdecode(zip_path)))
    return told


def _participants(numbers):
    return say('feedbackParticipants', count=len(numbers))


def _kept_report(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as file:
            return file.read()
    except (OSError, TypeError):
        return None
