#!/usr/bin/env python3
"""./check --export-classroom as GitHub would run it (classroom_workflow.py
reads each workflow and runs its steps as the io-grader does): every
workflow has GitHub Classroom's shape and holds each exercise case or names
why not; a plain C solution of each exercise passes every step and each
typical mistake fails one; the input reaches the program and the output the
comparison byte for byte, whatever the grader's trimming takes; classlist's
clear passes where it comes, as its escape sequence or as nothing.

One class per group; run one with: test_classroom.py ClassroomSolutionsPassAndMistakesFail."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'check')
sys.path.insert(0, os.path.join(ROOT, 'tools'))
sys.path.insert(0, HERE)

from checker import classroom, exercises  # noqa: E402
from suite.cases import Case  # noqa: E402
import classroom_workflow  # noqa: E402

PROGRAMS = sorted(exercises.program_names())
JOBS = min(8, len(os.sched_getaffinity(0)))
# Through a pipe, with the input all there at once, its output is the
# right one: only a terminal shows the read before its prompt.
PASSES_ON_A_PIPE = {'timesplit_reads_before_its_prompt.c'}


def export(folder):
    result = subprocess.run([CHECK, '--export-classroom', folder], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(result.stdout + result.stderr)
    return result.stdout


def workflow_of(folder, name):
    with open(os.path.join(folder, name, classroom.WORKFLOW), encoding='utf-8') as file:
        return file.read()


def left_out_in(text):
    """The case names the workflow's comments leave out, with each reason."""
    comments = re.sub(r'\n#   ', ' ', text)
    return {name: reason for names, reason in re.findall(r'^# left out ([^:]+): (.*)$', comments, re.M)
            for name in names.split(', ')}


def run_steps(steps, source, stop_at_failure=False):
    """[(step id, passed, what went wrong)] of the steps, with source as main.c."""
    results = []
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(source, os.path.join(folder, classroom.SOURCE))
        for identifier, inputs in steps:
            passed, problem = classroom_workflow.run_step(inputs, folder)
            results.append((identifier, passed, problem))
            if stop_at_failure and not passed:
                break
    return results


def c_string(data):
    return '"%s"' % ''.join('\\%03o' % byte for byte in data)


def writer(folder, stdin, stdout):
    """A main.c that writes stdout if it was given exactly stdin, else fails."""
    path = os.path.join(folder, 'writer_%d.c' % len(os.listdir(folder)))
    with open(path, 'w') as file:
        file.write('#include <stdio.h>\n#include <string.h>\n'
                   'static const char expected[] = %s;\nstatic const char output[] = %s;\n'
                   'static char given[1 << 20];\n'
                   'int main(void)\n{\n'
                   '    size_t length = fread(given, 1, sizeof given, stdin);\n'
                   '    if (length != sizeof expected - 1 || memcmp(given, expected, length) != 0) {\n'
                   '        fputs("another input\\n", stderr);\n        return 3;\n    }\n'
                   '    fwrite(output, 1, sizeof output - 1, stdout);\n    return 0;\n}\n'
                   % (c_string(stdin), c_string(stdout)))
    return path


