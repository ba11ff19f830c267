#!/usr/bin/env python3
"""Runs hyperfine on each benchmark row and writes a table of medians."""

import json
import os
import shlex
import subprocess
import sys
import time

# Another build's programs: BENCH_BIN=build/<folder>/bin.
BIN = os.environ.get('BENCH_BIN', 'build/release/bin')
RESULTS = 'bench/results'


def rows(path):
    for line in open(path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        label, program, stdin = (part.strip() for part in line.split('|', 2))
        yield label, program, stdin.encode().decode('unicode_escape').encode('latin-1')


def loaded_libraries(executable):
    out = subprocess.run(['ldd', executable], capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in out.splitlines() if '=>' in line or 'ld-linux' in line)


def seconds_of_one_run(command):
    start = time.monotonic()
    subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def instructions(executable, input_file):
    """Instructions of one whole run, dynamic loader included, counted by
    callgrind: unlike a time, the same on every run, so a start-up cost of a
    few microseconds is not lost in the noise."""
    with open(input_file, 'rb') as stdin:
        out = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null', executable],
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return next(int(line.split()[-1].replace(',', '')) for line in out.splitlines() if 'Collected' in line)


def main():
    cases, readme = sys.argv[1], sys.argv[2]
    table = []
    counts = []
    for index, (label, program, stdin) in enumerate(rows(cases)):
        executable = os.path.join(RESULTS, 'baseline') if program == '@baseline' else os.path.join(BIN, program)
        input_file = os.path.join(RESULTS, 'input-%d' % index)
        with open(input_file, 'wb') as file:
            file.write(stdin)
        export = os.path.join(RESULTS, 'row-%d.json' % index)
        # hyperfine subtracts the cost of the shell that does the redirection.
        command = '%s < %s' % (shlex.quote(executable), shlex.quote(input_file))
        # A row that takes seconds has a steady median after a few runs.
        runs = ['--warmup', '10', '--min-runs', '200']
        if seconds_of_one_run(command) > 1:
            runs = ['--warmup', '1', '--runs', '10']
        subprocess.run(['hyperfine', *runs, '--export-json', export, command], check=True, capture_output=True)
        result = json.load(open(export))['results'][0]
        table.append((label, result['median'] * 1000, result['min'] * 1000))
        print('%-60s median %8.3f ms' % (label, table[-1][1]))
        if label.startswith('start-up'):
            counts.append((label, instructions(executable, input_file)))

    text = open(readme).read()
    start = text.index('<!-- results -->')
    end = text.index('<!-- end of results -->')
    lines = ['<!-- results -->', '', '| case | median (ms) | fastest (ms) |', '|---|---:|---:|']
    lines += ['| %s | %.3f | %.3f |' % row for row in table]
    lines += ['', '| start-up case | instructions of the whole run (callgrind) |', '|---|---:|']
    lines += ['| %s | %d |' % row for row in counts]
    lines += ['', 'Shared libraries loaded: C baseline %s; classlist %s.' % (
        ', '.join(loaded_libraries(os.path.join(RESULTS, 'baseline'))),
        ', '.join(loaded_libraries(os.path.join(BIN, 'classlist'))))]
    lines += ['', 'Measured on %s, %d cores.' % (os.uname().machine, os.cpu_count()), '']
    open(readme, 'w').write(text[:start] + '\n'.join(lines) + text[end:])


if __name__ == '__main__':
    main()
