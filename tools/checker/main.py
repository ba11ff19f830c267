"""./check <program> SUBMISSION...: runs students' programs against the
program's exercise cases, each compile and each run in a jail; only
standard output is compared. One submission gets its whole report; several
get a table, and on request a gradebook and a report each; a Moodle
download, its grading worksheet filled in and a zip of the reports for it.
./check --export-vpl DIR: the exercise cases as VPL cases files.
./check --export-classroom DIR: each program as a GitHub Classroom assignment's template repository.
"""

import argparse
import json
import os
import sys
import tempfile

from suite import Refusal
from suite import cases as case_format

from . import (batch, build, cgroup, classroom, exercises, feedback, grade, jail, judgment, runner, submission, vpl,
               words, worksheet)
from .text import printable
from .words import say


# Less than this and the sanitizers' runtime cannot start.
LEAST_MEMORY_MIB = 64


def main(argv=None):
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors='backslashreplace')
    parser = argparse.ArgumentParser(
        prog='check', description="Checks students' programs against an exercise's cases.")
    parser.add_argument('program', nargs='?', help='one of: ' + ', '.join(sorted(exercises.program_names())))
    parser.add_argument('submissions', nargs='*', metavar='SUBMISSION',
                        help='a C (.c) or C++ (.cpp) source, an executable, a folder holding one '
                             "student's files, or Moodle's download of all submissions (unpacked), for each of its "
                             'participants')
    parser.add_argument('--json', action='store_true', help='write the results as JSON')
    parser.add_argument('--case', help='run only the exercise case of this name')
    parser.add_argument('--timeout', type=float, help="seconds per case (default: each case's own, from the "
                                                      "suite's time on it, at least 1 s)")
    parser.add_argument('--memory', type=int, metavar='MIB', default=jail.Limits().memory_mib,
                        help='MiB a run may use (default %(default)s)')
    parser.add_argument('--budget', type=float, metavar='S',
                        help="seconds one submission's compile and cases may take together (default: a minute "
                             "beyond the sum of its cases' time limits); a case its rest cannot hold is not run")
    parser.add_argument('--exact', action='store_true',
                        help='one line break more at the end of the output fails the case too')
    parser.add_argument('--jobs', type=int, metavar='N', help='submissions checked at once (default: the cores)')
    parser.add_argument('--csv', metavar='FILE', help='write a gradebook: one row per submission')
    parser.add_argument('--reports', metavar='DIR', help="write each submission's report as DIR/<submission>.txt")
    parser.add_argument('--worksheet', metavar='FILE',
                        help="the assignment's grading worksheet as Moodle downloads it, to fill in (with a Moodle "
                             'download of its submissions, and --worksheet-out)')
    parser.add_argument('--worksheet-out', metavar='FILE',
                        help="write the worksheet filled in to FILE, for Moodle's \"Upload grading worksheet\"")
    parser.add_argument('--feedback-zip', metavar='FILE',
                        help="write each participant's report in a zip for Moodle's \"Upload multiple feedback "
                             'files in a zip"')
    parser.add_argument('--no-jail', action='store_true',
                        help='run without a jail, with your own rights, where none can be made (a warning says so)')
    parser.add_argument('--lang', choices=sorted(words.GIVEN),
                        help='the language of the report and the messages (default: as LANGUAGE, LC_ALL, '
                             'LC_MESSAGES and LANG say, English where they name none of these)')
    parser.add_argument('--export-vpl', metavar='DIR',
                        help='write DIR/<program>/vpl_evaluate.cases for every program, and check nothing')
    parser.add_argument('--export-classroom', metavar='DIR',
                        help="write DIR/<program>/, a GitHub Classroom assignment's template repository, for "
                             'every program, and check nothing')
    arguments = parser.parse_intermixed_args(argv)  # options after the program's name too
    words.use(words.chosen(os.environ, arguments.lang))
    try:
        if arguments.export_vpl:
            if arguments.program or arguments.submissions:
                raise Refusal(say('checkExportVplAlone'))
            print(vpl.export_all(arguments.export_vpl))
            return 0
        if arguments.export_classroom:
            if arguments.program or arguments.submissions:
                raise Refusal(say('checkClassroomAlone'))
            print(classroom.export_all(arguments.export_classroom))
            return 0
        if not arguments.program or not arguments.submissions:
            parser.print_usage(sys.stderr)
            raise Refusal(say('checkProgramAndFileNeeded'))
        if argv is None and not arguments.no_jail:
            start_in_own_scope()
        with tempfile.TemporaryDirectory(prefix='check-unpacked-') as scratch:
            return check(arguments, scratch)
    except (Refusal, case_format.CaseFormatError, batch.GradebookError, judgment.JudgmentError,
            worksheet.WorksheetError) as refusal:
        return refuse(str(refusal), arguments.json)
    except OSError as error:  # a file that cannot be read or written, a jail that failed
        return refuse('%s%s' % (error.strerror or error, ': ' + submission.shown(error.filename)
                                if error.filename else ''), arguments.json)
    except KeyboardInterrupt:  # Control-C: the runs under way have ended, the others never began
        print('\n' + say('checkInterrupted'), file=sys.stderr)
        return 130