class Export:
    """The export of every program, made once for the class's tests."""

    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.folder = cls.temporary.name
        cls.summary = export(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()

    def steps(self, name):
        return classroom_workflow.Workflow(workflow_of(self.folder, name)).steps


class ClassroomWorkflowsHaveClassroomsShape(Export, unittest.TestCase):
    def test_every_workflow_has_classrooms_shape_and_each_case_or_its_reason(self):
        try:
            import yaml
        except ImportError:
            yaml = None
        self.assertEqual(sorted(os.listdir(self.folder)), PROGRAMS)
        for name in PROGRAMS:
            with self.subTest(program=name):
                text = workflow_of(self.folder, name)
                steps = classroom_workflow.Workflow(text).steps
                if yaml:  # a YAML library reads the same document
                    self.assertEqual(yaml.safe_load(text), classroom_workflow.parse(text))
                exercise = exercises.exercise_cases(name)
                exported = [inputs['test-name'] for _, inputs in steps]
                self.assertEqual(sorted(exported + list(left_out_in(text))), sorted(c.name for c in exercise))
                by_name = {c.name: c for c in exercise}
                for _, inputs in steps:
                    case = by_name[inputs['test-name']]
                    self.assertEqual(inputs['input'] if 'input' in inputs else '', case.stdin.decode().strip())
                    self.assertEqual(inputs['setup-command'], classroom.SETUP)
                    self.assertEqual(inputs['max-score'], '1')
                    self.assertGreaterEqual(float(inputs['timeout']) * 60, 10)
                with open(os.path.join(self.folder, name, 'README.md'), encoding='utf-8') as file:
                    readme = file.read()
                self.assertIn('    ' + classroom.SETUP + '\n', readme)
                self.assertIn('**Actions**', readme)
        # The inputs with a NUL byte, which no environment variable carries.
        self.assertIn(': 125 cases, 3 left out', self.summary)
        self.assertEqual(left_out_in(workflow_of(self.folder, 'powertable')),
                         {'input_is_never_read': 'its input holds the byte NUL, which an environment variable '
                                                 'cannot carry'})

    def test_a_program_or_file_with_the_export_is_refused_in_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run([CHECK, '--export-classroom', folder, 'toppick'], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (2, '', 'check: --export-classroom takes no program or file\n'))
            self.assertEqual(os.listdir(folder), [])

    def test_the_reader_refuses_what_the_export_does_not_write(self):
        good = workflow_of(self.folder, 'toppick')
        for text, message in [
            (good.replace('name: "Autograding Tests"', 'name: "Tests"'), 'not named "Autograding Tests"'),
            (good.replace('runners: "sample,', 'runners: "'), 'runners'),
            (good.replace('SAMPLE_RESULTS', 'OTHER_RESULTS'), "the reporter's env"),
            (good.replace('"sample"', "'sample'", 1), 'a scalar the export does not write'),
            (good.replace('          max-score: "1"', '          max-score: "1" # one', 1), 'the export does not'),
        ]:
            with self.subTest(message=message):
                with self.assertRaisesRegex(classroom_workflow.Malformed, message):
                    classroom_workflow.Workflow(text)
        for pattern in ['^a.b$', '^a[bc]$', '^a*$', '^(a)$', 'a$', '^a\\$', '^a\\d$']:
            with self.subTest(pattern=pattern):
                with self.assertRaises(classroom_workflow.Malformed):
                    classroom_workflow.python_regex(pattern)


class ClassroomSolutionsPassAndMistakesFail(Export, unittest.TestCase):
    def test_each_plain_c_solution_passes_every_step_and_the_skeleton_compiles_and_fails(self):
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            runs = {name: pool.submit(run_steps, self.steps(name), os.path.join(HERE, 'solutions', name + '.c'))
                    for name in PROGRAMS}
            skeletons = {name: pool.submit(run_steps, self.steps(name)[:1],
                                           os.path.join(self.folder, name, classroom.SOURCE)) for name in PROGRAMS}
        for name in PROGRAMS:
            with self.subTest(program=name):
                failed = [(identifier, problem) for identifier, passed, problem in runs[name].result() if not passed]
                self.assertEqual(failed, [])
                [(_, passed, problem)] = skeletons[name].result()
                self.assertEqual((passed, problem), (False, "got '<saida></saida>'"))

    def test_each_mistake_fails_a_step_but_a_read_before_its_prompt(self):
        mistakes = sorted(os.listdir(os.path.join(HERE, 'mistakes')))
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            runs = {fixture: pool.submit(run_steps, self.steps(fixture.split('_')[0]),
                                         os.path.join(HERE, 'mistakes', fixture), stop_at_failure=True)
                    for fixture in mistakes}
        for fixture in mistakes:
            with self.subTest(fixture=fixture):
                failed = [identifier for identifier, passed, _ in runs[fixture].result() if not passed]
                self.assertEqual(bool(failed), fixture not in PASSES_ON_A_PIPE, runs[fixture].result())
        no_final_line_break = dict((i, p) for i, _, p in runs['commonmeasure_no_final_line_break.c'].result())
        self.assertEqual(no_final_line_break['sample'],
                         "got '<saida>Informe dois numeros inteiros:\\nResultado: 6</saida>'")


class ClassroomStepsKeepEveryByteTheGraderTrims(unittest.TestCase):
    def test_input_reaches_the_program_and_output_the_comparison_byte_for_byte(self):
        def case(name, stdin, stdout, *others):
            return Case(name=name, stdin=stdin, stdout=stdout, or_stdout=list(others))
        # case, outputs that pass, outputs that fail
        table = [
            (case('final_line_break', b'3 8\n', b'Maior: 8\n'), [], [b'Maior: 8', b'Maior: 8\n\n', b' Maior: 8\n']),
            (case('one_more_line_break_where_none', b'3 8\n', b'Maior: 8'), [b'Maior: 8\n'],
             [b'Maior: 8\n\n', b'Maior: 8 ', b'\nMaior: 8']),
            (case('blanks_around_the_input', b'  \t1\n\n \n', b'  x \n\n'), [], [b'x \n\n', b'  x \n', b'  x\n\n']),
            (case('blanks_alone', b'\n \n', b'\n'), [], [b'', b'\n\n']),
            (case('no_input', b'', b'x\n'), [], [b'x']),
            (case('quotes_and_shell', b"$(touch injected) `touch injected` '\"\\\n", b"'$(x)' \"%s\" \\n\n"),
             [], [b"'$(x)' \"%s\" \\\n"]),
            (case('regex_punctuation', b'1\n', b'a.b*c+?^$[](){}|\\/-\t'), [b'a.b*c+?^$[](){}|\\/-\t\n'],
             [b'aXb*c+?^$[](){}|\\/-\t', b'a.b*c+?^$[](){}|\\/-']),
            (case('control_characters', b'\x1b[2J\r\n', b'\x1b[H\r\x7f\n'), [], [b'[H\r\x7f\n', b'\x1b[H\n']),
            (case('two_outputs', b'0.125\n', b'0.13\n', b'0.12\n'), [b'0.12\n'], [b'0.14\n', b'0.13']),
        ]
        text, left_out = classroom.workflow('toppick', [given for given, _, _ in table], clears=False)
        self.assertEqual(left_out, {})
        steps = dict(classroom_workflow.Workflow(text).steps)
        with tempfile.TemporaryDirectory() as folder:
            for given, right, wrong in table:
                with self.subTest(case=given.name):
                    for output, should_pass in [(given.stdout, True)] + [(o, True) for o in right + given.or_stdout] \
                            + [(o, False) for o in wrong]:
                        [(_, passed, problem)] = run_steps([(given.name, steps[given.name])],
                                                           writer(folder, given.stdin, output))
                        self.assertEqual(passed, should_pass, (output, problem))
                    # The program was given its input exactly, never as a command.
                    [(_, passed, _)] = run_steps([(given.name, steps[given.name])],
                                                 writer(folder, given.stdin + b'x', given.stdout))
                    self.assertFalse(passed)
            self.assertFalse(os.path.exists(os.path.join(folder, 'injected')))

    def test_what_the_grader_cannot_hold_is_left_out_with_its_reason(self):
        table = [
            (Case(name='failed_read', stdin=b'x\n', stdout=b'', status=1), 'the exit status 1'),
            (Case(name='nul', stdin=b'1\0\n', stdout=b'x\n'), 'its input holds the byte NUL'),
            (Case(name='accent', stdin=b'1\n', stdout=b'n\xe3o\n'), 'its output holds the byte 0xe3'),
            (Case(name='expression', stdin=b'${{ github.token }}\n', stdout=b'x\n'), 'holds "${{"'),
            (Case(name='long_input', stdin=b'1 ' * (classroom.VALUE_LIMIT // 2 + 1), stdout=b'x\n'),
             'its input comes to %d bytes' % (classroom.VALUE_LIMIT + 1)),
            (Case(name='long_output', stdout=b'.' * classroom.VALUE_LIMIT), 'its expected output comes to'),
            (Case(name='kept', stdin=b'1\n', stdout=b'x\n'), None),
        ]
        text, left_out = classroom.workflow('toppick', [given for given, _ in table], clears=False)
        self.assertEqual(left_out_in(text), left_out)
        for given, reason in table:
            with self.subTest(case=given.name):
                if reason:
                    self.assertIn(reason, left_out.get(given.name, ''))
                else:
                    self.assertNotIn(given.name, left_out)
        self.assertEqual([inputs['test-name'] for _, inputs in classroom_workflow.Workflow(text).steps], ['kept'])

    def test_classlist_passes_with_its_clear_where_it_comes_or_without_it(self):
        [sample] = [c for c in exercises.exercise_cases('classlist') if c.name == 'sample']
        text, _ = classroom.workflow('classlist', [sample])
        steps = classroom_workflow.Workflow(text).steps
        output = sample.stdout
        at = output.find(b'             ALUNOS')
        right = [output, output[:at] + b'\x1b[H\x1b[2J' + output[at:],
                 output[:at] + b'\x1b[H\x1b[2J\x1b[3J' + output[at:]]
        wrong = [b'\x1b[H\x1b[2J' + output, output[:at] + b'\n' + output[at:], output[:at] + b'\x1b[2J' + output[at:],
                 output + b'\n', output.replace(b'8.50', b'8x50')]
        with tempfile.TemporaryDirectory() as folder:
            for shown, should_pass in [(o, True) for o in right] + [(o, False) for o in wrong]:
                with self.subTest(output=shown[at - 8:at + 16]):
                    [(_, passed, problem)] = run_steps(steps, writer(folder, sample.stdin, shown))
                    self.assertEqual(passed, should_pass, problem)


if __name__ == '__main__':
    unittest.main()
