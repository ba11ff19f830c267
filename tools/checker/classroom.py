"""The exercise cases as GitHub Classroom assignments: for each program a
template repository, DIR/<program>/, with the file the student writes
(main.c), a README.md for students and the workflow that grades each push
on GitHub's runners (.github/workflows/classroom.yml).

The workflow has one step of GitHub's io-grader per exercise case, then
GitHub's reporter, which sends the points to Classroom. What the io-grader
does, and so what the writer keeps to:
- each input of a step reaches it trimmed of white space at both ends, the
  case's input and its expected output included; the command runs in
  /bin/sh with that input on standard input, and its standard output is
  trimmed too before it is compared: the exact text, or a JavaScript
  regular expression tested against it;
- a command that ends with a status other than 0, that outlasts the timeout
  (in minutes, for the compile and the run each) or writes more than 1 MiB
  fails the case;
- GitHub hands the action its inputs in environment variables, which Linux
  holds to 128 KiB each and which cannot carry a NUL byte; and it reads
  "${{" in them as the start of an expression.
So the command gives the program its input whole, the blanks the trimming
takes from its ends written back around it, and writes a mark before and
after the program's output, so that what the program writes at its ends
(the final line break, one too many, a blank line first) is compared too.
Where an output ends without a line break, one more is let pass, as
./check does unless --exact. classlist clears the console: its outputs are
regular expressions that take, where the clear comes, its escape sequence
(a student's system("clear") where a terminal is named) or nothing (the
console layer's clear, or system("cls"), whose complaint goes to standard
error, on a pipe). A case the grader cannot hold exactly is left out, named
with its reason in a comment at the top of the workflow.

The regular expressions use only what means the same to JavaScript's
RegExp (no flags) and to Python's re: literal characters, a backslash
before punctuation, \\n, \\t, \\xHH, (?:...), ? and |, ^ at the start and $
at the very end (which re spells \\Z).
"""

import math
import os
import re
import textwrap

from suite import programs

from . import build, exercises, vpl
from .words import say

WORKFLOW = os.path.join('.github', 'workflows', 'classroom.yml')
# The reporter gives Classroom the points only from a workflow of this name
# with this one job.
WORKFLOW_NAME = 'Autograding Tests'
JOB = 'run-autograding-tests'
IO_GRADER = 'classroom-resources/autograding-io-grader@v1'
REPORTER = 'classroom-resources/autograding-grading-reporter@v1'
SOURCE = 'main.c'
SETUP = ' '.join(['gcc', *build.WARNINGS, SOURCE, '-o', build.OUTPUT, *build.LIBRARIES['gcc']])
START, END = '<saida>', '</saida>'
POINTS = 1
# The timeout holds the compile too, and a runner is slower than a desk.
SHORTEST_SECONDS = 10
# What trimming takes: JavaScript's white space among the bytes a case may hold.
BLANKS = b' \t\n\r\v\f'
PRINTF_ESCAPES = {ord('\n'): '\\n', ord('\t'): '\\t', ord('\r'): '\\r', ord('\v'): '\\v', ord('\f'): '\\f'}
# Bytes of an environment variable's "NAME=value" (MAX_ARG_STRLEN), less room for the name.
VALUE_LIMIT = 128 * 1024 - 64
REGEX_PUNCTUATION = '\\^$.*+?()[]{}|/'
# The console clear as the program writes it on a pipe: ESC [H ESC [2J,
# and ESC [3J after them from a clear command; or nothing.
CLEAR = r'(?:\x1b\[H\x1b\[2J(?:\x1b\[3J)?)?'
# The workflow is ASCII and for the instructor, as VPL's file: its comments
# are English whatever language ./check speaks; the students' README and
# main.c are Portuguese.
EXPORTED = 'en'
STUDENTS = 'pt-BR'
YAML_ESCAPES = {ord('\\'): '\\\\', ord('"'): '\\"', ord('\n'): '\\n', ord('\t'): '\\t', ord('\r'): '\\r'}


def export_all(folder):
    written = exported = left_out = 0
    for program in programs.load():
        counts = write_repository(os.path.join(folder, program.name), program, exercises.exercise_cases(program.name))
        written += 1
        exported += counts[0]
        left_out += counts[1]
    return say('checkClassroomWritten', repositories=written, folder=folder, cases=exported, left=left_out,
               workflow=WORKFLOW)


def write_repository(folder, program, exercise_cases, clears=None):
    """Writes the template repository; returns (cases written, cases left out)."""
    text, left_out = workflow(program.name, exercise_cases, clears)
    files = {SOURCE: skeleton(program), 'README.md': readme(program, exercise_cases, left_out), WORKFLOW: text}
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8', newline='\n') as file:
            file.write(content)
    return len(exercise_cases) - len(left_out), len(left_out)