def start_in_own_scope():
    """Where a cgroup for each jail can be had only in a scope of systemd's
    own, ./check starts again inside one (and does not return)."""
    again = cgroup.in_scope_command([sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]])
    if again:
        sys.stdout.flush()
        os.execve(again[0], again, dict(os.environ, **{cgroup.IN_SCOPE: '1'}))


def refuse(message, as_json):
    if as_json:
        json.dump({'error': message}, sys.stdout)
        print()
    print('check: %s' % printable(message, one_line=True), file=sys.stderr)
    return 2


def check(arguments, scratch):
    """scratch: a folder for what a submission's archive or online text unpacks to."""
    name = arguments.program
    if arguments.timeout is not None and not arguments.timeout > 0:
        raise Refusal(say('checkTimeoutAboveZero'))
    if arguments.memory < LEAST_MEMORY_MIB:
        raise Refusal(say('checkMemoryAtLeast', least=LEAST_MEMORY_MIB))
    if arguments.budget is not None and not arguments.budget > 0:
        raise Refusal(say('checkBudgetAboveZero'))
    if arguments.jobs is not None and arguments.jobs < 1:
        raise Refusal(say('checkJobsAboveZero'))
    if judgment.node() is None:
        raise Refusal(say('checkNoNode'))
    if name not in exercises.program_names():
        raise Refusal(say('checkUnknownProgram', name=name, programs=sorted(exercises.program_names())))
    selected = exercises.exercise_cases(name)
    if arguments.case:
        selected = [case for case in selected if case.name == arguments.case]
        if not selected:
            raise Refusal(say('checkNoSuchCase', program=name, case=arguments.case))
    if bool(arguments.worksheet) != bool(arguments.worksheet_out):
        raise Refusal(say('checkWorksheetPair'))
    for written in (arguments.worksheet_out, arguments.feedback_zip):
        if written and not os.path.isdir(os.path.dirname(os.path.abspath(written))):
            raise Refusal(say('checkFolderMissing', path=submission.shown(written)))
    arguments.sheet = worksheet.Worksheet(arguments.worksheet) if arguments.worksheet else None
    submissions = submission.find_all(arguments.submissions, scratch)
    to_moodle = arguments.worksheet or arguments.feedback_zip
    if to_moodle and not any(one.participant for one in submissions):
        raise Refusal(say('checkNoParticipant'))
    single = len(submissions) == 1 and not to_moodle
    if single and submissions[0].problem:
        raise Refusal(submissions[0].problem)
    for one in submissions:
        missing = build.missing_compiler(one.program) if one.kind == 'source' else None
        if missing:
            raise Refusal(say('checkCompilerMissing', compiler=missing, file=submission.shown(one.program)))
    if not arguments.no_jail:
        reason = jail.unavailable()
        if reason:
            raise Refusal(say('checkNoJail', reason=reason))
    settings = runner.Settings(jailed=not arguments.no_jail, memory_mib=arguments.memory,
                               timeout=arguments.timeout, exact=arguments.exact, budget=arguments.budget,
                               locale=words.current())
    compiler = build.Compiler(jailed=settings.jailed)
    names = batch.display_names(submissions)
    if single:
        checked = grade.check_submission(name, submissions[0], selected, settings, compiler)
        if arguments.csv:
            batch.write_gradebook(arguments.csv, [checked], names, selected)
        if arguments.reports:
            batch.write_reports(arguments.reports, [checked], names, settings.jailed)
        return show_one(name, checked, arguments.json, settings.jailed)
    return check_many(name, submissions, names, selected, settings, compiler, arguments)


