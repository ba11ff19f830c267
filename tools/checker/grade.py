"""Checks one submission: finds its program (submission.py), builds it
(build.py), runs it on the exercise's cases (runner.py), and has the
judgment (judgment.py, tools/judgment/) judge the runs and write the
report, the same for ./check's own output and for a file handed back to the
student."""

import os
import tempfile
import time
from dataclasses import dataclass, field

from suite.cases import to_json

from . import build, cgroup, judgment, runner
from .submission import shown
from .text import printable
from .words import say

# The verdict words of the gradebook (the judgment's VERDICT, and no
# source), which stay English whatever language the report speaks.
PASSED, FAILED, COMPILE_ERROR, NO_SOURCE = 'passed', 'failed', 'compile error', 'no source'
# Its checking passed its budget: the cases left were not run.
OVER_BUDGET = 'over budget'
NATIVE_SANITIZERS = ['AddressSanitizer', 'UndefinedBehaviorSanitizer']


@dataclass
class Checked:
    submission: object  # a submission.Submission
    verdict: str
    problem: str | None = None  # why nothing ran, in one line
    how: dict | None = None  # how the program was had: compiled (with what) or run as it is
    results: list = field(default_factory=list)  # the judgment's CaseResult of each case run
    compiler_text: str = ''
    notes: list = field(default_factory=list)
    not_run: list = field(default_factory=list)  # the names of the cases the budget left out
    budget: float | None = None  # seconds, where it was passed
    report: list = field(default_factory=list)  # the judgment's lines, from the heading on
    compiler_lines: list = field(default_factory=list)  # of a compile error: its messages and notes
    first_error: str | None = None  # of a compile error: the compiler's first, in one line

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
    given = {'program': name, 'file': shown(submission.program), 'cases': [to_json(case) for case in selected],
             'exact': settings.exact, 'source': None, 'compile_error': None, 'runs': [], 'not_run': [],
             'locale': settings.locale}
    with tempfile.TemporaryDirectory(prefix='check-') as folder:
        if submission.kind == 'source':
            with open(submission.program, 'rb') as file:
                given['source'] = judgment.text(file.read())
            try:
                made = compiler.compile(submission.program, folder, submission.headers, submission.compile_name)
            except build.BuildError as error:
                given['compile_error'] = {'messages': error.messages.as_data(), 'stopped': error.stopped}
                judged = judgment.judge(given)
                return Checked(submission, COMPILE_ERROR, judged['problem'], compiler_text=str(error),
                               notes=judged['notes'], report=judged['report'],
                               compiler_lines=judged['compiler_lines'], first_error=judged['first_error'])
            executable, sanitized = made.executable, made.sanitized
            how = {'compiler': made.compiler, 'language': made.language, 'sanitizers': made.sanitized,
                   'warnings': made.warnings.text()}
            given['how'] = dict(how, sanitizers=NATIVE_SANITIZERS if made.sanitized else [],
                                warnings=made.warnings.as_data())
        else:
            executable = os.path.abspath(submission.program)
            with open(executable, 'rb') as file:
                sanitized = b'__asan_init' in file.read()
            how = given['how'] = {'executable': True}
        for case in selected:
            if given['not_run'] or deadline - time.monotonic() < runner.time_limit_of(name, case, settings, times):
                given['not_run'].append(case.name)
            else:
                given['runs'].append(runner.run_case(name, case, executable, sanitized, settings, times))
    if given['not_run']:
        given['budget'] = budget
    judged = judgment.judge(given)
    return Checked(submission, judged['verdict'], how=how, results=judged['results'], notes=judged['notes'],
                   not_run=given['not_run'], budget=budget if given['not_run'] else None, report=judged['report'])


def limits_notes(jailed):
    """The line atop a report or a table where the jail's memory and
    process limits hold for each of its processes alone."""
    reason = cgroup.unavailable() if jailed else None
    if reason is None:
        return []
    return [say('checkLimitsPerProcess', reason=reason)]


def no_jail_warning():
    return say('checkNoJailWarning')


def report_lines(checked, jailed):
    """The whole report of one submission: what ./check says of its jail,
    then the judgment's."""
    lines = limits_notes(jailed) if jailed else [no_jail_warning()]
    if checked.verdict == NO_SOURCE:
        return lines + ['check: ' + printable(checked.problem, one_line=True)]
    return lines + checked.report