def workflow(name, exercise_cases, clears=None):
    """The workflow's text, and {case name: why it is left out}. clears:
    whether the program clears the console (default: whether its sample
    case says so)."""
    if clears is None:
        clears = vpl.clears_console(name)
    after_clear = vpl.clear_line(exercise_cases) if clears else None
    steps, left_out = [], {}
    for case in exercise_cases:
        reason = why_not(case, clears, after_clear)
        if not reason:
            step = Step(name, case, after_clear)
            reason = too_long(step)
        if reason:
            left_out[case.name] = reason
        else:
            steps.append(step)
    identifiers = step_ids([step.case.name for step in steps])
    lines = [say('classroomHeading', EXPORTED, name=name)]
    lines += vpl.wrapped(say('classroomSteps', EXPORTED, source=SOURCE, start=START, end=END))
    if any(step.case.steps for step in steps):
        lines += vpl.wrapped(say('classroomDialogue', EXPORTED))
    if any(not output.endswith(b'\n') for step in steps for output in step.case.accepted_outputs):
        lines += vpl.wrapped(say('classroomFinalLineBreak', EXPORTED))
    if clears:
        lines += vpl.wrapped(say('classroomClears', EXPORTED))
    for reason in sorted(set(left_out.values())):
        names = [case_name for case_name, its_reason in left_out.items() if its_reason == reason]
        lines += vpl.wrapped(say('vplLeftOut', EXPORTED, cases=names, reason=reason))
    lines += ['name: ' + quoted(WORKFLOW_NAME),
              '"on": [push, workflow_dispatch]',
              'permissions:',
              '  checks: write',
              '  actions: read',
              '  contents: read',
              'jobs:',
              '  %s:' % JOB,
              '    runs-on: ubuntu-latest',
              '    if: ' + quoted("github.actor != 'github-classroom[bot]'"),
              '    steps:',
              '      - name: ' + quoted('Checkout code'),
              '        uses: actions/checkout@v4']
    for step, identifier in zip(steps, identifiers):
        if step.case.comment:
            lines += ['      # ' + re.sub(r'[^\x20-\x7e]', '?', line) for line in step.case.comment.split('\n')]
        lines += ['      - name: ' + quoted(step.case.name),
                  '        id: ' + quoted(identifier),
                  '        uses: ' + IO_GRADER,
                  '        with:']
        lines += ['          %s: %s' % (key, quoted(value)) for key, value in step.inputs()]
    lines += ['      - name: ' + quoted('Autograding Reporter'),
              '        uses: ' + REPORTER,
              '        env:']
    lines += ['          %s_RESULTS: %s' % (identifier.upper(), quoted('${{steps.%s.outputs.result}}' % identifier))
              for identifier in identifiers]
    lines += ['        with:',
              '          runners: ' + quoted(','.join(identifiers))]
    return '\n'.join(lines) + '\n', left_out


class Step:
    """One case as the io-grader's inputs; after_clear: the line the
    program writes right after it clears the console, if it does."""

    def __init__(self, name, case, after_clear=None):
        self.case = case
        stdin = case.stdin
        self.input = stdin.strip(BLANKS)
        lead = stdin[:len(stdin) - len(stdin.lstrip(BLANKS))] if self.input else stdin
        trail = stdin[len(lead) + len(self.input):]
        program = './' + build.OUTPUT
        if lead or trail:
            given = (['printf ' + printf_format(lead)] if lead else []) + ['cat'] + (
                ['printf ' + printf_format(trail)] if trail else [])
            program = '{ %s; } | %s' % ('; '.join(given), program)
        self.command = "printf '%s' && %s && printf '%s'" % (START, program, END)
        outputs = case.accepted_outputs
        if after_clear is None and len(outputs) == 1 and outputs[0].endswith(b'\n'):
            self.method, self.expected = 'exact', START + outputs[0].decode('ascii') + END
        else:
            self.method = 'regex'
            self.expected = '^%s(?:%s)%s$' % (regex_literal(START.encode()), '|'.join(
                regex(output, after_clear) for output in outputs), regex_literal(END.encode()))
        seconds = max(exercises.time_limit(name, case), SHORTEST_SECONDS)
        self.minutes = math.ceil(seconds * 100 / 60) / 100

    def inputs(self):
        """The step's inputs, in the order of the io-grader's own list."""
        values = [('test-name', self.case.name), ('setup-command', SETUP), ('command', self.command)]
        if self.input:
            values.append(('input', self.input.decode('ascii')))
        return values + [('expected-output', self.expected), ('comparison-method', self.method),
                         ('timeout', '%g' % self.minutes), ('max-score', str(POINTS))]


def why_not(case, clears=False, after_clear=None):
    """Why the io-grader cannot hold the case exactly, or None; too_long
    tells the rest, once the step is written."""
    if case.status != 0:
        return say('classroomStatus', EXPORTED, status=case.status)
    for what, data in [('vplInput', case.stdin)] + [('vplOutput', output) for output in case.accepted_outputs]:
        if b'\0' in data:
            return say('classroomNul', EXPORTED, what=say(what, EXPORTED))
        odd = next((byte for byte in data if byte > 0x7f), None)
        if odd is not None:
            return say('classroomNonAscii', EXPORTED, what=say(what, EXPORTED), byte='0x%02x' % odd)
        if b'${{' in data:
            return say('classroomExpression', EXPORTED, what=say(what, EXPORTED))
    if clears:
        return vpl.clear_unknown(case, after_clear)
    return None


