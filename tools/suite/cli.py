#!/usr/bin/env python3
"""The suite's facts for programs in other languages (the browser tests, CMake):

  cli.py cases FILE
      the file's cases as a JSON list, byte strings as Latin-1 text
  cli.py judge --cases FILE --build BUILD [--crlf] [--time-scale N]
      reads a JSON list of runs from standard input and writes, in the same
      order, the suite's judgment of each: {"case", "dialogue", "problems"}
  cli.py dialogue-programs FOLDER
      the programs under FOLDER whose cases.txt has dialogue cases, one a line
  cli.py programs [--json]
      the programs, in the order of the course, one a line; with --json, a
      JSON list of the entries of programs.json, each {"name", "group",
      "grupo", "title", "does", "technique", "tecnica", "resumo"} (the
      Portuguese beside the English), every name one that
      programs.py's rule allows (the list's reader refuses the others)
  cli.py exercise NAME
      the program's exercise cases as ./check runs them (those marked
      exercise that run natively), its exercise.json for the page: a JSON
      list, each case {"name", "stdin", "stdout", "or_stdout", "steps",
      "timeout", "time_limit", "comment"}, the texts as those of cli.py cases
      (Latin-1 text of the bytes; "or_stdout" a list of other outputs;
      "steps" a list of ["expect" or "send", text]; "comment" the comment
      above the case, or null), "time_limit" the seconds ./check gives a
      student's run of it (tools/checker/exercises.py)
  cli.py readme-table [--write]
      whether README.md's table of programs is the one programs.json gives;
      with --write, makes it so
  cli.py handout FOLDER --leia-me TEMPLATE [--value NAME=TEXT]... [--crlf]
      a hand-out package's texts: each program's notes as plain text, in
      Portuguese (FOLDER/<name>.txt) and in English (FOLDER/<name>.en.txt),
      the sources a student reads (FOLDER/fontes/) and
      FOLDER/LEIA-ME.txt from TEMPLATE (@NAME@ replaced, @PROGRAM_INDEX@ by
      the list of programs); writes the files read, one a line

A malformed cases file, or a request that names no case of it, is one line
on standard error and status 2.
"""

import argparse
import dataclasses
import json
import os
import sys

if __package__ in (None, ''):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from suite import Refusal, cases, handout, programs, verdict  # noqa: E402

# The keys of a run given to judge; "seconds" may come too, and a run that
# took longer than the case's timeout (times --time-scale) fails.
RUN_KEYS = ('case', 'dialogue', 'stdout', 'stderr', 'status', 'failure', 'max_rss_kib')


def list_cases(arguments):
    json.dump([cases.to_json(case) for case in cases.read_file(arguments.file)], sys.stdout)
    print()


def judge(arguments):
    by_name = {case.name: case for case in cases.read_file(arguments.cases)}
    try:
        runs = json.load(sys.stdin)
    except ValueError as error:
        raise Refusal('standard input is not JSON: %s' % error)
    if not isinstance(runs, list):
        raise Refusal('standard input is not a JSON list of runs')
    results = []
    for number, run in enumerate(runs, 1):
        missing = [key for key in RUN_KEYS if not isinstance(run, dict) or key not in run]
        if missing:
            raise Refusal('run %d lacks %s' % (number, ', '.join(missing)))
        case = by_name.get(run['case'])
        if case is None:
            raise Refusal('run %d: %s has no case named "%s"' % (number, arguments.cases, run['case']))
        if not case.runs_in(arguments.build):
            raise Refusal('run %d: case %s is not run in the %s build' % (number, case.name, arguments.build))
        if run['dialogue'] and not case.steps:
            raise Refusal('run %d: case %s has no dialogue' % (number, case.name))
        outcome = verdict.Outcome(stdout=_bytes(run['stdout']), stderr=_bytes(run['stderr']),
                                  status=run['status'], failure=run['failure'], max_rss_kib=run['max_rss_kib'],
                                  seconds=run.get('seconds'))
        problems = verdict.judge_suite(case, outcome, crlf=arguments.crlf,
                                       time_limit=case.timeout * arguments.time_scale)
        results.append({'case': case.name, 'dialogue': bool(run['dialogue']), 'problems': problems})
    json.dump(results, sys.stdout)
    print()


