#!/usr/bin/env python3
"""What the jail of ./check costs, and how quickly its probe tells that a
dialogue waits for input:

- a run of /usr/bin/true outside and in the jail (as a run's jail: the
  executable copied in, the limits set), and in the jail without its
  cgroup, where one can be had, the median of many runs each, one after
  the other;
- the probe on a sanitized C dialogue (tests/check/hostile/dialogue.c) on a
  pseudo-terminal: the time from the prompt's arrival at the checker's end
  to the probe's "waiting", polled every millisecond; whether the prompt was
  whole at that moment; what one call of the probe costs; and the time from
  the jail's start to "waiting" for a program that reads at once, silent.

    bench/jail.py [--runs N]
"""

import argparse
import os
import selectors
import statistics
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import cgroup, jail, probe  # noqa: E402

PROMPT = b'Digite um numero: '


def milliseconds(values):
    return 'median %.2f ms, min %.2f, max %.2f' % tuple(1000 * f(values) for f in (statistics.median, min, max))


def time_true(runs):
    """Seconds of each run of true: outside, in the jail, and in the jail
    without a cgroup (empty where the jail has none anyway)."""
    outside, inside, ungrouped = [], [], []
    groups = cgroup.groups()
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(['/usr/bin/true'], check=True)
        outside.append(time.perf_counter() - start)
        inside.append(time_true_in_jail())
        if groups is not None:
            cgroup.groups = lambda: None
            try:
                ungrouped.append(time_true_in_jail())
            finally:
                cgroup.groups = lambda: groups
    return outside, inside, ungrouped


def time_true_in_jail():
    start = time.perf_counter()
    with jail.Jail([jail.PROGRAM], executable='/usr/bin/true') as true_jail:
        true_jail.popen().wait()
        if true_jail.exit_status() != 0:
            raise SystemExit('true failed in the jail')
    return time.perf_counter() - start


def build_dialogue(folder):
    with jail.Jail(['gcc', '-fsanitize=address,undefined', 'dialogue.c', '-o', 'programa'],
                   files={'dialogue.c': os.path.join(ROOT, 'tests', 'check', 'hostile', 'dialogue.c')}) as build:
        build.popen(stdin=subprocess.DEVNULL).wait()
        executable = os.path.join(folder, 'dialogue')
        with open(build.output('programa'), 'rb') as made, open(executable, 'wb') as copy:
            copy.write(made.read())
    os.chmod(executable, 0o755)
    return executable


def start_dialogue(executable, mode):
    primary, secondary = os.openpty()
    attributes = termios.tcgetattr(secondary)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(secondary, termios.TCSANOW, attributes)
    run = jail.Jail([jail.PROGRAM, mode], executable=executable, sanitized=True,
                    environment={'ASAN_OPTIONS': 'detect_leaks=0:allocator_may_return_null=1'})
    process = run.popen(stdin=secondary, stdout=secondary, stderr=subprocess.DEVNULL, start_new_session=True)
    return run, process, primary, secondary, probe.Probe(run, secondary)


def end_dialogue(run, process, primary, secondary):
    os.write(primary, b'1\n2\n')
    process.wait()
    os.close(secondary)
    os.close(primary)
    run.close()


def time_probe(executable, runs):
    latencies, calls, whole = [], [], 0
    for _ in range(runs):
        run, process, primary, secondary, probe = start_dialogue(executable, 'ask')
        shown = b''
        with selectors.DefaultSelector() as selector:
            selector.register(primary, selectors.EVENT_READ)
            while not shown.startswith(PROMPT):
                selector.select(5)
                shown += os.read(primary, 4096)
            arrived = time.perf_counter()
            while True:
                start = time.perf_counter()
                waiting = probe.waiting_for_input()
                calls.append(time.perf_counter() - start)
                if waiting:
                    break
                time.sleep(0.001)
            latencies.append(time.perf_counter() - arrived)
        end_dialogue(run, process, primary, secondary)
    for _ in range(runs):
        # Whether the prompt can be read at once when the probe says so.
        run, process, primary, secondary, probe = start_dialogue(executable, 'ask')
        while not probe.waiting_for_input():
            time.sleep(0.001)
        os.set_blocking(primary, False)
        try:
            whole += os.read(primary, 4096) == PROMPT
        except BlockingIOError:
            pass
        os.set_blocking(primary, True)
        end_dialogue(run, process, primary, secondary)
    silent = []
    for _ in range(runs):
        start = time.perf_counter()
        run, process, primary, secondary, probe = start_dialogue(executable, 'silent')
        while not probe.waiting_for_input():
            time.sleep(0.001)
        silent.append(time.perf_counter() - start)
        end_dialogue(run, process, primary, secondary)
    return latencies, calls, whole, silent


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--runs', type=int, default=100)
    runs = parser.parse_args().runs
    reason = jail.unavailable()
    if reason:
        raise SystemExit(reason)
    outside, inside, ungrouped = time_true(runs)
    print('true outside:        ' + milliseconds(outside))
    print('true in the jail:    ' + milliseconds(inside))
    print('the jail costs:      %.2f ms a run (the medians\' difference)'
          % (1000 * (statistics.median(inside) - statistics.median(outside))))
    if ungrouped:
        print('true in the jail without its cgroup: ' + milliseconds(ungrouped))
        print('the cgroup costs:    %.2f ms a run'
              % (1000 * (statistics.median(inside) - statistics.median(ungrouped))))
    else:
        print('no cgroup here: %s' % cgroup.unavailable())
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        latencies, calls, whole, silent = time_probe(build_dialogue(folder), runs)
    print('prompt to "waiting": ' + milliseconds(latencies))
    print('one probe call:      ' + milliseconds(calls))
    print('prompt whole when the probe says so: %d of %d' % (whole, runs))
    print('start to "waiting", silent program: ' + milliseconds(silent))


if __name__ == '__main__':
    main()