def too_long(step):
    for what, value in (('vplInput', step.input), ('classroomExpectedOutput', step.expected.encode())):
        if len(value) > VALUE_LIMIT:
            return say('classroomTooLong', EXPORTED, what=say(what, EXPORTED), bytes=len(value))
    return None


def regex(output, after_clear=None):
    """The output as a regular expression, the clear where after_clear
    begins; one line break more at its end passes where it has none."""
    end = '' if output.endswith(b'\n') else '(?:\\n)?'
    if after_clear is None:
        return regex_literal(output) + end
    at = output.find(after_clear)
    return regex_literal(output[:at]) + CLEAR + regex_literal(output[at:]) + end


def regex_literal(data):
    """The bytes (ASCII) as a regular expression that matches them alone."""
    text = []
    for byte in data:
        character = chr(byte)
        if character == '\n':
            text.append('\\n')
        elif character == '\t':
            text.append('\\t')
        elif byte < 0x20 or byte == 0x7f:
            text.append('\\x%02x' % byte)
        elif character in REGEX_PUNCTUATION:
            text.append('\\' + character)
        else:
            text.append(character)
    return ''.join(text)


def printf_format(blanks):
    """White space as a format of printf, in single quotes: nothing in it
    is a conversion or a quote."""
    return "'%s'" % ''.join(PRINTF_ESCAPES.get(byte, chr(byte)) for byte in blanks)


def quoted(text):
    """A YAML double-quoted scalar on one line: every character but
    printable ASCII as an escape, so that nothing is folded or trimmed."""
    def one(character):
        code = ord(character)
        if code in YAML_ESCAPES:
            return YAML_ESCAPES[code]
        if 0x20 <= code < 0x7f:
            return character
        return '\\x%02x' % code if code < 0x100 else '\\u%04x' % code
    return '"%s"' % ''.join(one(character) for character in text)


def step_ids(names):
    """An id per case for its step: letters, digits and _, starting with a
    letter, each once (the reporter finds a step's result by its id)."""
    identifiers = []
    for name in names:
        identifier = re.sub(r'[^A-Za-z0-9_]', '_', name)
        if not identifier[:1].isalpha():
            identifier = 'case_' + identifier
        taken, number = identifier, 2
        while taken.upper() in (other.upper() for other in identifiers):
            taken, number = '%s_%d' % (identifier, number), number + 1
        identifiers.append(taken)
    return identifiers


def skeleton(program):
    """main.c as the student finds it: it compiles, and asks for the program."""
    comment = textwrap.wrap(say('classroomSkeleton', STUDENTS, summary=program.resumo), 70)
    return ('#include <stdio.h>\n#include <stdlib.h>\n\nint main(void)\n{\n'
            + ''.join('    %s %s\n' % ('/*' if index == 0 else ' *', line) for index, line in enumerate(comment))
            + '     */\n    return 0;\n}\n')


def readme(program, exercise_cases, left_out):
    """The students' README.md, in Portuguese."""
    sample = next((case for case in exercise_cases if case.name == 'sample'), None)

    def said(entry, **parameters):
        return say(entry, STUDENTS, **parameters)
    lines = ['# %s' % program.name, '', said('classroomExercise', source=SOURCE, summary=program.resumo), '']
    if sample:
        lines += [said('classroomSampleHeading'), '']
        if sample.steps:
            lines += [said('classroomTypedAfterPrompt'), '']
            lines += fenced(b''.join(step.text for step in sample.steps))
        else:
            if sample.stdin:
                lines += [said('classroomInput'), ''] + fenced(sample.stdin) + ['', said('classroomOutput'), '']
            lines += fenced(sample.stdout)
        lines.append('')
    lines += [
        said('classroomGradingHeading'), '',
        said('classroomCompiles', source=SOURCE), '',
        '    ' + SETUP, '',
        said('classroomRuns', points=POINTS)]
    if vpl.clears_console(program.name):
        lines += ['', said('classroomClearNotCounted')]
    if left_out:
        lines += ['', said('classroomSomeLeftOut', workflow=WORKFLOW)]
    lines += [
        '', said('classroomHandInHeading'), '',
        said('classroomHandInWrite', source=SOURCE),
        said('classroomHandInCommit'), '',
        '       git add %s' % SOURCE,
        '       git commit -m "%s"' % said('classroomCommitMessage'),
        '       git push', '',
        said('classroomResubmit'), '',
        said('classroomResultHeading'), '',
        said('classroomResult', workflow=WORKFLOW_NAME, start=START, end=END, source=SOURCE), '',
        said('classroomBuildHeading'), '',
        '    ' + SETUP,
        '    ./' + build.OUTPUT, '',
        said('classroomTypeAnswers', program=build.OUTPUT)]
    return '\n'.join(lines) + '\n'


def fenced(data):
    text = data.decode('ascii')
    fence = '```'
    while fence in text:
        fence += '`'
    return [fence + 'text'] + text.rstrip('\n').split('\n') + [fence]
