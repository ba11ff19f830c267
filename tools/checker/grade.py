"""Checks one submission: finds its program (submission.py), builds it
(build.py), runs it on the exercise's cases (runner.py) and gathers the
notes it earns; and writes the whole report of it, the same for ./check's
own output and for a file handed back to the student."""

import os
import tempfile
import time
from dataclasses import dataclass, field

from . import build, cgroup, report, runner
from .submission import shown
from .text import printable

NO_JAIL_WARNING = ('warning: run without a jail (--no-jail): the program ran with your own rights, and could '
                   'read or change your files, reach the network and leave processes behind')
# The verdict words of the gradebook.
PASSED, FAILED, COMPILE_ERROR, NO_SOURCE = 'passed', 'failed', 'compile error', 'no source'
# Its checking passed its budget: the cases left were not run.
OVER_BUDGET = 'over budget'


@dataclass
class Checked:
    submission: object  # a submission.Submission
    verdict: str
    problem: str | None = None  # why nothing ran, in one line
    how: dict | None = None  # how the program was had: compiled (with what) or run as it is
    results: list = field(default_factory=list)
    compiler_text: str = ''
    notes: list = field(default_factory=list)
    not_run: list = field(default_factory=list)  # the names of the cases the budget left out
    budget: float | None = None  # seconds, where it was passed

    @property
    def passed(self):
        return sum(result['passed'] for result in self.results)

    @property
    def failed(self):
        """The cases that did not pass, those not run included."""
        return len(self.results) - self.passed + len(self.not_run)


def check_submission(name, submission, selected, settings, compiler, times=None):
    """A Checked for one submission. name: the program; selected: its cases.
    A case is run only while the submission's budget still holds its whole
    time limit; the others are not run, and the verdict says so."""
    if submission.problem:
        return Checked(submission, NO_SOURCE, submission.problem)
    budget = runner.budget_of(name, selected, settings, times)
    deadline = time.monotonic() + budget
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
            how = {'compiler': made.compiler, 'language': made.language, 'sanitizers': made.sanitized,
                   'warnings': made.warnings}
        else:
            executable = os.path.abspath(submission.program)
            with open(executable, 'rb') as file:
                sanitized = b'__asan_init' in file.read()
            how = {'executable': True}
        results, not_run = [], []
        for case in selected:
            if not_run or deadline - time.monotonic() < runner.time_limit_of(name, case, settings, times):
                not_run.append(case.name)
            else:
                results.append(runner.run_case(name, case, executable, sanitized, settings, times))
    notes = (report.source_notes(source) if source is not None else []) + report.result_notes(results)
    if not_run:
        verdict = OVER_BUDGET
    else:
        verdict = PASSED if all(result['passed'] for result in results) else FAILED
    return Checked(submission, verdict, how=how, results=results, notes=notes, not_run=not_run,
                   budget=budget if not_run else None)


def heading(name, checked):
    path = shown(checked.submission.program)
    how = checked.how
    if 'executable' in how:
        return ['check: %s, %s: an executable, run as it is' % (name, path)]
    sanitizers = ('with AddressSanitizer and UndefinedBehaviorSanitizer' if how['sanitizers'] else
                  'without sanitizers (they do not link or start here)')
    lines = ['check: %s, %s: compiled as %s with %s, %s' % (name, path, how['language'], how['compiler'], sanitizers)]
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


def limits_notes(jailed):
    """The line atop a report or a table where the jail's memory and
    process limits hold for each of its processes alone."""
    reason = cgroup.unavailable() if jailed else None
    if reason is None:
        return []
    return ['note: the memory and process limits hold for each process of a jail, not for all of its processes '
            'together: no cgroup could be had (%s)' % reason]


def report_lines(name, checked, jailed):
    """The whole report of one submission."""
    lines = limits_notes(jailed) if jailed else [NO_JAIL_WARNING]
    if checked.verdict == NO_SOURCE:
        return lines + ['check: ' + printable(checked.problem, one_line=True)]
    if checked.verdict == COMPILE_ERROR:
        return lines + ['check: %s, %s: the compiler\'s messages:' % (name, shown(checked.submission.program))] \
            + compile_error_lines(checked)
    lines += heading(name, checked)
    for result in checked.results:
        lines += report.case_text(result)
    lines += ['note: ' + note for note in checked.notes]
    if checked.not_run:
        lines.append(budget_line(checked))
    lines.append('%d passed, %d failed' % (checked.passed, checked.failed))
    return lines


def budget_line(checked):
    return ('check: stopped at the budget of one submission (%g s for its compile and cases): %d %s not run (%s)'
            % (checked.budget, len(checked.not_run), 'case' if len(checked.not_run) == 1 else 'cases',
               ', '.join(checked.not_run)))
