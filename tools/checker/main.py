"""./check <program> SUBMISSION...: runs students' programs against the
program's exercise cases, each compile and each run in a jail; only
standard output is compared. One submission gets its whole report; several
get a table, and on request a gradebook and a report each.
./check --export-vpl DIR: the exercise cases as VPL cases files.
"""

import argparse
import json
import os
import sys

from suite import cases as case_format

from . import batch, build, cases, grade, jail, runner, submission, vpl
from .text import printable


class Refusal(Exception):
    """A reason to run nothing: one line, status 2."""


def main(argv=None):
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors='backslashreplace')
    parser = argparse.ArgumentParser(
        prog='check', description="Checks students' programs against an exercise's cases.")
    parser.add_argument('program', nargs='?', help='one of: ' + ', '.join(sorted(cases.program_names())))
    parser.add_argument('submissions', nargs='*', metavar='SUBMISSION',
                        help='a C (.c) or C++ (.cpp) source, an executable, or a folder holding one '
                             "student's files (a folder of Moodle's download of all submissions)")
    parser.add_argument('--json', action='store_true', help='write the results as JSON')
    parser.add_argument('--case', help='run only the exercise case of this name')
    parser.add_argument('--timeout', type=float, help="seconds per case (default: each case's own, from the "
                                                      "suite's time on it, at least 1 s)")
    parser.add_argument('--memory', type=int, metavar='MIB', default=jail.Limits().memory_mib,
                        help='MiB a run may use (default %(default)s)')
    parser.add_argument('--exact', action='store_true',
                        help='one line break more at the end of the output fails the case too')
    parser.add_argument('--jobs', type=int, metavar='N', help='submissions checked at once (default: the cores)')
    parser.add_argument('--csv', metavar='FILE', help='write a gradebook: one row per submission')
    parser.add_argument('--reports', metavar='DIR', help="write each submission's report as DIR/<submission>.txt")
    parser.add_argument('--no-jail', action='store_true',
                        help='run without a jail, with your own rights, where none can be made (a warning says so)')
    parser.add_argument('--export-vpl', metavar='DIR',
                        help='write DIR/<program>/vpl_evaluate.cases for every program, and check nothing')
    arguments = parser.parse_intermixed_args(argv)  # options after the program's name too
    try:
        if arguments.export_vpl:
            if arguments.program or arguments.submissions:
                raise Refusal('--export-vpl takes no program or file')
            print(vpl.export_all(arguments.export_vpl))
            return 0
        if not arguments.program or not arguments.submissions:
            parser.print_usage(sys.stderr)
            raise Refusal('a program and a file are needed')
        return check(arguments)
    except (Refusal, case_format.CaseFormatError) as refusal:
        return refuse(str(refusal), arguments.json)
    except OSError as error:  # a file that cannot be read or written, a jail that failed
        return refuse('%s%s' % (error.strerror or error, ': ' + submission.shown(error.filename)
                                if error.filename else ''), arguments.json)
    except KeyboardInterrupt:  # Control-C: the runs under way have ended, the others never began
        print('\ncheck: interrupted', file=sys.stderr)
        return 130


def refuse(message, as_json):
    if as_json:
        json.dump({'error': message}, sys.stdout)
        print()
    print('check: %s' % printable(message, one_line=True), file=sys.stderr)
    return 2


