"""./check <program> <file>: runs a student's C or C++ source (compiled here)
or an executable against the program's exercise cases; only standard output
is compared. ./check --export-vpl DIR: the exercise cases as VPL cases files.
"""

import argparse
import glob
import json
import os
import sys
import tempfile

from suite import cases as case_format, driver, verdict

from . import build, cases, report, vpl

OUTPUT_LIMIT = 1 << 20  # bytes; at least four times the longest expected output
STDERR_LIMIT = 64 * 1024  # bytes of a student's standard error kept


class Refusal(Exception):
    """A reason to run nothing: one line, status 2."""


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog='check', description="Checks a student's program against an exercise's cases.")
    parser.add_argument('program', nargs='?', help='one of: ' + ', '.join(sorted(cases.program_names())))
    parser.add_argument('file', nargs='?', help='a C (.c) or C++ (.cpp) source, or an executable')
    parser.add_argument('--json', action='store_true', help='write the results as JSON')
    parser.add_argument('--case', help='run only the exercise case of this name')
    parser.add_argument('--timeout', type=float, help="seconds per case (default: the case's own, 10)")
    parser.add_argument('--export-vpl', metavar='DIR',
                        help='write DIR/<program>/vpl_evaluate.cases for every program, and check nothing')
    arguments = parser.parse_args(argv)
    try:
        if arguments.export_vpl:
            if arguments.program or arguments.file:
                raise Refusal('--export-vpl takes no program or file')
            print(vpl.export_all(arguments.export_vpl))
            return 0
        if not arguments.program or not arguments.file:
            parser.print_usage(sys.stderr)
            raise Refusal('a program and a file are needed')
        return check(arguments)
    except (Refusal, case_format.CaseFormatError) as refusal:
        if arguments.json:
            json.dump({'error': str(refusal)}, sys.stdout)
            print()
        print('check: %s' % refusal, file=sys.stderr)
        return 2


def check(arguments):
    name, path = arguments.program, arguments.file
    if arguments.timeout is not None and not arguments.timeout > 0:
        raise Refusal('--timeout takes a number of seconds above 0')
    if name not in cases.program_names():
        raise Refusal('unknown program "%s" (programs: %s)' % (name, ', '.join(sorted(cases.program_names()))))
    if not os.path.exists(path):
        raise Refusal('%s: no such file' % path)
    selected = cases.exercise_cases(name)
    if arguments.case:
        selected = [case for case in selected if case.name == arguments.case]
        if not selected:
            raise Refusal('%s has no exercise case named "%s"' % (name, arguments.case))
    with tempfile.TemporaryDirectory(prefix='check-') as folder:
        if build.is_source(path):
            try:
                made = build.compile_source(path, folder)
            except build.MissingCompiler as missing:
                raise Refusal('%s is not installed, and %s needs it' % (missing, path))
            except build.BuildError as error:
                sys.stderr.write(str(error))
                raise Refusal('%s does not compile' % path)
            command = [made.executable]
            how = {'compiler': made.compiler, 'sanitizers': made.sanitized, 'warnings': made.warnings}
        elif os.path.isfile(path) and os.access(path, os.X_OK):
            command = [os.path.abspath(path)]
            how = {'executable': True}
        else:
            raise Refusal('%s is neither a C or C++ source (.c, .cpp) nor an executable' % path)
        results = [run_case(case, command, folder, arguments.timeout) for case in selected]
    return show(name, path, how, results, arguments.json)


def run_case(case, command, folder, timeout):
    accepted = case.accepted_outputs
    time_limit = timeout or case.timeout
    log = os.path.join(folder, 'sanitizer')
    launch = driver.Launch(command=command, env=dict(os.environ, **verdict.student_sanitizer_options(log)),
                           cwd=folder)
    limits = driver.Limits(timeout=time_limit, output_bytes=max(OUTPUT_LIMIT, 4 * max(map(len, accepted))),
                           stderr_bytes=STDERR_LIMIT)
    terminal = bool(case.steps)
    if terminal:
        run = driver.run_on_terminal(launch, limits, case.steps, verdict.shown_output)
    else:
        run = driver.run_pipes(launch, limits, case.stdin)
    judged = verdict.judge_student(case, run, collect_sanitizer_report(log, run.stderr))
    stopped = run.timed_out or run.output_limit_reached
    return {
        'name': case.name,
        'terminal': terminal,
        'passed': judged.passed,
        'input': case.stdin,
        'expected': accepted,
        'closest_expected': judged.closest_expected,
        'actual': judged.actual,
        'first_difference': verdict.first_difference(judged.closest_expected, judged.actual),
        'console_clear_left_out': judged.actual != run.stdout,
        'status': None if stopped or judged.signal else run.status,
        'signal': report.signal_in_words(judged.signal) if judged.signal else None,
        'timed_out': run.timed_out,
        'time_limit': time_limit,
        'output_limit_reached': run.output_limit_reached,
        'output_limit': limits.output_bytes,
        'sanitizer_report': judged.sanitizer_report,
        'stderr': run.stderr,
    }


def collect_sanitizer_report(log, stderr):
    """The report of a sanitizer during the run, or None. AddressSanitizer
    writes to files, one per process; UndefinedBehaviorSanitizer writes to
    standard error whatever its log_path."""
    texts = []
    for path in sorted(glob.glob(glob.escape(log) + '.*')):
        with open(path, 'rb') as file:
            texts.append(file.read())
        os.unlink(path)
    found = verdict.sanitizer_report(b'\n'.join(texts)) or verdict.sanitizer_report(stderr)
    return found.decode(errors='replace') if found is not None else None


def notes_of(results):
    notes = []
    cleared = [result['name'] for result in results if result['console_clear_left_out']]
    if cleared:
        notes.append('the console clear the program wrote (ESC[H ESC[2J) is a screen effect, not text: '
                     'it was left out of the comparison (%s)' % ', '.join(cleared))
    if any(b'cls: ' in result['stderr'] and b'not found' in result['stderr'] for result in results):
        notes.append('system("cls") did nothing here: Linux has no cls command, and the shell said so on '
                     'standard error ("sh: 1: cls: not found"); that fails nothing, as only standard '
                     'output is compared')
    return notes


def show(name, path, how, results, as_json):
    try:
        return write_results(name, path, how, results, as_json)
    except BrokenPipeError:  # the reader stopped early (./check ... | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0 if all(result['passed'] for result in results) else 1


def write_results(name, path, how, results, as_json):
    passed = sum(result['passed'] for result in results)
    failed = len(results) - passed
    notes = notes_of(results)
    if as_json:
        def text(value):
            return value.decode('latin-1') if isinstance(value, bytes) else value
        listed = [{key: [text(v) for v in value] if isinstance(value, list) else text(value)
                   for key, value in result.items()} for result in results]
        json.dump({'program': name, 'file': path, 'build': how, 'cases': listed, 'notes': notes,
                   'passed': passed, 'failed': failed}, sys.stdout)
        print()
    else:
        if 'executable' in how:
            print('check: %s, %s: an executable, run as it is' % (name, path))
        else:
            sanitizers = ('with AddressSanitizer and UndefinedBehaviorSanitizer' if how['sanitizers'] else
                          'without sanitizers (they do not link or start here)')
            print('check: %s, %s: compiled with %s, %s' % (name, path, how['compiler'], sanitizers))
            if how['warnings']:
                print('compiler warnings:')
                sys.stdout.write(how['warnings'])
        for result in results:
            print('\n'.join(report.case_text(result)))
        for note in notes:
            print('note: ' + note)
        print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1
