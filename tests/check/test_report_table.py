#!/usr/bin/env python3
"""The report ./check writes for a run, against tests/check/report_table.json:
the page (web/page/report.js) is held to the same table by
web/tests/report-table.test.mjs, so that a check in the browser is worded,
and judged, as ./check judges it. Each check of the table runs its cases
through ./check's own run_case and report, with the run given instead of
made.

When ./check's report changes on purpose: test_report_table.py --write
writes the new reports into the table, and the page must follow them."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import main  # noqa: E402
from suite import driver  # noqa: E402
from suite.cases import DEFAULT_TIMEOUT, Case, Step  # noqa: E402

TABLE = os.path.join(HERE, 'report_table.json')


def latin1(text):
    return text.encode('latin-1')


def case_of(given):
    return Case(name=given['name'], stdin=latin1(given.get('stdin', '')), stdout=latin1(given['stdout']),
                or_stdout=[latin1(other) for other in given.get('or_stdout', [])],
                steps=[Step(kind, latin1(text)) for kind, text in given.get('steps', [])],
                timeout=given.get('timeout', DEFAULT_TIMEOUT), exercise=True)


def run_of(given):
    return driver.Run(stdout=latin1(given['stdout']), stderr=latin1(given.get('stderr', '')),
                      status=given.get('status', 0), timed_out=given.get('timed_out', False),
                      output_limit_reached=given.get('output_limit_reached', False))


def report(check):
    """The lines ./check writes for the check's runs, after its first."""
    results = []
    with tempfile.TemporaryDirectory() as folder:
        for given_case, given_run in zip(check['cases'], check['runs']):
            made = run_of(given_run)
            with mock.patch.object(driver, 'run_pipes', return_value=made), \
                    mock.patch.object(driver, 'run_on_terminal', return_value=made), \
                    mock.patch.object(main, 'collect_sanitizer_report', return_value=given_run.get('sanitizer_report')):
                results.append(main.run_case(case_of(given_case), ['program'], folder, check.get('timeout')))
    written = io.StringIO()
    with contextlib.redirect_stdout(written):
        main.write_results('program', 'program', {'executable': True}, results, False)
    return written.getvalue().split('\n')[1:-1]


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