def _bytes(text):
    try:
        return (text or '').encode('latin-1')
    except UnicodeEncodeError:
        raise Refusal('a text holds a character beyond Latin-1, which no byte is')


def dialogue_programs(arguments):
    for name in programs.names():
        path = os.path.join(arguments.folder, name, 'cases.txt')
        if os.path.exists(path) and any(case.steps for case in cases.read_file(path)):
            print(name)


def list_programs(arguments):
    listed = programs.load()
    if arguments.json:
        json.dump([dataclasses.asdict(program) for program in listed], sys.stdout, ensure_ascii=False)
        print()
        return
    for program in listed:
        print(program.name)


# The fields of a case the page's check reads; time_limit is ./check's.
EXERCISE_FIELDS = ('name', 'stdin', 'stdout', 'or_stdout', 'steps', 'timeout', 'time_limit', 'comment')


def exercise(arguments):
    from checker import exercises
    if arguments.name not in programs.names():
        raise Refusal('no program named "%s" in %s' % (arguments.name, programs.LIST))
    exported = []
    for case in exercises.exercise_cases(arguments.name):
        fields = dict(cases.to_json(case), time_limit=exercises.time_limit(arguments.name, case))
        exported.append({key: fields[key] for key in EXERCISE_FIELDS})
    json.dump(exported, sys.stdout)
    print()


def readme_table(arguments):
    problem = programs.write_readme_table() if arguments.write else programs.readme_table_problem()
    if problem:
        print(problem, file=sys.stderr)
        return 1
    return 0


def handout_texts(arguments):
    line_end = '\r\n' if arguments.crlf else '\n'
    values = dict(value.split('=', 1) for value in arguments.value)
    for path in handout.write(arguments.folder, line_end, arguments.leia_me, values):
        print(path)


def main(argv=None):
    parser = argparse.ArgumentParser(prog='cli.py', description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest='command', required=True)
    command = commands.add_parser('cases', help="a file's cases as JSON")
    command.add_argument('file')
    command.set_defaults(run=list_cases)
    command = commands.add_parser('judge', help='the judgment of runs given as JSON on standard input')
    command.add_argument('--cases', required=True)
    command.add_argument('--build', required=True, choices=cases.BUILDS)
    command.add_argument('--crlf', action='store_true', help='the program writes CRLF line ends')
    command.add_argument('--time-scale', type=float, default=1, help="multiplies every case's timeout")
    command.set_defaults(run=judge)
    command = commands.add_parser('dialogue-programs', help='the programs that have dialogue cases')
    command.add_argument('folder')
    command.set_defaults(run=dialogue_programs)
    command = commands.add_parser('programs', help='the programs, in the order of the course')
    command.add_argument('--json', action='store_true', help="each program's entry of the list")
    command.set_defaults(run=list_programs)
    command = commands.add_parser('exercise', help="a program's exercise cases and their time limits, as JSON")
    command.add_argument('name')
    command.set_defaults(run=exercise)
    command = commands.add_parser('readme-table', help="checks (or writes) README.md's table of programs")
    command.add_argument('--write', action='store_true')
    command.set_defaults(run=readme_table)
    command = commands.add_parser('handout', help="a hand-out package's texts and sources")
    command.add_argument('folder')
    command.add_argument('--leia-me', required=True, metavar='TEMPLATE', help="LEIA-ME.txt's template")
    command.add_argument('--value', action='append', default=[], metavar='NAME=TEXT', help="a template's @NAME@")
    command.add_argument('--crlf', action='store_true', help='Windows line ends')
    command.set_defaults(run=handout_texts)
    arguments = parser.parse_args(argv)
    try:
        return arguments.run(arguments) or 0
    except (cases.CaseFormatError, programs.ProgramListError, Refusal) as error:
        print(error, file=sys.stderr)
        return 2
    except BrokenPipeError:  # the reader stopped early (cli.py ... | head): no error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except OSError as error:
        print('%s: %s' % (error.filename, error.strerror), file=sys.stderr)
        return 2


if __name__ == '__main__':
    sys.exit(main())
