"""Runs a student's program on one exercise case, in a jail of its own
(jail.py) unless the checker runs without one, and records the raw run
that the judgment (judgment.py) takes.

A run in the jail: the program alone, copied in read-only, a new working
folder and /tmp, the limits of Settings; the case's input through a pipe,
or typed on a pseudo-terminal for a dialogue, each answer at the
read that asks for it, as the jail's probe sees it."""

import json
import math
import os
import signal
import tempfile
from dataclasses import dataclass

from suite import driver, verdict

from . import exercises, jail, judgment, probe, words
from .words import say

# What a run is given, as the judgment has it (tools/judgment/limits.json):
# standard output up to OUTPUT_LIMIT bytes, or OUTPUT_TIMES_EXPECTED times the
# longest output a case accepts; standard error kept at its first STDERR_LIMIT
# bytes and as many at its end.
with open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'judgment', 'limits.json'),
          encoding='utf-8') as _file:
    _LIMITS = json.load(_file)
OUTPUT_LIMIT = _LIMITS['outputBytes']
OUTPUT_TIMES_EXPECTED = _LIMITS['outputTimesExpected']
STDERR_LIMIT = _LIMITS['stderrBytes']


@dataclass(frozen=True)
class Settings:
    jailed: bool = True
    memory_mib: int = jail.Limits().memory_mib
    timeout: float | None = None  # seconds for every case, instead of each case's own
    exact: bool = False  # one line break more at the end fails too
    # seconds for one submission's compile and cases together; None: the
    # default, a minute beyond the sum of its cases' time limits
    budget: float | None = None
    locale: str = words.DEFAULT  # the language of the report (tools/judgment/words/)


# A submission's compile gets this much of the default budget; its cases
# get their time limits.
COMPILE_SHARE = 60.0


def budget_of(name, selected, settings, times=None):
    """Seconds one submission's checking may take, compile and cases."""
    if settings.budget is not None:
        return settings.budget
    return COMPILE_SHARE + sum(settings.timeout or exercises.time_limit(name, case, times) for case in selected)


def time_limit_of(name, case, settings, times=None):
    return settings.timeout or exercises.time_limit(name, case, times)


def run_case(name, case, executable, sanitized, settings, times=None):
    """The raw run of one case, as the judgment takes it (tools/judgment/
    judgment.js's RawRun): what was recorded, nothing judged."""
    time_limit = time_limit_of(name, case, settings, times)
    output_bytes = max(OUTPUT_LIMIT, OUTPUT_TIMES_EXPECTED * max(map(len, case.accepted_outputs)))
    limits = driver.Limits(timeout=time_limit, output_bytes=output_bytes, stderr_bytes=STDERR_LIMIT)
    # The time limit is the wall clock's: a program that waits uses no CPU.
    # The CPU's, a second beyond, stops one whose threads or processes
    # compute at once.
    jail_limits = jail.Limits(cpu_seconds=math.ceil(time_limit) + 1, memory_mib=settings.memory_mib)
    if settings.jailed:
        run, reached, jail_failure, killed = _run_in_jail(case, executable, sanitized, limits, jail_limits)
    else:
        with tempfile.TemporaryDirectory(prefix='check-run-') as folder:
            launch = driver.Launch(command=[executable], env=dict(os.environ, **verdict.student_sanitizer_options()),
                                   cwd=folder)
            run = _run(launch, limits, case)
        reached, jail_failure, killed = None, None, False
    cut = len(run.stderr) if run.stderr_cut is None else run.stderr_cut
    return {
        'stdout': judgment.text(run.stdout),
        'stderr': {'start': judgment.text(run.stderr[:cut]), 'end': judgment.text(run.stderr[cut:]),
                   'left_out': run.stderr_left_out},
        'status': run.status,
        'timed_out': run.timed_out,
        'output_limit_reached': run.output_limit_reached,
        'time_limit': time_limit,
        'output_limit': limits.output_bytes,
        'limit': reached,
        # A jail whose memory limit stopped one of its processes fails its
        # case whatever was written: that may be the parent's, after a child
        # was stopped.
        'killed': killed,
        'jail_failure': jail_failure,
        'reads': run.reads,
        'seconds': run.seconds,
    }


def _run(launch, limits, case):
    if case.steps:
        return driver.run_on_terminal(launch, limits, case.steps)
    return driver.run_pipes(launch, limits, case.stdin)


def _run_in_jail(case, executable, sanitized, limits, jail_limits):
    """The run, the limit it reached (in words, or None), where the jail
    itself failed, what bwrap said, and whether the jail's memory limit
    stopped a process of it."""
    with jail.Jail([jail.PROGRAM], executable=executable, limits=jail_limits, sanitized=sanitized,
                   environment=verdict.student_sanitizer_options()) as run_jail:
        peak = [0]

        def count_processes():
            peak[0] = max(peak[0], probe.census(run_jail))

        def probe_terminal(terminal_fd):
            try:
                terminal = probe.Probe(run_jail, terminal_fd)
            except ValueError:  # a machine whose system calls it does not know: silence tells
                return None
            return lambda pid: terminal.waiting_for_input()

        launch = driver.Launch(command=run_jail.argv, env=run_jail.outer_environment, pass_fds=run_jail.pass_fds,
                               started=run_jail.started,
                               probe_terminal=probe_terminal, observe=count_processes)
        run = _run(launch, limits, case)
        status = run_jail.exit_status()
        group = run_jail.group_reached()
    stopped = run.timed_out or run.output_limit_reached
    if status is None and not stopped:
        said = [line for line in run.stderr.decode(errors='replace').splitlines() if line.strip()]
        return run, None, said[0] if said else say('checkBwrapEnded', status=run.status), False
    if status is not None:
        # bwrap's status: 128 + N for a program ended by signal N.
        run.status = -(status - 128) if 128 < status <= 128 + signal.NSIG else status
    reached = jail.limit_reached(status, run.stderr.decode(errors='replace'), jail_limits, processes=peak[0],
                                 group=group)
    return run, reached, None, group == 'memory'