def check(arguments):
    name = arguments.program
    if arguments.timeout is not None and not arguments.timeout > 0:
        raise Refusal('--timeout takes a number of seconds above 0')
    if arguments.memory < 64:
        raise Refusal('--memory takes a whole number of MiB, 64 or more')
    if arguments.jobs is not None and arguments.jobs < 1:
        raise Refusal('--jobs takes a whole number above 0')
    if name not in cases.program_names():
        raise Refusal('unknown program "%s" (programs: %s)' % (name, ', '.join(sorted(cases.program_names()))))
    selected = cases.exercise_cases(name)
    if arguments.case:
        selected = [case for case in selected if case.name == arguments.case]
        if not selected:
            raise Refusal('%s has no exercise case named "%s"' % (name, arguments.case))
    submissions = [submission.find(path) for path in arguments.submissions]
    single = len(submissions) == 1
    if single and submissions[0].problem:
        raise Refusal(submissions[0].problem)
    for one in submissions:
        missing = build.missing_compiler(one.program) if one.kind == 'source' else None
        if missing:
            raise Refusal('%s is not installed, and %s needs it' % (missing, submission.shown(one.program)))
    if not arguments.no_jail:
        reason = jail.unavailable()
        if reason:
            raise Refusal('%s; the jail needs bubblewrap and user namespaces (Linux 5.14 or later), and '
                          './check --no-jail runs without one, with your own rights' % reason)
    settings = runner.Settings(jailed=not arguments.no_jail, memory_mib=arguments.memory,
                               timeout=arguments.timeout, exact=arguments.exact)
    compiler = build.Compiler(jailed=settings.jailed)
    if single:
        checked = [grade.check_submission(name, submissions[0], selected, settings, compiler)]
    else:
        jobs = arguments.jobs or len(os.sched_getaffinity(0))
        progress = batch.show_progress if sys.stderr.isatty() else None
        checked = batch.check_all(name, submissions, selected, settings, compiler, jobs, progress)
    names = batch.display_names(submissions)
    if arguments.csv:
        batch.write_gradebook(arguments.csv, checked, names, selected)
    if arguments.reports:
        batch.write_reports(arguments.reports, name, checked, names, settings.jailed)
    try:
        if single:
            return show_one(name, checked[0], arguments.json, settings.jailed)
        return show_many(name, checked, names, selected, arguments.json, settings.jailed)
    except BrokenPipeError:  # the reader stopped early (./check ... | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0 if all(one.verdict == grade.PASSED for one in checked) else 1


def show_one(name, checked, as_json, jailed):
    """One submission's report, and today's status: 0 all passed, 1 some
    failed, 2 nothing could be checked."""
    if checked.verdict == grade.COMPILE_ERROR:
        if not jailed:
            print(grade.NO_JAIL_WARNING, file=sys.stderr)
        for line in grade.compiler_lines(checked.compiler_text):
            print(line, file=sys.stderr)
        for note in checked.notes:
            print('note: ' + note, file=sys.stderr)
        raise Refusal(checked.problem)
    if checked.verdict == grade.NO_SOURCE:
        raise Refusal(checked.problem)
    if as_json:
        json.dump(as_document(name, checked), sys.stdout)
        print()
    else:
        print('\n'.join(grade.report_lines(name, checked, jailed)))
    return 0 if checked.failed == 0 else 1


def show_many(name, checked, names, selected, as_json, jailed):
    if as_json:
        json.dump({'program': name, 'jailed': jailed,
                   'submissions': [dict(as_document(name, one), name=submission.decoded(one_name))
                                   for one, one_name in zip(checked, names)]}, sys.stdout)
        print()
    else:
        if not jailed:
            print(grade.NO_JAIL_WARNING)
        print('\n'.join(batch.table_lines(checked, names, len(selected))))
    return batch.status(checked)


def as_document(name, checked):
    def text(value):
        return value.decode('latin-1') if isinstance(value, bytes) else value

    def listed(value):
        return [listed(item) for item in value] if isinstance(value, list) else text(value)
    document = {'program': name, 'file': submission.decoded(checked.submission.program or checked.submission.path),
                'verdict': checked.verdict, 'build': checked.how,
                'cases': [{key: listed(value) for key, value in result.items()} for result in checked.results],
                'notes': checked.notes, 'passed': checked.passed, 'failed': checked.failed}
    if checked.problem:
        document['problem'] = checked.problem
        document['compiler'] = checked.compiler_text
    return document
