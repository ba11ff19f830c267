#!/usr/bin/env python3
"""The time the suite's own program takes on each exercise case, which
./check's default time limit of the case is made from (tools/checker/exercises.py):
the median of several runs through pipes of the release build's program, the
case's whole input given at once. Rewrites tools/checker/suite_times.json.

    bench/suite_times.py [--runs N] [--bin build/release/bin]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import exercises  # noqa: E402


def seconds(program, stdin, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([program], input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--runs', type=int, default=21)
    parser.add_argument('--bin', default=os.path.join(ROOT, 'build', 'release', 'bin'))
    arguments = parser.parse_args()
    table = {}
    for name in exercises.program_names():
        program = os.path.join(arguments.bin, name)
        table[name] = {case.name: float('%.3g' % seconds(program, case.stdin, arguments.runs))
                       for case in exercises.exercise_cases(name)}
    with open(exercises.SUITE_TIMES, 'w') as file:
        json.dump(table, file, indent=1)
        file.write('\n')
    slowest = max((time, name, case) for name, times in table.items() for case, time in times.items())
    print('wrote %s; the slowest case: %s %s, %.3g s' % (exercises.SUITE_TIMES, slowest[1], slowest[2], slowest[0]))


if __name__ == '__main__':
    main()
