#!/usr/bin/env python3
"""The report ./check writes for a submission, against
tests/check/report_table.json, end to end: each check goes through
./check's own check_submission (its runner, and the judgment through node),
with the compile and the jail's runs given instead of made. The judgment
itself is held to the same table by web/tests/report-table.test.mjs, and
the page runs that same module.

Each check has its report in each language: "report" in English,
"report_pt" in Brazilian Portuguese. When the report changes on purpose:
test_report_table.py --write writes the new reports into the table."""

import contextlib
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import build, grade, runner, submission  # noqa: E402
from suite import driver  # noqa: E402
from suite.cases import DEFAULT_TIMEOUT, Case, Step  # noqa: E402

TABLE = os.path.join(HERE, 'report_table.json')
# The field of each language's expected report.
REPORTS = {'en': 'report', 'pt-BR': 'report_pt'}


def latin1(text):
    return text.encode('latin-1')


def kept(given):
    """A text kept at its start and end, given whole or as its parts."""
    return given if isinstance(given, dict) else {'start': given, 'end': '', 'left_out': 0}


def case_of(given):
    return Case(name=given['name'], stdin=latin1(given.get('stdin', '')), stdout=latin1(given['stdout']),
                or_stdout=[latin1(other) for other in given.get('or_stdout', [])],
                steps=[Step(kind, latin1(text)) for kind, text in given.get('steps', [])],
                timeout=given.get('timeout', DEFAULT_TIMEOUT), exercise=True, comment=given.get('comment'),
                comment_pt=given.get('comment_pt'))


def jail_run_of(given):
    """What runner._run_in_jail gives: the run, the limit reached, the
    jail's failure, whether its memory limit stopped a process."""
    stderr = kept(given.get('stderr', ''))
    run = driver.Run(stdout=latin1(given['stdout']), stderr=latin1(stderr['start'] + stderr['end']),
                     status=given.get('status', 0), timed_out=given.get('timed_out', False),
                     output_limit_reached=given.get('output_limit_reached', False),
                     stderr_cut=len(latin1(stderr['start'])) if stderr['left_out'] else None,
                     stderr_left_out=stderr['left_out'], reads=given.get('reads'))
    return run, given.get('limit'), given.get('jail_failure'), given.get('killed', False)


class GivenCompiler:
    """A compile that gives what the check says: its error, or a program."""

    def __init__(self, check):
        self.check = check

    def compile(self, source, folder, headers=None, name=None):
        how = self.check.get('how', {})
        error = self.check.get('compile_error')
        if error is not None:
            messages = kept(error['messages'])
            raise build.BuildError(build.Messages(messages['start'], messages['end'], messages['left_out']),
                                   error.get('stopped'))
        warnings = kept(how.get('warnings', ''))
        return build.Build(os.path.join(folder, 'program'), how.get('compiler', 'gcc'),
                           how.get('language', 'C'), how.get('sanitizers', True),
                           build.Messages(warnings['start'], warnings['end'], warnings['left_out']))


@contextlib.contextmanager
def inside(folder):
    here = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(here)


def report(check, locale):
    """The judgment's lines of ./check's report for the check, in the language."""
    file = check.get('file', 'aluno.c')
    runs = [jail_run_of(given) for given in check['runs']]
    with tempfile.TemporaryDirectory() as folder, inside(folder):
        with open(file, 'wb') as source:
            source.write(latin1(check.get('source', '')))
        settings = runner.Settings(timeout=check.get('timeout'), budget=check.get('budget'), locale=locale)
        with mock.patch.object(runner, '_run_in_jail', side_effect=lambda *arguments: runs.pop(0)):
            checked = grade.check_submission('program', submission.find(file), [case_of(c) for c in check['cases']],
                                             settings, GivenCompiler(check), times={})
        return checked.report


def read_table():
    with open(TABLE, encoding='ascii') as file:
        return json.load(file)


class ReportTable(unittest.TestCase):
    def test_each_check_is_reported_as_the_table_has_it(self):
        for check in read_table()['checks']:
            for locale, field in REPORTS.items():
                with self.subTest(check=check['name'], locale=locale):
                    self.assertEqual(report(check, locale), check[field])


def write():
    table = read_table()
    for check in table['checks']:
        for locale, field in REPORTS.items():
            check[field] = report(check, locale)
    with open(TABLE, 'w', encoding='ascii') as file:
        json.dump(table, file, indent=1, ensure_ascii=True)
        file.write('\n')


if __name__ == '__main__':
    if sys.argv[1:] == ['--write']:
        write()
    else:
        unittest.main()
