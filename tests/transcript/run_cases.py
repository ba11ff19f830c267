#!/usr/bin/env python3
"""Runs a program's transcript cases and compares its output byte for byte.

The cases are in the format of tools/suite/cases.py. Every case runs through
pipes; a case whose `only` leaves out the build given with --build (default
native) is skipped. With --dialogue, the cases with steps run again, each
send written only once the output before it has arrived, so a prompt that
waits in a buffer fails instead of hanging.

With --launcher (wine, node's WASI) the memory a case holds is measured
beside the launcher's own: a run of the program with no input, once, gives
that footprint, which max-memory does not count. --time-scale multiplies
every case's timeout, for a launcher whose programs run slower.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                'tools'))

from suite import cases as case_format, driver, verdict  # noqa: E402


def footprint(launch):
    """KiB a run of the program holds with no input: the launcher's own share."""
    return driver.run_pipes(launch, driver.Limits(timeout=60)).max_rss_kib


def check(case, launch, dialogue, crlf, time_scale=1, baseline=0):
    limits = driver.limits_of(case, time_scale)
    if dialogue:
        steps = [case_format.Step(step.kind, step.text.replace(b'\n', b'\r\n'))
                 if crlf and step.kind == 'expect' else step for step in case.steps]
        run = driver.run_dialogue(launch, limits, steps, output_full=case.output_full)
    else:
        run = driver.run_pipes(launch, limits, case.stdin, output_full=case.output_full)
    run.max_rss_kib = max(run.max_rss_kib - baseline, 0)
    return verdict.judge_suite(case, run, crlf=crlf, launcher_kib=baseline)


def sample_session(case):
    """What a person sees when the case is typed: each answer after its prompt."""
    if case.steps:
        return b''.join(step.text for step in case.steps)
    return case.stdin + case.stdout


def check_readme(path, cases):
    text = open(path, 'rb').read()
    match = re.search(rb'## Sample session.*?\n```text\n(.*?)```', text, re.S)
    if not match:
        return ['%s has no "## Sample session" with a ```text block' % path]
    sample = next((c for c in cases if c.name == 'sample'), None)
    if sample is None:
        return ['no case named "sample" keeps the README\'s session true']
    session = sample_session(sample)
    block = match.group(1)
    if block not in (session, session + b'\n'):
        return ['the README\'s session differs from case "sample":\n  README %r\n  case   %r'
                % (block, session)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--program', required=True, help='the program to run')
    parser.add_argument('--cases', required=True)
    parser.add_argument('--readme')
    parser.add_argument('--dialogue', action='store_true')
    parser.add_argument('--launcher', default='', help='command that runs the program, e.g. wine')
    parser.add_argument('--crlf', action='store_true', help='the program writes CRLF line ends')
    parser.add_argument('--time-scale', type=float, default=1,
                        help='multiplies every timeout, for programs slower under their launcher')
    parser.add_argument('--only', help='run only the case of this name')
    parser.add_argument('--build', choices=case_format.BUILDS, default='native',
                        help='the build the program comes from; cases of other builds are skipped')
    arguments = parser.parse_args()

    try:
        cases = case_format.read_file(arguments.cases)
    except (case_format.CaseFormatError, OSError) as error:
        print(error, file=sys.stderr)
        return 2
    launcher = arguments.launcher.split()
    launch = driver.Launch(command=[arguments.program], prefix=launcher)
    selected = [c for c in cases if c.runs_in(arguments.build) and (not arguments.dialogue or c.steps)
                and (not arguments.only or c.name == arguments.only)]
    baseline = 0
    if launcher and any(c.max_memory is not None for c in selected):
        baseline = footprint(launch)
    failed = 0
    skipped = 0
    for case in selected:
        label = os.path.basename(arguments.program) + '.' + case.name
        obstacle = driver.limit_obstacle(case, launcher, arguments.program)
        if obstacle:
            skipped += 1
            print('skip %s: %s' % (label, obstacle))
            continue
        problems = check(case, launch, arguments.dialogue, arguments.crlf, arguments.time_scale, baseline)
        if problems:
            failed += 1
            print('FAIL %s\n  %s' % (label, '\n  '.join(problems)))
        else:
            print('ok   %s' % label)
    passed = len(selected) - failed - skipped
    if arguments.readme and not arguments.dialogue and not arguments.only:
        problems = check_readme(arguments.readme, cases)
        if problems:
            failed += 1
            print('FAIL README sample\n  ' + '\n  '.join(problems))
        else:
            passed += 1
            print('ok   README sample')
    print('%d passed, %d failed' % (passed, failed) + (', %d skipped' % skipped if skipped else ''))
    return 1 if failed or not selected else 0


if __name__ == '__main__':
    sys.exit(main())
