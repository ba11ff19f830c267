"""The programs ./check knows, their exercise cases, read with the suite's
case format (tools/suite), and the default time limit of each."""

import functools
import json
import math
import os

from suite import cases, programs

# The checker and the grader export run the programs natively on Linux.
BUILD = 'native'
# The suite's own program's time on each exercise case (bench/suite_times.py
# measures it). A student's program, built with the sanitizers and started
# in a jail, may take a few times as long as the suite's; none needs less
# than a second. A program or a case added since the last measure is not in
# the table: its limit is the case's own timeout (10 s unless the case says),
# the generous one, so that adding one needs no measure to be graded fairly.
SUITE_TIMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'suite_times.json')
TIMES_OVER_THE_SUITE = 5
SHORTEST_LIMIT = 1.0


def program_names():
    return programs.names()


def exercise_cases(name):
    path = os.path.join(programs.PROGRAMS_FOLDER, name, 'cases.txt')
    return [case for case in cases.read_file(path) if case.exercise and case.runs_in(BUILD)]


@functools.cache
def suite_times():
    with open(SUITE_TIMES, encoding='utf-8') as file:
        return json.load(file)


def time_limit(name, case, times=None):
    """Seconds a student's run of the case may take: a few times the
    suite's own, at least SHORTEST_LIMIT, in tenths of a second. A case
    the table does not know yet keeps its own timeout."""
    measured = (times if times is not None else suite_times()).get(name, {}).get(case.name)
    if measured is None:
        return case.timeout
    return max(SHORTEST_LIMIT, math.ceil(10 * TIMES_OVER_THE_SUITE * measured) / 10)
