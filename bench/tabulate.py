#!/usr/bin/env python3
"""Times every benchmark row against the same program in plain C and writes
the tables into bench/README.md.

A row (bench/cases.txt) is a program and its standard input. Its twin is
tests/check/solutions/<program>.c (the solution ./check's tests check too),
which bench/run builds with gcc -O2, linked as a C program is by default.
Both first run once on the row's input and must write the same bytes, so
that the row times the same work.

The times are paired: a round times the program and its twin back to back
(hyperfine -N, one warm-up run each where a run is short), the order
alternating from round to round, and gives the ratio of the two. The table
shows each one's median time per run over the rounds and the median of the
rounds' ratios. A run shorter than BATCH_SECONDS is timed in a batch of runs
one after the other (bench/repeat.c), so that every time is a measurement of
a real length and no shell is started for any run.

The start-up rows also give the instructions of one whole run, the dynamic
loader included, as callgrind counts them: the same on every run.
"""

import json
import math
import os
import shlex
import subprocess
import sys
import time

BIN = os.environ.get('BENCH_BIN', 'build/release/bin')
RESULTS = 'bench/results'
REPEAT = os.path.join(RESULTS, 'repeat')
# taskset's CPU list for every timed run, e.g. BENCH_CPUS=2,3.
CPUS = os.environ.get('BENCH_CPUS')
BATCH_SECONDS = 0.05


def rows(path):
    for line in open(path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        label, program, stdin = (part.strip() for part in line.split('|', 2))
        yield label, program, stdin.encode().decode('unicode_escape').encode('latin-1')


def pinned(command):
    return ['taskset', '-c', CPUS] + command if CPUS else command


def one_run(executable, stdin):
    """The output and the seconds of one run; a failing run stops the bench."""
    start = time.monotonic()
    result = subprocess.run(pinned([executable]), input=stdin, capture_output=True)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit('%s ended with status %d: %r' % (executable, result.returncode, result.stderr[:500]))
    return result.stdout, seconds


def batch_command(executable, input_file, count):
    return ' '.join(shlex.quote(part) for part in [REPEAT, str(count), input_file, executable])


def paired_rounds(program, twin, input_file, seconds):
    """Per-run seconds of the program and of its twin in each round."""
    counts = [max(1, math.ceil(BATCH_SECONDS / s)) for s in seconds]
    commands = [batch_command(executable, input_file, count) for executable, count in zip((program, twin), counts)]
    longest = max(seconds)
    rounds = 31 if longest < 0.1 else 11 if longest < 1 else 7
    warmup = ['--warmup', '1'] if longest < 1 else []
    export = os.path.join(RESULTS, 'round.json')
    times = []
    for index in range(rounds):
        order = [0, 1] if index % 2 == 0 else [1, 0]
        subprocess.run(pinned(['hyperfine', '-N', '--runs', '1', *warmup, '--export-json', export,
                               *(commands[i] for i in order)]), check=True, capture_output=True)
        measured = [result['times'][0] for result in json.load(open(export))['results']]
        by_side = dict(zip(order, measured))
        times.append((by_side[0] / counts[0], by_side[1] / counts[1]))
    return times


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def instructions(executable, input_file):
    with open(input_file, 'rb') as stdin:
        out = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=/dev/null', executable],
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return next(int(line.split()[-1].replace(',', '')) for line in out.splitlines() if 'Collected' in line)


def shared_libraries(executable):
    out = subprocess.run(['ldd', executable], capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in out.splitlines() if '=>' in line or 'ld-linux' in line)


def milliseconds(seconds):
    return '%.3f' % (seconds * 1000) if seconds < 0.1 else '%.1f' % (seconds * 1000)


def ratio(value):
    # Two decimals: the rounds of a row differ by more than a third would say.
    return '%.2f' % value if value >= 0.01 else '%.1e' % value


def main():
    cases, readme = sys.argv[1], sys.argv[2]
    start_up, costly = [], []
    programs = set()
    for index, (label, program, stdin) in enumerate(rows(cases)):
        programs.add(program)
        executable = os.path.join(BIN, program)
        twin = os.path.join(RESULTS, 'c', program)
        input_file = os.path.join(RESULTS, 'input-%d' % index)
        with open(input_file, 'wb') as file:
            file.write(stdin)
        output, program_seconds = one_run(executable, stdin)
        twin_output, twin_seconds = one_run(twin, stdin)
        if output != twin_output:
            sys.exit('%s: the C program writes other bytes:\n  %r\n  %r' % (label, output[:300], twin_output[:300]))
        times = paired_rounds(executable, twin, input_file, [program_seconds, twin_seconds])
        row = [label, milliseconds(median(t for t, _ in times)), milliseconds(median(c for _, c in times)),
               ratio(median(t / c for t, c in times))]
        if label.startswith('start-up'):
            counts = instructions(executable, input_file), instructions(twin, input_file)
            row += ['%d' % counts[0], '%d' % counts[1], ratio(counts[0] / counts[1])]
            start_up.append(row)
        else:
            costly.append(row)
        print(' | '.join(row), flush=True)

    mapping = ['%s (%s)' % (p, ', '.join(shared_libraries(os.path.join(BIN, p))))
               for p in sorted(programs) if shared_libraries(os.path.join(BIN, p))]
    commit = subprocess.run(['git', 'describe', '--always', '--dirty'], capture_output=True, text=True).stdout.strip()
    cpu = next((line.split(':', 1)[1].strip() for line in open('/proc/cpuinfo') if line.startswith('model name')),
               os.uname().machine)
    lines = ['<!-- results -->', '',
             '| start-up | program (ms) | C (ms) | time, program / C | instructions, program | C | program / C |',
             '|---|---:|---:|---:|---:|---:|---:|']
    lines += ['| %s |' % ' | '.join(row) for row in start_up]
    lines += ['', '| costly input | program (ms) | C (ms) | time, program / C |', '|---|---:|---:|---:|']
    lines += ['| %s |' % ' | '.join(row) for row in costly]
    lines += ['', 'Shared libraries a run maps: the programs %s; the C programs %s.' % (
        ', '.join(mapping) or 'none',
        ', '.join(shared_libraries(os.path.join(RESULTS, 'c', sorted(programs)[0]))))]
    lines += ['', 'Measured at %s on %s, %d cores%s, with %d environment variables; load average %.1f '
              'at the end.' % (commit, cpu, os.cpu_count(), ', every run on CPU ' + CPUS if CPUS else '',
                               len(os.environ), os.getloadavg()[0]), '']
    text = open(readme).read()
    start = text.index('<!-- results -->')
    end = text.index('<!-- end of results -->')
    open(readme, 'w').write(text[:start] + '\n'.join(lines) + text[end:])


if __name__ == '__main__':
    main()