def check_many(name, submissions, names, selected, settings, compiler, arguments):
    """Several submissions: each one's row of the table, of the gradebook
    and its report written as it ends; those the gradebook holds from an
    earlier run are kept, not checked again."""
    try:
        book = batch.Gradebook(arguments.csv, [case.name for case in selected]) if arguments.csv else None
    except batch.GradebookError as error:
        raise Refusal(str(error))
    kept = {index: book.kept(shown_name) for index, shown_name in enumerate(names)} if book else {}
    kept = {index: row for index, row in kept.items() if row is not None}
    if kept:
        print(say('checkKept', count=len(kept), total=len(names), file=submission.shown(arguments.csv)),
              file=sys.stderr)
    report_paths = None
    if arguments.reports:
        os.makedirs(arguments.reports, exist_ok=True)
        report_paths = batch.report_paths(arguments.reports, names)
    table = None
    if not arguments.json:
        if not settings.jailed:
            print(grade.no_jail_warning())
        for line in grade.limits_notes(settings.jailed):
            print(line)
        table = batch.Table(names, len(selected))
    rows = [None] * len(names)
    for index, row in kept.items():
        rows[index] = batch.row_of_gradebook(row, names[index])
        if table:
            table.add(index, rows[index])
    to_check = [index for index in range(len(names)) if index not in kept]
    progress = batch.show_progress if sys.stderr.isatty() else None
    finished = [0]

    def done(position, one):
        index = to_check[position]
        rows[index] = batch.Row.of(one, names[index])
        if book:
            book.add(one, names[index])
        if report_paths:
            batch.write_report(report_paths[index], one, settings.jailed)
        if progress:
            batch.clear_progress()  # rows are written where the progress line stands
        if table:
            table.add(index, rows[index])
        finished[0] += 1
        if progress:
            progress(finished[0], len(to_check))

    jobs = arguments.jobs or len(os.sched_getaffinity(0))
    try:
        checked = batch.check_all(name, [submissions[index] for index in to_check], selected, settings, compiler,
                                  jobs, done)
    finally:
        if book:
            book.close(names)
    try:
        if arguments.json:
            documents = [None] * len(names)
            for index, row in kept.items():
                documents[index] = {'name': submission.decoded(names[index]), 'kept': True,
                                    'verdict': rows[index].verdict,
                                    'passed': rows[index].passed, 'failed': rows[index].failed}
            for index, one in zip(to_check, checked):
                documents[index] = dict(as_document(name, one), name=submission.decoded(names[index]))
            json.dump({'program': name, 'jailed': settings.jailed, 'submissions': documents}, sys.stdout)
            print()
        else:
            table.finish()
    except BrokenPipeError:  # the reader stopped early (./check ... | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    if arguments.worksheet or arguments.feedback_zip:
        for line in feedback.hand_back(name, len(selected), submissions, rows, dict(zip(to_check, checked)),
                                       settings.jailed, arguments.sheet, arguments.worksheet_out,
                                       arguments.feedback_zip, report_paths):
            print('check: ' + printable(line, one_line=True), file=sys.stderr)
    return batch.status(rows)


def show_one(name, checked, as_json, jailed):
    """One submission's report, and the status: 0 all passed, 1 some
    failed, 2 nothing could be checked."""
    try:
        if checked.verdict == grade.COMPILE_ERROR:
            if not jailed:
                print(grade.no_jail_warning(), file=sys.stderr)
            for line in checked.compiler_lines:
                print(line, file=sys.stderr)
            raise Refusal(submission.as_shown(checked.problem, checked.submission))
        if checked.verdict == grade.NO_SOURCE:
            raise Refusal(checked.problem)
        if as_json:
            json.dump(as_document(name, checked), sys.stdout)
            print()
        else:
            print(submission.as_shown('\n'.join(grade.report_lines(checked, jailed)), checked.submission))
    except BrokenPipeError:  # the reader stopped early (./check ... | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0 if checked.failed == 0 else 1


def as_document(name, checked):
    def text(value):
        return value.decode('latin-1') if isinstance(value, bytes) else value

    def listed(value):
        return [listed(item) for item in value] if isinstance(value, list) else text(value)
    shown_file = submission.as_shown(checked.submission.program or checked.submission.path, checked.submission)
    document = {'program': name, 'file': submission.decoded(shown_file),
                'verdict': checked.verdict, 'build': checked.how,
                'cases': [{key: listed(value) for key, value in result.items()} for result in checked.results],
                'notes': checked.notes, 'passed': checked.passed, 'failed': checked.failed,
                'not_run': checked.not_run}
    if checked.problem:
        document['problem'] = checked.problem
        document['compiler'] = checked.compiler_text
    return document
