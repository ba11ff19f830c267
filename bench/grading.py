#!/usr/bin/env python3
"""How long ./check takes to grade a class: 150 timesplit submissions, as
the folders of a Moodle download of all submissions, made from the plain C
solution and a few typical mistakes (tests/check/), each source a little
different from every other (its student's number in a comment), 15 of them
never ending once they have written their result: 8 wait for an Enter in a
loop that never ends at the end of the input (and, on a terminal, wait for
more input), 7 wait in a read that never returns. The whole batch is checked with a
gradebook and a report each, then again without the jail (--no-jail), so
the jail's own cost per run shows as the difference.

    bench/grading.py [--cpus 0,1] [--submissions 150] [--no-compare]

It runs on the CPUs it was started with, or on those --cpus names (taskset
-c). The target: under 3 minutes on 2 cores (--cpus 0,1, or the whole
command under taskset -c 0,1).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(ROOT, 'tests', 'check')
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import exercises  # noqa: E402

# How the class is made: (share of the submissions, source).
SOLUTION = os.path.join(HERE, 'solutions', 'timesplit.c')
MISTAKES = os.path.join(HERE, 'mistakes')
# A read that never returns, once the result is written: no processor used,
# only the clock ends it.
NEVER_RETURNS = """    fflush(stdout);
    int never[2];
    char key;
    if (pipe(never) == 0 && read(never[0], &key, 1) == 1)
        return 1;
"""


def read(path):
    with open(path) as file:
        return file.read()


def kinds(count):
    """The source of each submission, by kind: (name, text, how many)."""
    solution = read(SOLUTION)
    waits = '#include <unistd.h>\n' + solution.replace('    return 0;', NEVER_RETURNS + '    return 0;')
    looping, waiting = count * 8 // 150, count * 7 // 150
    puts = count * 20 // 150
    reads_first = count * 15 // 150
    with_line_break = count * 10 // 150
    solutions = count - looping - waiting - puts - reads_first - with_line_break
    return [
        ('solution', solution, solutions),
        ('prompt_with_puts', read(os.path.join(MISTAKES, 'timesplit_prompt_with_puts.c')), puts),
        ('reads_before_its_prompt', read(os.path.join(MISTAKES, 'timesplit_reads_before_its_prompt.c')), reads_first),
        ('one_line_break_more', solution.replace('%ds"', '%ds\\n"'), with_line_break),
        # Through a pipe it loops at the end of the input; on a terminal it waits for more.
        ('loops_without_end', read(os.path.join(MISTAKES, 'timesplit_loops_after_its_result.c')), looping),
        ('waits_without_end', waits, waiting),
    ]


def make_class(folder, count):
    paths = []
    number = 0
    for kind, text, how_many in kinds(count):
        for _ in range(how_many):
            number += 1
            student = os.path.join(folder, 'Aluno %03d %s_%d_assignsubmission_file_' % (number, kind, 1000 + number))
            os.mkdir(student)
            with open(os.path.join(student, 'tempo.c'), 'w') as file:
                file.write('/* aluno %d */\n' % number + text)
            paths.append(student)
    return paths


def timed(command, cpus):
    prefix = ['taskset', '-c', cpus] if cpus else []
    start = time.monotonic()
    result = subprocess.run(prefix + command, capture_output=True, text=True)
    return time.monotonic() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cpus', default='',
                        help='the CPUs it runs on (taskset -c), e.g. 0,1; default: those it was started with')
    parser.add_argument('--submissions', type=int, default=150)
    parser.add_argument('--no-compare', action='store_true', help='only the run in the jail')
    arguments = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='bench-grading-')
    os.chmod(folder, 0o755)
    try:
        download = os.path.join(folder, 'download')
        os.mkdir(download)
        paths = make_class(download, arguments.submissions)
        runs = len(paths) * len(exercises.exercise_cases('timesplit'))

        def command(run):
            # A gradebook of its own: with another run's, ./check would keep its rows.
            return [os.path.join(ROOT, 'check'), 'timesplit', *paths, '--csv', os.path.join(folder, run + '.csv'),
                    '--reports', os.path.join(folder, run)]
        seconds, result = timed(command('jail'), arguments.cpus)
        if result.returncode not in (0, 1):
            raise SystemExit('./check failed (%d): %s' % (result.returncode, result.stderr))
        print(result.stdout.rstrip('\n').split('\n')[-1])
        cores = jobs(arguments.cpus)
        print('%d submissions, %d runs, in the jail: %.1f s on %d cores (%s)'
              % (len(paths), runs, seconds, cores, 'CPUs ' + (arguments.cpus or cpu_list())))
        if not arguments.no_compare:
            bare, result = timed(command('no-jail') + ['--no-jail'], arguments.cpus)
            if result.returncode not in (0, 1):
                raise SystemExit('./check --no-jail failed (%d): %s' % (result.returncode, result.stderr))
            # As many runs at once as there are cores: a run's share of the difference is that many times it.
            print('without the jail: %.1f s; the jail: %.1f ms a run (a compile or a case), %d at once'
                  % (bare, 1000 * (seconds - bare) * cores / (runs + len(paths)), cores))
    finally:
        shutil.rmtree(folder)


def cpu_list():
    """The CPUs this process may use, as taskset -c writes them."""
    return ','.join(str(cpu) for cpu in sorted(os.sched_getaffinity(0)))


def jobs(cpus):
    """The cores ./check finds, and so the submissions it checks at once."""
    prefix = ['taskset', '-c', cpus] if cpus else []
    return int(subprocess.run(prefix + [sys.executable, '-c', 'import os; print(len(os.sched_getaffinity(0)))'],
                              capture_output=True, text=True, check=True).stdout)


if __name__ == '__main__':
    main()
