#!/usr/bin/env python3
"""./check as an instructor runs it: the suite's own programs and a plain C
solution of every exercise pass their exercise cases; each typical student
mistake fails with the right case and the right first difference; what
cannot be checked is refused with one line and status 2; the VPL export
reads back as the exercise cases.

One class per group; run one with: test_check.py Mistakes. SuitePrograms
needs the built programs: PROGRAMS_BIN=build/release/bin."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'check')
sys.path.insert(0, os.path.join(ROOT, 'tools'))
sys.path.insert(0, HERE)

from checker import cases, vpl  # noqa: E402
from suite import driver  # noqa: E402
from suite.cases import Case, Step  # noqa: E402
import vpl_cases  # noqa: E402

PROGRAMS = sorted(cases.program_names())


def check(*arguments, environment=None):
    return subprocess.run([CHECK, *arguments], capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})), timeout=600)


def case_report(report, name):
    """The lines of the report about one case."""
    found = re.search(r'^(?:ok  |FAIL) %s\b.*?(?=^(?:ok  |FAIL|note:|\d+ passed))' % re.escape(name),
                      report, re.S | re.M)
    return found.group() if found else ''


class SuitePrograms(unittest.TestCase):
    def test_every_program_passes_its_exercise_cases(self):
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = check(name, os.path.join(folder, name))
                count = len(cases.exercise_cases(name))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertTrue(result.stdout.endswith('\n%d passed, 0 failed\n' % count), result.stdout)

    def test_classlist_clear_on_the_terminal_is_left_out_and_said(self):
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        result = check('classlist', os.path.join(folder, 'classlist'), '--case', 'sample')
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn('note: the console clear the program wrote (ESC[H ESC[2J)', result.stdout)


class PlainSolutions(unittest.TestCase):
    """A student's plain C of each exercise (scanf and printf on glibc,
    float where the exercise has a Real, system("cls") in classlist)
    passes: the marked cases ask only for what the exercise asks."""

    def test_every_solution_passes(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = check(name, os.path.join(HERE, 'solutions', name + '.c'))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('with AddressSanitizer and UndefinedBehaviorSanitizer', result.stdout)
                self.assertNotIn('compiler warnings', result.stdout)
                if name == 'classlist':
                    self.assertEqual(result.stdout.count('system("cls") did nothing here'), 1, result.stdout)

    def test_without_sanitizers_the_solution_still_passes_and_the_report_says_so(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)  # the jail's user, as root, runs it
            # A gcc whose sanitizers do not link.
            gcc = os.path.join(folder, 'gcc')
            with open(gcc, 'w') as file:
                file.write('#!/bin/sh\ncase "$*" in *-fsanitize*) echo "cannot find libasan" >&2; exit 1;; esac\n'
                           'exec /usr/bin/gcc "$@"\n')
            os.chmod(gcc, 0o755)
            result = check('toppick', os.path.join(HERE, 'solutions', 'toppick.c'),
                           environment={'PATH': folder + os.pathsep + os.environ['PATH']})
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout.count('without sanitizers (they do not link or start here)'), 1)


# fixture, arguments, the case reported, what its report shows
MISTAKES = [
    ('classlist_name_read_without_blank.c', [], 'sample',
     ['first difference at byte 209 (line 10, column 10): expected "A", actual ']),
    ('realpower_double_for_float.c', [], 'power_beyond_24_bits_is_rounded_down',
     ['"Resultado: 43046721.00\\n"',
      'first difference at byte 48 (line 2, column 19): expected "0", actual "1"']),
    ('commonmeasure_no_final_line_break.c', [], 'sample',
     ['first difference at byte 44 (line 2, column 13): expected "\\n" (a line break), '
      'actual the end of the output: the final line break is missing']),
    ('oddtally_loop_stops_one_short.c', [], 'even_to_odd',
     ['first difference at byte 51 (line 2, column 12): expected "4", actual "3"']),
    ('classlist_do_while_for_a_count_of_zero.c', [], 'count_zero_writes_title_and_one_rule',
     ['ERROR: AddressSanitizer: heap-buffer-overflow', 'in imprimeVetorAlunos',
      'first difference at byte 1 (line 1, column 1): expected "I", actual the end of the output']),
    ('oddtally_step_only_on_odd_numbers.c', ['--case', 'sample', '--timeout', '1'], 'sample',
     ['stopped: no end within 1 s',
      'first difference at byte 40 (line 2, column 1): expected "R", actual the end of the output']),
    ('timesplit_prompt_with_puts.c', [], 'sample',
     ['"Informe os segundos: \\n"',
      'first difference at byte 22 (line 1, column 22): expected "R", actual "\\n" (a line break)']),
    ('powertable_inner_loop_steps_the_base.c', [], 'sample',
     ['stopped: more than 1048576 bytes of output',
      'first difference at byte 9 (line 2, column 1): expected "2", actual "3"']),
]


class Mistakes(unittest.TestCase):
    def test_each_mistake_fails_with_its_first_difference(self):
        for fixture, arguments, name, shown in MISTAKES:
            with self.subTest(fixture=fixture):
                program = fixture.split('_')[0]
                result = check(program, os.path.join(HERE, 'mistakes', fixture), *arguments)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertRegex(result.stdout, r'\n\d+ passed, [1-9]\d* failed\n$')
                report = case_report(result.stdout, name)
                self.assertTrue(report.startswith('FAIL ' + name), result.stdout)
                for text in shown:
                    self.assertIn(text, report)

    def test_one_stop_short_passes_the_sample_and_json_names_the_failures(self):
        result = check('oddtally', os.path.join(HERE, 'mistakes', 'oddtally_loop_stops_one_short.c'), '--json')
        report = json.loads(result.stdout)
        failed = [case['name'] for case in report['cases'] if not case['passed']]
        self.assertEqual(failed, ['even_to_odd', 'negative_odd_numbers_do_not_count', 'positive_odd_alone'])
        self.assertEqual((report['passed'], report['failed']), (len(report['cases']) - 3, 3))
        first = report['cases'][[case['name'] for case in report['cases']].index('even_to_odd')]
        self.assertEqual(first['actual'][first['first_difference']:], '3\n')


class Refusals(unittest.TestCase):
    def test_what_cannot_be_checked_is_one_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            text = os.path.join(folder, 'notes.txt')
            with open(text, 'w') as file:
                file.write('Maior: 8\n')
            for arguments, message in [
                (['nosuch', text], 'check: unknown program "nosuch" (programs: addproduct, '),
                (['toppick', os.path.join(folder, 'missing.c')], 'no such file'),
                (['toppick', text], 'is neither a C or C++ source (.c, .cpp) nor an executable'),
                (['toppick', os.path.join(HERE, 'solutions', 'toppick.c'), '--case', 'nosuch'],
                 'toppick has no exercise case named "nosuch"'),
            ]:
                with self.subTest(arguments=arguments[:2]):
                    result = check(*arguments)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, '')
                    self.assertEqual(result.stderr.count('\n'), 1, result.stderr)
                    self.assertIn(message, result.stderr)

    def test_compile_error_is_shown_as_the_compiler_wrote_it(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, 'aluno.c')
            with open(source, 'w') as file:
                file.write('#include <stdio.h>\nint main() { printf("Maior: %d", 1) return 0; }\n')
            result = check('toppick', source)
            self.assertEqual(result.returncode, 2)
            self.assertRegex(result.stderr, r'aluno\.c:2:\d+: error: expected .;. before .return.')
            self.assertTrue(result.stderr.endswith('check: %s does not compile\n' % source), result.stderr)

    def test_compiled_files_go_with_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            check('toppick', os.path.join(HERE, 'solutions', 'toppick.c'), environment={'TMPDIR': folder})
            check('toppick', os.path.join(HERE, 'mistakes', 'oddtally_step_only_on_odd_numbers.c'),
                  '--case', 'sample', '--timeout', '1', environment={'TMPDIR': folder})
            self.assertEqual(os.listdir(folder), [])


class VplExport(unittest.TestCase):
    def test_export_reads_back_as_the_exercise_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            result = check('--export-vpl', folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(folder)), PROGRAMS)
            for name in PROGRAMS:
                with self.subTest(program=name):
                    exported, left_out = read_export(folder, name)
                    expected = cases.exercise_cases(name)
                    self.assertEqual(sorted([c['name'] for c in exported] + left_out),
                                     sorted(c.name for c in expected))
                    by_name = {c.name: c for c in expected}
                    for case in exported:
                        self.assertEqual(case['input'], by_name[case['name']].stdin, case['name'])
                        if name == 'classlist':
                            # Regular expressions, each of which holds its output (VplRegex has more).
                            for pattern, output in zip(case['outputs'], by_name[case['name']].accepted_outputs):
                                self.assertTrue(pattern.matches(output), (pattern, output))
                        else:
                            self.assertEqual(case['outputs'], by_name[case['name']].accepted_outputs)
                        comment = by_name[case['name']].comment
                        self.assertEqual(case.get('fail_message'), ' '.join(comment.split()) if comment else None)
            # Every case of classlist goes, as regular expressions; a tie's two outputs go as alternatives.
            self.assertEqual(read_export(folder, 'classlist')[1], [])
            self.assertIn('exact_ties_round_away_from_zero', [c['name'] for c in read_export(folder, 'planesum')[0]])

    def test_what_the_language_cannot_hold_is_left_out_and_the_rest_reads_back(self):
        def case(name, stdin, stdout, *others, comment=None):
            return Case(name=name, stdin=stdin, stdout=stdout, or_stdout=list(others), comment=comment)
        table = [
            (case('statement_lines', b'output = 1\ncase = 2\n', b'Input = x\n', b'input=y'), None),
            (case('any_line_with_an_equals_sign', b'1\na = b\n', b'x\n2 == 2\n', comment='says a = b'), None),
            (case('quotes_and_blanks', b'a "b" \n\t\n', b'"x"  \n  \n'), None),
            (case('empty_input', b'', b'none'), None),
            (case('leading_blank', b' 1\n', b'x'), None),
            (case('leading_blanks_and_a_tab', b'  \t1\n', b'x'), None),
            (case('no_final_line_break', b'1 2', b'x'), 'does not end with a line break'),
            (case('carriage_return', b'1\r\n', b'x'), 'holds the byte CR'),
            (case('escape_in_output', b'1\n', b'\x1b[2J'), 'holds the byte 0x1b'),
        ]
        text, counts = vpl.export('toppick', [c for c, _ in table])
        exported, comments = vpl_cases.read(text)
        self.assertIn('multiline end = ', text)
        for given, reason in table:
            with self.subTest(case=given.name):
                if reason:
                    self.assertTrue(any(c.startswith('left out %s: ' % given.name) and reason in c
                                        for c in comments), comments)
                else:
                    found = [c for c in exported if c['name'] == given.name]
                    expected = {'name': given.name, 'input': given.stdin, 'outputs': [given.stdout] + given.or_stdout}
                    if given.comment:
                        expected['fail_message'] = given.comment
                    self.assertEqual(found, [expected])
        self.assertEqual(counts, (6, 3))

    def test_the_reader_refuses_what_the_evaluator_refuses(self):
        good = 'case = one\ninput = 1\noutput = "x"\n'
        for text, message in [
            ('# a comment that says a = b\n' + good, 'no statement VPL knows'),
            (good.replace('input = 1\n', 'input = 1\nn = 2\n'), 'no statement VPL knows'),
            (good + 'grade reduction = 10\n', 'a statement the export does not write'),
            (good.replace('"x"', 'x'), 'neither in double quotes nor between slashes'),
        ]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(vpl_cases.Malformed, message):
                    vpl_cases.read(text)


class VplRegex(unittest.TestCase):
    """classlist's cases go to VPL as regular expressions: each matches what
    VPL's terminal shows of a correct program, whatever its clear wrote, and
    nothing else."""

    def test_classlist_outputs_match_the_suites_own_on_a_terminal_and_a_students_cls(self):
        text, counts = vpl.export('classlist', cases.exercise_cases('classlist'))
        self.assertEqual(counts[1], 0)
        exported = {c['name']: c for c in vpl_cases.read(text)[0]}
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        for case in cases.exercise_cases('classlist'):
            with self.subTest(case=case.name):
                patterns = exported[case.name]['outputs']
                # The suite's own program on a terminal: the clear's escape sequence in its place.
                run = driver.run_on_terminal(driver.Launch([os.path.join(folder, 'classlist')]),
                                             driver.Limits(timeout=10), case.steps or [
                                                 Step('send', case.stdin), Step('expect', case.stdout)])
                self.assertIn(b'\x1b[H\x1b[2J', run.stdout)
                self.assertTrue(any(p.matches(run.stdout) for p in patterns), run.stdout)
                output = case.stdout
                at = output.find(b'             ALUNOS')
                right = [output, output[:at] + b'sh: 1: cls: not found\n' + output[at:],
                         output[:at] + b'\x1b[H\x1b[2J\x1b[3J' + output[at:]]
                wrong = [output + b'\n', output[:-2] + b'-\n', output[:at] + b'\n' + output[at:],
                         b'sh: 1: cls: not found\n' + output, b'i' + output[1:],
                         output.replace(b'ALUNOS', b'ALUNO5'), output.replace(b'.', b'x', 1)]
                wrong = [shown for shown in wrong if shown != output]  # a dot matched as any character
                for shown in right:
                    self.assertTrue(any(p.matches(shown) for p in patterns), shown)
                for shown in wrong:
                    self.assertFalse(any(p.matches(shown) for p in patterns), shown)


def read_export(folder, name):
    """The cases of an exported file, and the names its comments leave out."""
    with open(os.path.join(folder, name, 'vpl_evaluate.cases'), encoding='ascii') as file:
        exported, comments = vpl_cases.read(file.read())
    left_out = [n for c in comments if c.startswith('left out ') for n in c[9:].split(': ')[0].split(', ')]
    return exported, left_out


if __name__ == '__main__':
    unittest.main()
