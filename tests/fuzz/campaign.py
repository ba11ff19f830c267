#!/usr/bin/env python3
"""Feeds every sanitize-built program generated sessions and reports each run that breaks.

Every program of the list (Programas/programs.json) found in the bin folder
(build/sanitize/bin by default; one removed from the list but left there is
not run) gets --sessions sessions: standard input made of numbers, words,
digits, signs, blanks, line breaks, CR, NUL, commas, points and letters,
mostly shaped like answers so that runs get past the first read. A run fails on:
  - a signal, or no end within --timeout seconds (a hang);
  - a sanitizer report (ASan's exit status 86, UBSan's 87, or its text);
  - an exit status other than 0 or 1;
  - status 0 with an error line on standard error (a warning,
    "<program>: aviso: ...", is not one);
  - status 1 without a line "<program>: ..." saying what went wrong.

Session i of a program is the same for the same --seed, so a failure can be
run again with --program NAME --seed S --replay i (each failure prints that
command with its seed). Its input is kept in the failures folder and printed
as a transcript case to complete and add to the program's bad-input table.

Some programs work in proportion to a number they read (a trial division up
to it, one loop step or one level of recursion per unit). For those the
generator caps the magnitude of what it types; the time limit stays the same
for every program.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import random
import re
import signal
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import cases, driver, programs, verdict  # noqa: E402

CHUNK = 25  # sessions of one program that one worker runs in a row
PROGRESS_EVERY = 15  # seconds between two lines of progress

# Largest magnitude typed to a program whose work grows with a number it
# reads. Numbers beyond the Integer range are still typed: they fail at once.
MAGNITUDE_CAPS = {
    'commonmeasure': 10**6,  # tries every candidate up to the larger number
    'rangetotal': 10**6,     # one step per Integer of the interval
    'oddtally': 10**6,
    'realpower': 10**6,      # one multiplication per unit of the exponent
    'addproduct': 10**6,     # one level of recursion per unit
    'factorcount': 10**6,
    # Room for every record is obtained before the first is read; when a
    # later read fails, the leak checker scans all of it (seconds for 10^8).
    'classlist': 10**6,
}

EXTREMES = ['0', '-0', '+0', '00', '1', '-1', '2147483647', '-2147483648', '2147483648',
            '-2147483649', '99999999999999999999', '4294967296', '-99999999999']
LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'
SOUP = '0123456789+-  \t\n\r\0,.' + 'aeExXAnNiIfF'
DIGIT_RUN = re.compile(rb'[0-9]+')


def integer_text(rng):
    pick = rng.random()
    if pick < 0.45:
        value = rng.randint(-5, 30)
    elif pick < 0.7:
        value = rng.randint(-1000, 1000)
    elif pick < 0.85:
        value = rng.randint(-2**31, 2**31 - 1)
    else:
        return rng.choice(EXTREMES)
    text = str(value)
    decoration = rng.random()
    if decoration < 0.05:
        text = '+' + text.lstrip('-') if value >= 0 else text
    elif decoration < 0.1:
        sign = '-' if text.startswith('-') else ''
        text = sign + '0' * rng.randint(1, 4) + text.lstrip('-')
    return text


def real_text(rng):
    whole = str(rng.randint(-100, 100)) if rng.random() < 0.9 else ''
    text = whole + rng.choice(['.', ',']) + ''.join(rng.choice('0123456789') for _ in range(rng.randint(0, 6)))
    if rng.random() < 0.2:
        text += rng.choice(['e', 'E']) + rng.choice(['', '+', '-']) + str(rng.choice([0, 1, 5, 38, 39, 45, 50, 400]))
    return text


def word(rng):
    return ''.join(rng.choice(LETTERS) for _ in range(rng.randint(1, 8)))


def soup(rng, length):
    return ''.join(rng.choice(SOUP) for _ in range(length))


def long_line(rng):
    length = rng.choice([29, 30, 31, 99, 100, 101, 10000])
    return rng.choice(['x', 'Ana ', 'a\rb', '9']) * (length // 4 + 1)


def session(rng, cap):
    """One standard input, as bytes."""
    shape = rng.random()
    if shape < 0.1:
        text = soup(rng, rng.randint(0, 200))
    elif shape < 0.2:
        # Enough plain answers for the longest dialogue (25 numbers), with
        # now and then one that is not.
        text = ''.join((str(rng.randint(-9, 99)) if rng.random() < 0.97 else soup(rng, 2))
                       + rng.choice([' ', '\n', '\r\n']) for _ in range(rng.randint(20, 40)))
    else:
        line_end = '\r\n' if rng.random() < 0.25 else '\n'
        parts = []
        for _ in range(rng.randint(0, 30)):
            pick = rng.random()
            if pick < 0.5:
                parts.append(integer_text(rng))
            elif pick < 0.62:
                parts.append(real_text(rng))
            elif pick < 0.75:
                parts.append(word(rng) + (' ' + word(rng) if rng.random() < 0.5 else ''))
            elif pick < 0.78:
                parts.append(long_line(rng))
            elif pick < 0.93:
                parts.append(soup(rng, rng.randint(1, 6)))
            else:
                parts.append(rng.choice(['+', '-', '.', ',', '\0', '\r', '']))
            parts.append(rng.choice([line_end, line_end, line_end, ' ', '  ', '\t', '']))
        text = ''.join(parts)
        if text and rng.random() < 0.3:
            text = text[:rng.randint(0, len(text))]  # the input ends anywhere
    data = text.encode('latin-1')
    if cap is not None:
        def capped(match):
            digits = match.group().lstrip(b'0')
            if len(digits) > 10:
                return match.group()
            value = int(digits or b'0')
            if cap < value <= 2**31:
                return str(value % (cap + 1)).encode()
            return match.group()
        data = DIGIT_RUN.sub(capped, data)
    return data


def program_session(seed, name, index):
    return session(random.Random('%s:%s:%d' % (seed, name, index)), MAGNITUDE_CAPS.get(name))


def judge(name, status, err, hung):
    """What is wrong with one run, or None."""
    if hung:
        return 'hang'
    if status < 0:
        return 'signal %d' % -status
    sanitizer = verdict.sanitize_build_fault(status, err)
    if sanitizer:
        return 'sanitizer report (%s)' % sanitizer
    if status not in (0, 1):
        return 'exit status %d' % status
    lines = [line for line in err.split(b'\n') if line.strip()]
    warning = (name + ': aviso: ').encode()
    errors = [line for line in lines if not line.startswith(warning)]
    if status == 0 and errors:
        return 'status 0 with an error line'
    if status == 1 and not any(line.startswith((name + ': ').encode()) for line in errors):
        return 'status 1 without an error line'
    return None


class Stopped(Exception):
    """SIGINT or SIGTERM reached the campaign."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def stop_campaign(signum, _frame):
    raise Stopped(signum)


