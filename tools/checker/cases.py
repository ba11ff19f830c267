"""The exercise cases of the suite's programs, read with the one parser of
the case format (tests/transcript/run_cases.py)."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS = os.path.join(ROOT, 'Programas')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'transcript'))

import run_cases  # noqa: E402  (found through the path above)

# The checker and the grader export run the programs natively on Linux.
BUILD = 'native'


def program_names():
    return sorted(name for name in os.listdir(PROGRAMS)
                  if os.path.isfile(os.path.join(PROGRAMS, name, 'cases.txt')))


def exercise_cases(name):
    with open(os.path.join(PROGRAMS, name, 'cases.txt'), 'rb') as file:
        cases = run_cases.parse_cases(file.read())
    return [case for case in cases if case['exercise'] and BUILD in case['only']]


def accepted_outputs(case):
    return [case['stdout']] + case['or-stdout']


def source_of(name):
    with open(os.path.join(PROGRAMS, name, 'main.cpp'), encoding='utf-8') as file:
        return file.read()
