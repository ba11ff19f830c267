#!/usr/bin/env python3
"""The report ./check writes for a submission, against
tests/check/report_table.json: the page (web/page/report.js) is held to the
same table by web/tests/report-table.test.mjs, so that a check in the
browser is judged, and worded, as ./check judges and words it. Each check
of the table goes through ./check's own check_submission and report, with
the compile and the runs given instead of made.

When ./check's report changes on purpose: test_report_table.py --write
writes the new reports into the table, and the page must follow them."""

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


def latin1(text):
    return text.encode('latin-1')


def case_of(given):
    return Case(name=given['name'], stdin=latin1(given.get('stdin', '')), stdout=latin1(given['stdout']),
                or_stdout=[latin1(other) for other in given.get('or_stdout', [])],
                steps=[Step(kind, latin1(text)) for kind, text in given.get('steps', [])],
                timeout=given.get('timeout', DEFAULT_TIMEOUT), exercise=True, comment=given.get('comment'))


def run_of(given):
    unprompted = given.get('unprompted_read')
    return driver.Run(stdout=latin1(given['stdout']), stderr=latin1(given.get('stderr', '')),
                      status=given.get('status', 0), timed_out=given.get('timed_out', False),
                      output_limit_reached=given.get('output_limit_reached', False),
                      unprompted_read=tuple(latin1(text) for text in unprompted) if unprompted else None)


class GivenCompiler:
    """A compile that gives what the check says: its error, or a program."""

    def __init__(self, error):
        self.error = error

    def compile(self, source, folder, headers=None, name=None):
        if self.error is not None:
            raise build.BuildError(self.error)
        return build.Build(os.path.join(folder, 'program'), 'gcc', 'C', True, '')


@contextlib.contextmanager
def inside(folder):
    here = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(here)


def report(check):
    """The lines ./check writes for the check, after its first."""
    file = check.get('file', 'aluno.c')
    runs = [run_of(given) for given in check['runs']]
    with tempfile.TemporaryDirectory() as folder, inside(folder):
        with open(file, 'wb') as source:
            source.write(latin1(check.get('source', '')))
        settings = runner.Settings(jailed=False, timeout=check.get('timeout'))
        with mock.patch.object(runner, '_run', side_effect=lambda launch, limits, case: runs.pop(0)):
            checked = grade.check_submission('program', submission.find(file), [case_of(c) for c in check['cases']],
                                             settings, GivenCompiler(check.get('compile_error')), times={})
        return grade.report_lines('program', checked, jailed=True)[1:]


def read_table():
    with open(TABLE, encoding='ascii') as file:
        return json.load(file)


class ReportTable(unittest.TestCase):
    def test_each_check_is_reported_as_the_table_has_it(self):
        for check in read_table()['checks']:
            with self.subTest(check=check['name']):
                self.assertEqual(report(check), check['report'])


def write():
    table = read_table()
    for check in table['checks']:
        check['report'] = report(check)
    with open(TABLE, 'w', encoding='ascii') as file:
        json.dump(table, file, indent=1, ensure_ascii=True)
        file.write('\n')


if __name__ == '__main__':
    if sys.argv[1:] == ['--write']:
        write()
    else:
        unittest.main()