# The run a worker has started and not yet seen end: its program leads a
# session of its own, which a signal to the campaign's group does not reach.
running = {'pid': None}


def remember_run(pid):
    running['pid'] = pid


def stop_worker(signum, _frame):
    if running['pid'] is not None:
        try:
            os.killpg(running['pid'], signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    os._exit(128 + signum)


def start_worker():
    # A Ctrl-C reaches the workers too; the main process decides, and ends
    # them with SIGTERM.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, stop_worker)


def run_one(path, name, data, timeout):
    run = driver.run_pipes(driver.Launch(command=[path], started=remember_run), driver.Limits(timeout=timeout), data)
    running['pid'] = None
    return {'status': run.status, 'out': run.stdout, 'err': run.stderr, 'hung': run.timed_out,
            'seconds': run.seconds}


def found_case(seed, index, fault, data, out, status, err):
    """The failing run as a case for the program's table, its output and
    status to be made what the program should do."""
    return cases.write(cases.Case(
        name='found_by_campaign_%d' % index, stdin=data, stdout=out,
        status=status if status is not None and 0 <= status <= 255 else 0, stderr=err,
        comment='Session %d of the campaign with seed %s: %s. What it wrote:' % (index, seed, fault)))


def find_programs(folder, only):
    listed = programs.names()
    names = sorted(n for n in os.listdir(folder) if n in listed
                   and os.path.isfile(os.path.join(folder, n)) and os.access(os.path.join(folder, n), os.X_OK))
    if only:
        missing = set(only) - set(names)
        if missing:
            raise SystemExit('no such program in %s: %s' % (folder, ', '.join(sorted(missing))))
        names = [n for n in names if n in only]
    for name in names:
        with open(os.path.join(folder, name), 'rb') as binary:
            if b'__asan_init' not in binary.read():
                raise SystemExit('%s is not a sanitize build; build the sanitize preset' % name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bin', default=os.path.join(ROOT, 'build', 'sanitize', 'bin'))
    parser.add_argument('--sessions', type=int, default=1000, help='sessions per program')
    parser.add_argument('--seed', default='1', help='any text; "random" picks one')
    parser.add_argument('--timeout', type=float, default=5.0, help='seconds one run may take')
    parser.add_argument('--jobs', type=int, default=2 * len(os.sched_getaffinity(0)),
                        help='runs at once (default: twice the cores this may use)')
    parser.add_argument('--program', action='append', help='only this program (repeatable)')
    parser.add_argument('--replay', type=int, metavar='N',
                        help='run only session N of each program and show it; a session found with another '
                             'seed needs that --seed too (a failure prints the whole command)')
    parser.add_argument('--failures', help='folder for failing inputs (default: beside the bin folder)')
    arguments = parser.parse_args()

    seed = arguments.seed if arguments.seed != 'random' else str(random.SystemRandom().randrange(10**9))
    folder = os.path.abspath(arguments.bin)
    if not os.path.isdir(folder):
        raise SystemExit('no folder %s: build the sanitize preset first' % folder)
    names = find_programs(folder, arguments.program)
    if not names:
        raise SystemExit('no programs in ' + folder)
    if arguments.replay is not None:
        for name in names:
            data = program_session(seed, name, arguments.replay)
            result = run_one(os.path.join(folder, name), name, data, arguments.timeout)
            print('== %s session %d: status %s, %.3f s, %s' % (
                name, arguments.replay, result['status'], result['seconds'],
                judge(name, result['status'], result['err'], result['hung']) or 'no fault'))
            print('stdin  ' + cases.quote(data))
            print('stdout ' + cases.quote(result['out']))
            print('stderr ' + cases.quote(result['err']))
        return 0

    failures_folder = arguments.failures or os.path.join(os.path.dirname(folder), 'campaign-failures')
    print('campaign: %d programs, %d sessions each, seed %s, %d jobs, %g s per run'
          % (len(names), arguments.sessions, seed, arguments.jobs, arguments.timeout), flush=True)
    stats = {name: {'runs': 0, 'status 0': 0, 'status 1': 0, 'slowest': 0.0, 'faults': {}} for name in names}
    shown = {name: 0 for name in names}
    started = time.monotonic()
    total = arguments.sessions * len(names)
    next_progress = started + PROGRESS_EVERY

    def runs_and_faults():
        return (sum(s['runs'] for s in stats.values()),
                sum(sum(s['faults'].values()) for s in stats.values()))

    # Programs interleaved, so a slow one does not hold the others back; the
    # workers are processes, so that starting the runs is done in parallel.
    chunks = [(name, first, min(CHUNK, arguments.sessions - first))
              for first in range(0, arguments.sessions, CHUNK) for name in names]
    signal.signal(signal.SIGINT, stop_campaign)
    signal.signal(signal.SIGTERM, stop_campaign)
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=arguments.jobs, initializer=start_worker)
    try:
        futures = [pool.submit(run_chunk, folder, name, seed, first, count, arguments.timeout)
                   for name, first, count in chunks]
        pending = set(futures)
        while pending:
            done, pending = concurrent.futures.wait(pending, timeout=max(0.0, next_progress - time.monotonic()),
                                                    return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                record(future.result(), stats, shown, failures_folder, seed)
            if time.monotonic() >= next_progress:
                next_progress += PROGRESS_EVERY
                runs, faults = runs_and_faults()
                print('campaign: %d of %d runs after %.0f s, %d faults'
                      % (runs, total, time.monotonic() - started, faults), flush=True)
    except Stopped as stopped:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        pool.shutdown(wait=False, cancel_futures=True)
        workers = multiprocessing.active_children()
        for worker in workers:
            worker.terminate()
        for worker in workers:
            worker.join()
        runs, faults = runs_and_faults()
        print('campaign: stopped by %s after %d of %d runs, %d faults' % (stopped, runs, total, faults), flush=True)
        return 128 + stopped.signum
    pool.shutdown()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)

    failed = 0
    print('%-14s %9s %9s %9s %8s  %s' % ('program', 'sessions', 'status 0', 'status 1', 'slowest', 'faults'))
    for name in names:
        s = stats[name]
        faults = ', '.join('%s: %d' % item for item in sorted(s['faults'].items())) or 'none'
        failed += bool(s['faults'])
        print('%-14s %9d %9d %9d %7.2fs  %s' % (name, s['runs'], s['status 0'], s['status 1'], s['slowest'], faults))
    print('campaign took %.0f s' % (time.monotonic() - started))
    print('campaign: %d passed, %d failed' % (len(names) - failed, failed))
    return 1 if failed else 0


def run_chunk(folder, name, seed, first, count, timeout):
    """Runs sessions first to first + count - 1 of one program: its tally and its failures."""
    tally = {'runs': 0, 'status 0': 0, 'status 1': 0, 'slowest': 0.0}
    failures = []
    for index in range(first, first + count):
        data = program_session(seed, name, index)
        run = run_one(os.path.join(folder, name), name, data, timeout)
        tally['runs'] += 1
        tally['slowest'] = max(tally['slowest'], run['seconds'])
        if run['status'] in (0, 1) and not run['hung']:
            tally['status %d' % run['status']] += 1
        fault = judge(name, run['status'], run['err'], run['hung'])
        if fault:
            failures.append((index, fault, data, run['out'][:2000], run['status'], run['err'][:500]))
    return name, tally, failures


def record(result, stats, shown, failures_folder, seed):
    name, tally, failures = result
    s = stats[name]
    for key in ('runs', 'status 0', 'status 1'):
        s[key] += tally[key]
    s['slowest'] = max(s['slowest'], tally['slowest'])
    for index, fault, data, out, status, err in failures:
        s['faults'][fault] = s['faults'].get(fault, 0) + 1
        if shown[name] >= 5:
            continue
        shown[name] += 1
        os.makedirs(failures_folder, exist_ok=True)
        kept = os.path.join(failures_folder, '%s-%d.in' % (name, index))
        with open(kept, 'wb') as f:
            f.write(data)
        case = found_case(seed, index, fault, data, out, status, err)
        print('FAIL %s session %d (seed %s): %s; input kept in %s\n'
              'again: tests/fuzz/campaign.py --program %s --seed %s --replay %d\n%s'
              % (name, index, seed, fault, kept, name, seed, index, case), flush=True)


if __name__ == '__main__':
    sys.exit(main())
