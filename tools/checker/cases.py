"""The programs ./check knows and their exercise cases, read with the suite's
case format (tools/suite)."""

import os

from suite import cases, programs

# The checker and the grader export run the programs natively on Linux.
BUILD = 'native'


def program_names():
    return programs.names()


def exercise_cases(name):
    path = os.path.join(programs.PROGRAMS_FOLDER, name, 'cases.txt')
    return [case for case in cases.read_file(path) if case.exercise and case.runs_in(BUILD)]


def source_of(name):
    with open(os.path.join(programs.PROGRAMS_FOLDER, name, 'main.cpp'), encoding='utf-8') as file:
        return file.read()
