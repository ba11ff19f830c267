"""Checks one submission: finds its program (submission.py), builds it
(build.py), runs it on the exercise's cases (runner.py) and gathers the
notes it earns; and writes the whole report of it, the same for ./check's
own output and for a file handed back to the student."""

import os
import tempfile
from dataclasses import dataclass, field

from . import build, report, runner
from .submission import shown
from .text import printable

NO_JAIL_WARNING = ('warning: run without a jail (--no-jail): the program ran with your own rights, and could '
                   'read or change your files, reach the network and leave processes behind')
# The verdict words of the gradebook.
PASSED, FAILED, COMPILE_ERROR, NO_SOURCE = 'passed', 'failed', 'compile error', 'no source'


@dataclass
class Checked:
    submission: object  # a submission.Submission
    verdict: str
    problem: str | None = None  # why nothing ran, in one line
    how: dict | None = None  # how the program was had: compiled (with what) or run as it is
    results: list = field(default_factory=list)
    compiler_text: str = ''
    notes: list = field(default_factory=list)

    @property
    def passed(self):
        return sum(result['passed'] for result in self.results)

    @property
    def failed(self):
        return len(self.results) - self.passed


def check_submission(name, submission, selected, settings, compiler, times=None):
    """A Checked for one submission. name: the program; selected: its cases."""
    if submission.problem:
        return Checked(submission, NO_SOURCE, submission.problem)
    with tempfile.TemporaryDirectory(prefix='check-') as folder:
        source = None
        if submission.kind == 'source':
            with open(submission.program, 'rb') as file:
                source = file.read()
            try:
                made = compiler.compile(submission.program, folder, submission.headers, submission.compile_name)
            except build.BuildError as error:
                return Checked(submission, COMPILE_ERROR, '%s does not compile' % shown(submission.program),
                               compiler_text=str(error), notes=report.compile_notes(source, str(error)))
            executable, sanitized = made.executable, made.sanitized
            how = {'compiler': made.compiler, 'sanitizers': made.sanitized, 'warnings': made.warnings}
        else:
            executable = os.path.abspath(submission.program)
            with open(executable, 'rb') as file:
                sanitized = b'__asan_init' in file.read()
            how = {'executable': True}
        results = [runner.run_case(name, case, executable, sanitized, settings, times) for case in selected]
    notes = (report.source_notes(source) if source is not None else []) + report.result_notes(results)
    verdict = PASSED if all(result['passed'] for result in results) else FAILED
    return Checked(submission, verdict, how=how, results=results, notes=notes)


def heading(name, checked):
    path = shown(checked.submission.program)
    how = checked.how
    if 'executable' in how:
        return ['check: %s, %s: an executable, run as it is' % (name, path)]
    sanitizers = ('with AddressSanitizer and UndefinedBehaviorSanitizer' if how['sanitizers'] else
                  'without sanitizers (they do not link or start here)')
    lines = ['check: %s, %s: compiled with %s, %s' % (name, path, how['compiler'], sanitizers)]
    if how['warnings']:
        lines.append('compiler warnings:')
        lines += report.warning_lines(how['warnings'])
    return lines


def compiler_lines(text):
    """The compiler's text as lines of a report."""
    return printable(text.rstrip('\n')).split('\n') if text.strip() else []


def compile_error_lines(checked):
    """What a compile error shows: the compiler's text, the notes, the verdict."""
    return compiler_lines(checked.compiler_text) + ['note: ' + note for note in checked.notes] + \
        ['check: ' + printable(checked.problem, one_line=True)]


def report_lines(name, checked, jailed):
    """The whole report of one submission."""
    lines = [] if jailed else [NO_JAIL_WARNING]
    if checked.verdict == NO_SOURCE:
        return lines + ['check: ' + printable(checked.problem, one_line=True)]
    if checked.verdict == COMPILE_ERROR:
        return lines + ['check: %s, %s: the compiler\'s messages:' % (name, shown(checked.submission.program))] \
            + compile_error_lines(checked)
    lines += heading(name, checked)
    for result in checked.results:
        lines += report.case_text(result)
    lines += ['note: ' + note for note in checked.notes]
    lines.append('%d passed, %d failed' % (checked.passed, checked.failed))
    return lines
