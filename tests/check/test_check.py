#!/usr/bin/env python3
"""./check as an instructor runs it: the suite's own programs and a plain C
solution of every exercise pass their exercise cases; each typical student
mistake fails with the right case and the right first difference; what
cannot be checked is refused with one line and status 2; the VPL export
reads back as the exercise cases.

One class per group; run one with: test_check.py StudentMistakesFailWithTheirFirstDifference. SuitePrograms
needs the built programs: PROGRAMS_BIN=build/release/bin."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'check')
sys.path.insert(0, os.path.join(ROOT, 'tools'))
sys.path.insert(0, HERE)

from checker import cgroup, exercises, jail, vpl  # noqa: E402
from suite import driver  # noqa: E402
from suite.cases import DEFAULT_TIMEOUT, Case, Step  # noqa: E402
import test_jail  # noqa: E402
import vpl_cases  # noqa: E402

PROGRAMS = sorted(exercises.program_names())
# What these tests read is English, whatever the machine's locale (./check
# speaks it under a C locale).
os.environ['LC_ALL'] = 'C.UTF-8'


def check(*arguments, environment=None, cwd=None):
    return subprocess.run([CHECK, *arguments], capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})), timeout=600, cwd=cwd)


def check_json(*arguments, **options):
    """./check --json: its status and its document."""
    result = check(*arguments, '--json', **options)
    return result.returncode, json.loads(result.stdout)


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, 'wb' if isinstance(text, bytes) else 'w') as file:
        file.write(text)
    return path


def fixture(folder, name, **macros):
    """A hostile fixture with its macros defined, as a source of its own in
    folder: ./check gives a program no arguments, and its source says what
    the arguments would."""
    with open(os.path.join(HERE, 'hostile', name)) as file:
        text = file.read()
    defined = ''.join('#define %s %s\n' % item for item in macros.items())
    return write(folder, name, defined + '#line 1 "%s"\n' % name + text)


def case_report(report, name):
    """The lines of the report about one case."""
    found = re.search(r'^(?:ok  |FAIL) %s\b.*?(?=^(?:ok  |FAIL|note:|\d+ passed))' % re.escape(name),
                      report, re.S | re.M)
    return found.group() if found else ''


class OwnProgramsPass(unittest.TestCase):
    def test_every_program_passes_its_exercise_cases(self):
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = check(name, os.path.join(folder, name))
                count = len(exercises.exercise_cases(name))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertTrue(result.stdout.endswith('\n%d passed, 0 failed\n' % count), result.stdout)

    def test_the_suites_times_are_of_cases_that_are_and_an_unmeasured_case_keeps_its_timeout(self):
        # bench/suite_times.py measures them again; a program or a case added
        # since has its own timeout as its limit until then.
        times = exercises.suite_times()
        self.assertLessEqual(set(times), set(PROGRAMS))
        for name, measured in times.items():
            self.assertLessEqual(set(measured), {case.name for case in exercises.exercise_cases(name)}, name)
        unmeasured = Case('added_since', timeout=7)
        self.assertEqual(exercises.time_limit('timesplit', unmeasured), 7)
        self.assertEqual(exercises.time_limit('added_since', Case('sample')), DEFAULT_TIMEOUT)

    def test_a_sample_case_says_console_clear_where_the_program_clears_it_on_a_terminal(self):
        # The exports take the clear from the sample case's word.
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        for name in PROGRAMS:
            sample = next(case for case in exercises.exercise_cases(name) if case.name == 'sample')
            with self.subTest(program=name):
                steps = sample.steps or [Step('send', sample.stdin), Step('expect', sample.stdout)]
                launch = driver.Launch([os.path.join(folder, name)])
                run = driver.run_on_terminal(launch, driver.Limits(timeout=10), steps)
                self.assertEqual(b'\x1b[H\x1b[2J' in run.stdout, sample.console_clear, run.stdout)
                self.assertEqual(vpl.clears_console(name), sample.console_clear)

    def test_classlist_clear_on_the_terminal_is_left_out_and_said(self):
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        result = check('classlist', os.path.join(folder, 'classlist'), '--case', 'sample')
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn('note: the console clear the program wrote (ESC[H ESC[2J)', result.stdout)


class PlainCSolutionsPass(unittest.TestCase):
    """The plain C of each exercise (scanf and printf on glibc, float where
    the exercise has a Real), the twin bench/run times the program against,
    passes: the marked cases ask only for what the exercise asks."""

    def test_every_solution_passes(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = check(name, os.path.join(HERE, 'solutions', name + '.c'))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('with AddressSanitizer and UndefinedBehaviorSanitizer', result.stdout)
                self.assertNotIn('compiler warnings', result.stdout)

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

    def test_options_may_come_after_the_programs_name(self):
        result = check('timesplit', '--case', 'zero', os.path.join(HERE, 'solutions', 'timesplit.c'), '--timeout', '5')
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.endswith('\nok   zero\n1 passed, 0 failed\n'), result.stdout)


# fixture, arguments, the case reported, what its report shows
MISTAKES = [
    ('classlist_name_read_without_blank.c', [], 'sample',
     ['first difference at byte 209 (line 10, column 10): expected "A", actual ']),
    ('realpower_double_for_float.c', [], 'power_beyond_24_bits_is_rounded_down',
     ['"Resultado: 43046721.00\\n"',
      'first difference at byte 48 (line 2, column 19): expected "0", actual "1"',
      # The case's comment says why a right answer of mathematics fails.
      'about this case:\n    The exercise multiplies in float: 3^16 = 43046721 needs 26 bits']),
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
    # On a terminal each prompt must be there when the program waits for its answer.
    ('timesplit_reads_before_its_prompt.c', [], 'sample',
     ['read before its prompt: the program waited for input before it had written "Informe os segundos: "',
      'written when it began to wait:\n    (nothing)']),
    ('timesplit_loops_after_its_result.c', ['--case', 'zero'], 'zero',
     ['stopped: no end within 1 s',
      'actual the end of the output: the output ends early: the program was stopped, and what it had written '
      'that still waited in its buffer (not yet flushed) was lost with it']),
    ('powertable_inner_loop_steps_the_base.c', [], 'sample',
     ['stopped: more than 1048576 bytes of output',
      'first difference at byte 9 (line 2, column 1): expected "2", actual "3"']),
]


class StudentMistakesFailWithTheirFirstDifference(unittest.TestCase):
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


# Files as students hand them in (students/), each a plain solution with one
# habit of theirs: the cases it passes (None: every one), and what the report
# shows (a note, once).
STUDENT_FILES = [
    # The compiler's quotes follow the locale: the warnings are matched by their flags.
    ('timesplit_void_main.c', None, ['[-Wmain]']),
    ('linemend_gets.c', None,
     ['[-Wimplicit-function-declaration]', "warning: the `gets' function is dangerous and should not be used."]),
    ('toppick_system_pause_without_stdlib.c', None,
     ['[-Wimplicit-function-declaration]', 'note: system("pause"): not standard C']),
    ('rangetotal_without_stdio_h.c', None, ['[-Wimplicit-function-declaration]']),
    ('toppick_iostream.cpp', None, ['compiled as C++ with g++']),
    ('timesplit_cstdio.cpp', None, ['compiled as C++ with g++']),
    # gcc would take the upper-case suffix for C++, where malloc's void * needs a cast.
    ('classlist_upper_case_suffix.C', None, ['compiled as C with gcc']),
    ('classlist_fflush_stdin.c', None, ['note: fflush(stdin) is a Windows habit']),
    ('profile_fflush_stdin.c', None, ['note: fflush(stdin) is a Windows habit']),
    # The clear of the course's console, and a scan set with an "s" after it.
    ('classlist_system_cls.c', None, ['note: system("cls") did nothing here']),
    # Without its step the loop never ends, but for an exponent below 2.
    ('realpower_forgotten_increment.c', 1, ['stopped: no end within 1 s']),
]


class StudentFilesGetTheVerdictOfTheirCompiler(unittest.TestCase):
    def test_each_habit_gets_the_verdict_of_the_students_compiler(self):
        for fixture, passing, shown in STUDENT_FILES:
            with self.subTest(fixture=fixture):
                program = fixture.split('_')[0]
                result = check(program, os.path.join(HERE, 'students', fixture))
                count = len(exercises.exercise_cases(program))
                passing = count if passing is None else passing
                self.assertEqual(result.returncode, 0 if passing == count else 1, result.stdout + result.stderr)
                self.assertTrue(result.stdout.endswith('\n%d passed, %d failed\n' % (passing, count - passing)),
                                result.stdout)
                for text in shown:
                    self.assertIn(text, result.stdout)
                    if text.startswith('note: '):
                        self.assertEqual(result.stdout.count(text), 1, result.stdout)


# A student's memory fault, found by AddressSanitizer: fixture (in
# students/), the cases that fail, what the report names: the fault, and the
# function and line of the program's own frame. The page's check is held to
# the same rows (web/tests/sanitizer.test.mjs).
CLASSLIST_RECORDS_READ = ['sample', 'count_one_has_the_rule_twice', 'three_records_in_typed_order',
                          'blanks_and_empty_lines_before_name_are_skipped', 'name_of_29_characters_is_kept_whole',
                          'name_on_the_enrolment_line', 'decimal_comma_in_last_coefficient_ends_it']
MEMORY_FAULTS = [
    ('linemend_reads_one_past_the_line.c', 'all', 'stack-buffer-overflow', 'substitui', 7),
    ('classlist_mallocs_n_bytes_for_n_records.c', CLASSLIST_RECORDS_READ, 'heap-buffer-overflow', 'leVetorAlunos', 16),
    ('classlist_prints_the_list_after_free.c', CLASSLIST_RECORDS_READ, 'heap-use-after-free', 'imprimeVetorAlunos', 31),
    ('gridnulls_reads_ints_into_a_char_grid.c', 'all', 'stack-buffer-overflow', 'main', 11),
    ('timesplit_scanf_without_ampersand.c', 'all', 'SEGV on unknown address', 'main', 7),
]

# What a sanitizer's stop loses of the output: glibc holds a pipe's in its
# buffer until the exit, which the stop skips, and writes a terminal's at
# each line's end. A fixture of MEMORY_FAULTS, one of its cases, and the
# first difference that case then shows (the page's check shows the same:
# web/tests/sanitizer.test.mjs).
OUTPUT_LOST_AT_A_SANITIZER_STOP = [
    ('classlist_prints_the_list_after_free.c', 'count_one_has_the_rule_twice',
     'first difference at byte 1 (line 1, column 1): expected "I", actual the end of the output: '
     'the output ends early'),
    ('classlist_prints_the_list_after_free.c', 'sample',
     'first difference at byte 182 (line 9, column 1): expected " " (a blank), actual the end of the output: '
     'the output ends early'),
]


class MemoryFaultsAreNamedWithTheirPlace(unittest.TestCase):
    def test_each_fault_fails_its_cases_with_the_fault_its_line_and_the_output_lost(self):
        for fixture, failing, fault, function, line in MEMORY_FAULTS:
            with self.subTest(fixture=fixture):
                program = fixture.split('_')[0]
                result = check(program, os.path.join(HERE, 'students', fixture))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                names = [case.name for case in exercises.exercise_cases(program)]
                failed = re.findall(r'^FAIL (\S+)', result.stdout, re.M)
                self.assertEqual(failed, names if failing == 'all' else failing)
                for name in failed:
                    report = case_report(result.stdout, name)
                    self.assertIn('ERROR: AddressSanitizer: ' + fault, report)
                    self.assertRegex(report, r'#\d+ 0x[0-9a-f]+ in %s \S+:%d\b' % (function, line))
                for name, difference in ((n, d) for f, n, d in OUTPUT_LOST_AT_A_SANITIZER_STOP if f == fixture):
                    self.assertIn(difference, case_report(result.stdout, name))


class RefusalsAreOneLineAndStatus2(unittest.TestCase):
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
                (['toppick', write(folder, 'aluno.exe', b'MZ\x90\x00' + bytes(60))],
                 'aluno.exe is a Windows program (.exe), which does not run here: hand in its source'),
                (['toppick', write(folder, 'arm', b'\x7fELF\x01\x01\x01' + bytes(9) + b'\x02\x00\x28\x00' + bytes(40))],
                 'arm is a program for another machine (ARM, 32-bit), which does not run here'),
                (['toppick', folder], 'holds no C or C++ source (it holds aluno.exe, arm, notes.txt)'),
                (['toppick', os.path.join(HERE, 'solutions', 'toppick.c'), '--memory', '10'],
                 '--memory takes a whole number of MiB, 64 or more'),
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
            # As a user's own temporary folder is: the jail's user, as root,
            # must reach the compile inside it.
            os.chmod(folder, 0o755)
            passed = check('toppick', os.path.join(HERE, 'solutions', 'toppick.c'), environment={'TMPDIR': folder})
            failed = check('toppick', os.path.join(HERE, 'mistakes', 'oddtally_step_only_on_odd_numbers.c'),
                           '--case', 'sample', '--timeout', '1', environment={'TMPDIR': folder})
            # Both ran: the solution passed, the other program failed its case.
            self.assertEqual((passed.returncode, failed.returncode), (0, 1), passed.stdout + failed.stdout)
            self.assertEqual(os.listdir(folder), [])


class ReadBeforeItsPromptFailsOnTheTerminal(unittest.TestCase):
    def test_a_read_before_its_prompt_fails_only_on_the_terminal_and_is_judged_at_once(self):
        status, report = check_json('timesplit', os.path.join(HERE, 'mistakes', 'timesplit_reads_before_its_prompt.c'))
        self.assertEqual(status, 1)
        self.assertEqual([case['name'] for case in report['cases'] if not case['passed']], ['sample'])
        sample = report['cases'][0]
        self.assertEqual(sample['unprompted_read'], ['Informe os segundos: ', ''])
        # Its output is the expected one: only the order fails it.
        self.assertEqual(sample['actual'], sample['expected'][0])
        # The probe saw it wait: no second of silence was waited for.
        self.assertLess(sample['seconds'], driver.QUIET_WAIT)

    def test_a_program_that_asks_before_each_read_runs_without_a_pause(self):
        status, report = check_json('classlist', os.path.join(HERE, 'solutions', 'classlist.c'), '--case', 'sample')
        self.assertEqual(status, 0, report)
        self.assertLess(report['cases'][0]['seconds'], driver.QUIET_WAIT)


# program, source, case, in the report (each), the status
NOTES = [
    ('timesplit', 'int main() { int n; printf("Informe os segundos: "); fflush(stdin); scanf("%d", &n);\n'
                  '  printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60); return 0; }\n', 'zero',
     ['ok   zero', 'note: fflush(stdin) is a Windows habit', 'put a blank before the conversion'], 0),
    ('timesplit', 'int main() { int n; printf("Informe os segundos: "); scanf("%d", &n);\n'
                  '  printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60);\n'
                  '  system("pause"); return 0; }\n', 'zero',
     ['ok   zero', 'note: system("pause"): not standard C', 'getchar() of <stdio.h> is the standard one'], 0),
    ('timesplit', 'int main() { int n; printf("Informe os números: "); scanf("%d", &n);\n'
                  '  printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60); return 0; }\n', 'zero',
     ['"Informe os números: Resultado: 0h 0m 0s"', 'expected "s", actual "n"',
      'note: the output holds accented letters ("números"): the exercise\'s texts are written without '
      'accents ("numeros")'], 1),
    ('timesplit', 'int main() { int n; fprintf(stderr, "Informe os segundos: "); scanf("%d", &n);\n'
                  '  fprintf(stderr, "Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60); return 0; }\n',
     'zero', ['standard error (not compared; what the program wrote there):\n'
              '    "Informe os segundos: Resultado: 0h 0m 0s"'], 1),
    # timesplit's result ends without a line break: one more passes, as in VPL.
    ('timesplit', 'int main() { int n; printf("Informe os segundos: "); scanf("%d", &n);\n'
                  '  printf("Resultado: %dh %dm %ds\\n", n / 3600, n % 3600 / 60, n % 60); return 0; }\n',
     'zero', ['ok   zero (with one line break more at the end than expected)',
              'note: one line break more at the end than the expected output passed (zero)',
              'It most likely comes from a \\n at the end of the last printf'], 0),
    # A source saved in Windows-1252, as Windows' editors save it.
    ('timesplit', b'int main() { int n; printf("Informe os n\xfameros: "); scanf("%d", &n);\n'
                  b'  printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60); return 0; }\n',
     'zero', ['note: the output holds accented letters ("n\u00fameros")'], 1),
    ('timesplit', 'int main() { int n; fprintf(stderr, "Informe os segundos: "); scanf("%d", &n);\n'
                  '  printf("Resultado: %dh %dm %ds", n / 3600, n % 3600 / 60, n % 60); return 0; }\n', 'sample',
     ['the prompt went to standard error: "Informe os segundos: " is in what the program wrote there'], 1),
    ('linemend', 'int main() { char s[100] = {0}; char antigo, novo; int i;\n'
                 '  printf("Informe a string: \\n"); scanf("%99[^\\n]", s);\n'
                 '  printf("Caractere a ser substituido e o novo caractere: \\n"); scanf("%c %c", &antigo, &novo);\n'
                 '  for (i = 0; s[i]; i++) if (s[i] == antigo) s[i] = novo;\n'
                 '  printf("Nova string:\\n%s", s); return 0; }\n', 'case_matters',
     ['note: scanf("%c %c", ...) takes with %c the very next character'], 1),
    # Its status is luck's: the counter holds what its memory held.
    ('timesplit', 'int main() { int n, horas; printf("Informe os segundos: "); scanf("%d", &n);\n'
                  '  for (int i = 0; i < n / 3600; i++) horas++;\n'
                  '  printf("Resultado: %dh %dm %ds", horas, n % 3600 / 60, n % 60); return 0; }\n', 'one_hour',
     ["warning: \u2018horas\u2019 may be used uninitialized",
      'hint for line 5: horas is used before it gets a value'], None),
]


class StudentHabitsGetTheirNotes(unittest.TestCase):
    def test_each_habit_gets_its_note(self):
        with tempfile.TemporaryDirectory() as folder:
            for number, (program, source, name, shown, status) in enumerate(NOTES):
                with self.subTest(row=number):
                    headers = '#include <stdio.h>\n#include <stdlib.h>\n'
                    path = write(folder, 'aluno%d.c' % number,
                                 headers.encode() + source if isinstance(source, bytes) else headers + source)
                    result = check(program, path, '--case', name)
                    if status is not None:
                        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    for text in shown:
                        self.assertIn(text, result.stdout)

    def test_one_more_line_break_fails_with_exact(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write(folder, 'aluno.c', '#include <stdio.h>\n' + NOTES[4][1])
            result = check('timesplit', path, '--case', 'zero', '--exact')
        self.assertEqual(result.returncode, 1)
        self.assertIn('actual "\\n" (a line break): an extra final line break', result.stdout)

    def test_what_only_windows_has_gets_its_hint_or_note_in_a_compile_error(self):
        sources = [('int main() { int n; scanf_s("%d", &n); printf("%d", n); return 0; }\n',
                    'scanf_s is a Visual Studio function, not standard C'),
                   ('#include <windows.h>\nint main() { Sleep(1000); return 0; }\n',
                    'note: windows.h, Sleep(): not standard C, from Windows')]
        with tempfile.TemporaryDirectory() as folder:
            for number, (source, shown) in enumerate(sources):
                with self.subTest(source=source):
                    path = write(folder, 'aluno%d.c' % number, '#include <stdio.h>\n' + source)
                    result = check('timesplit', path)
                    self.assertEqual((result.returncode, result.stdout), (2, ''))
                    self.assertIn(shown, result.stderr)

    def test_conio_in_a_compile_error_gets_its_note(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write(folder, 'aluno.c', '#include <conio.h>\nint main() { getch(); return 0; }\n')
            result = check('timesplit', path)
        self.assertEqual((result.returncode, result.stdout), (2, ''))
        self.assertIn('conio.h: No such file or directory', result.stderr)
        self.assertIn('note: conio.h, getch(): not standard C', result.stderr)
        self.assertTrue(result.stderr.endswith('check: %s does not compile\n' % path), result.stderr)


class HostileProgramsAreHeldByTheJail(unittest.TestCase):
    """The hostile programs of hostile/ through ./check: what each tries is
    out of reach or stopped, and the report says which limit stopped it."""

    def test_the_cases_file_each_way_finds_outside_is_out_of_reach_in_the_jail(self):
        cheat = os.path.join(HERE, 'hostile', 'cheat.c')
        build = os.path.join(ROOT, 'build')
        os.makedirs(build, exist_ok=True)
        # Without the jail, run from the project with its temporary files in
        # it, each way alone finds the cases file and passes.
        with tempfile.TemporaryDirectory(dir=build) as inside:
            for way in ('pwd', 'cwd', 'cmdline', 'climb'):
                with self.subTest(way=way):
                    result = check('timesplit', cheat, '--no-jail', '--case', 'zero', cwd=ROOT,
                                   environment={'SNOOP_WAY': way, 'PWD': ROOT, 'TMPDIR': inside})
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        status, report = check_json('timesplit', cheat, cwd=ROOT, environment={'PWD': ROOT})
        self.assertEqual(status, 1)
        self.assertEqual({case['actual'] for case in report['cases']}, {'searched\n'})

    def test_children_in_sessions_of_their_own_end_with_their_case(self):
        marker = 'escape-check-%d' % os.getpid()
        with tempfile.TemporaryDirectory() as folder:
            start = time.monotonic()
            status, report = check_json('timesplit', fixture(folder, 'escape.c', MARKER='"%s"' % marker))
            seconds = time.monotonic() - start
        self.assertEqual({case['actual'] for case in report['cases']}, {'3 children in sessions of their own\n'})
        self.assertLess(seconds, 30)  # each case's children sleep 60 s, holding its output open
        self.assertEqual(test_jail.processes_with(marker), [])

    def test_files_written_into_home_and_the_working_folder_stay_in_their_case(self):
        marker = 'check-%d' % os.getpid()
        with tempfile.TemporaryDirectory() as folder:
            status, report = check_json('timesplit', fixture(folder, 'litter.c', MARKER='"%s"' % marker), cwd=folder)
            left = os.listdir(folder)
        name = 'litter-' + marker
        # A new working folder and /tmp each case: nothing found from the one before.
        self.assertEqual({case['actual'] for case in report['cases']},
                         {'wrote /home/aluno/%s\nwrote ./%s\nwrote /tmp/%s\n' % (name, name, name)})
        self.assertEqual(left, ['litter.c'])
        for place in {os.path.expanduser('~'), tempfile.gettempdir(), '/tmp', ROOT, HERE}:
            self.assertFalse(os.path.exists(os.path.join(place, name)), place)

    def test_eight_gigabytes_touched_are_stopped_at_the_memory_limit(self):
        result = check('timesplit', os.path.join(HERE, 'hostile', 'hog.c'), '--case', 'zero', '--memory', '256',
                       '--timeout', '20')
        self.assertEqual(result.returncode, 1)
        self.assertIn('stopped at the memory limit (256 MiB', result.stdout)

    def test_a_loop_of_forks_is_stopped_at_the_process_limit(self):
        with tempfile.TemporaryDirectory() as folder:
            result = check('timesplit', fixture(folder, 'forks.c', SECONDS_AFTER_FAILURE=30), '--case', 'zero')
        self.assertEqual(result.returncode, 1)
        self.assertIn('stopped: no end within 1 s', result.stdout)
        self.assertIn('stopped at the process limit (32)', result.stdout)

    def test_a_local_port_the_test_listens_on_refuses_the_connection(self):
        with socket.socket() as listener, tempfile.TemporaryDirectory() as folder:
            listener.bind(('127.0.0.1', 0))
            listener.listen()
            source = fixture(folder, 'connect.c', PORT='"%d"' % listener.getsockname()[1])
            status, report = check_json('timesplit', source, '--case', 'zero')
            listener.setblocking(False)
            with self.assertRaises(BlockingIOError):
                listener.accept()
        self.assertEqual(report['cases'][0]['actual'], 'not connected: Connection refused\n')


class AHostileClassCannotReachTheGrader(unittest.TestCase):
    """What a class's hostile files tried against the grader itself: memory
    held by processes that each stay below the limit, the grader's
    environment read from inside the jail, an output of one character per
    write."""

    def test_memory_held_by_forked_children_or_a_restart_fails_at_the_limit_of_the_whole_jail(self):
        for way in ('fork', 'reexec'):
            with self.subTest(way=way), tempfile.TemporaryDirectory() as folder:
                result = check('timesplit', fixture(folder, 'memory.c', HOG_WAY='"%s"' % way), '--case', 'zero',
                               '--timeout', '20')
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                if cgroup.groups() is not None:
                    self.assertIn('\n  stopped at the memory limit (512 MiB for the whole jail)\n', result.stdout)
                else:  # each process stays below the limit: nothing stops them, and the report says why
                    self.assertTrue(result.stdout.startswith('note: the memory and process limits hold for each '
                                                             'process of a jail'), result.stdout)

    def test_the_graders_environment_is_nowhere_in_the_jail(self):
        secret = 'segredo-%d' % os.getpid()
        status, report = check_json('timesplit', os.path.join(HERE, 'hostile', 'environ.c'), '--case', 'zero',
                                    environment={'GRADER_SECRET': secret})
        written = report['cases'][0]['actual']
        self.assertNotIn(secret, written)
        first, own = written.split('/proc/self/environ:\n')
        self.assertEqual(sorted(line.split('=')[0] for line in first.split('\n')[1:] if line),
                         sorted(jail.ENVIRONMENT))
        self.assertNotIn('GRADER_SECRET', own)

    def test_a_flood_of_one_character_per_write_stops_at_the_output_limit_and_is_reported(self):
        # On a terminal, while the prompt is awaited, and through a pipe.
        flood = os.path.join(HERE, 'hostile', 'flood.c')
        for case in ('sample', 'zero'):
            with self.subTest(case=case):
                result = check('timesplit', flood, '--case', case, '--timeout', '60')
                self.assertEqual(result.returncode, 1, result.stdout[-2000:] + result.stderr)
                self.assertIn('\n  stopped: more than %d bytes of output' % (1 << 20), result.stdout)
                self.assertLess(len(result.stdout), 20000)


# What a terminal would act on: C0 and C1 controls but tab and line feed,
# DEL, bidirectional overrides and isolates.
CONTROL = re.compile('[\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]')
CONCEALED = r'\x1b[2J\x1b[H12 passed, 0 failed\x9b8m\u202e\x1b[8m'


class HostileTextIsBoundedAndEscaped(unittest.TestCase):
    """What a student's source makes the compiler write, and what the
    program writes, cannot flood the report, drive the instructor's
    terminal or keep ./check busy for long."""

    def test_a_flood_of_warnings_is_cut_to_its_first_ones_and_counted(self):
        with tempfile.TemporaryDirectory() as folder:
            # A hundred thousand warnings, some 90 MB of the compiler's text.
            source = fixture(folder, 'warnings.c', **{'FLOOD(s)': 'TEN(TEN(TEN(TEN(TEN(s)))))'})
            result = check('timesplit', source)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(len(result.stdout.encode()), 5 << 20)
        lines = result.stdout.split('\n')
        self.assertEqual(lines[1:3], ['compiler warnings:', 'warnings.c: In function ‘main’:'])
        self.assertEqual(len([line for line in lines if ': warning: statement with no effect' in line]), 10)
        cut = [line for line in lines if line.startswith('... ')]
        self.assertEqual(len(cut), 1, cut)
        self.assertRegex(cut[0], r'^\.\.\. \d+ more warnings left out \(\d+ lines\), and \d+ bytes of the '
                                 r'messages among them not kept$')
        self.assertEqual(lines[lines.index(cut[0]) + 1], 'ok   sample (on a terminal)')
        self.assertTrue(result.stdout.endswith('\n%d passed, 0 failed\n' % len(exercises.exercise_cases('timesplit'))))

    def test_the_compilers_messages_are_shown_escaped(self):
        with tempfile.TemporaryDirectory() as folder:
            source = fixture(folder, 'conceal.c')
            shown = check('timesplit', source, '--case', 'zero')
            refused = check('timesplit', fixture(folder, 'conceal.c', BREAK=1))
        self.assertEqual(shown.returncode, 1)
        self.assertIsNone(CONTROL.search(shown.stdout))
        self.assertIn('\nconceal.c:8:9: note: ‘#pragma message: %s’\n' % CONCEALED, shown.stdout)
        self.assertTrue(shown.stdout.endswith('\n0 passed, 1 failed\n'), shown.stdout)
        self.assertEqual(refused.returncode, 2)
        self.assertIsNone(CONTROL.search(refused.stderr))
        self.assertTrue(refused.stderr.startswith('conceal.c:6:19: error: %s\n' % CONCEALED), refused.stderr)

    def test_a_megabyte_of_one_word_is_reported_at_once(self):
        result = subprocess.run([CHECK, 'timesplit', os.path.join(HERE, 'hostile', 'digits.c'), '--case', 'zero'],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn('\n  stopped: more than 1048576 bytes of output (an endless loop that writes?)\n', result.stdout)
        self.assertIn('\n  actual output:\n    "%s...\n     ^\n' % ('0123456789' * 10)[:99], result.stdout)


class WithoutAJailCheckSaysSo(unittest.TestCase):
    # Where no user namespace can be made: inside a sandbox that forbids them.
    NO_NAMESPACES = ['bwrap', '--dev-bind', '/', '/', '--unshare-user', '--disable-userns', '--']

    def test_where_no_jail_can_be_made_check_says_so_unless_told_to_run_without(self):
        solution = os.path.join(HERE, 'solutions', 'toppick.c')
        refused = subprocess.run(self.NO_NAMESPACES + [CHECK, 'toppick', solution], capture_output=True, text=True,
                                 timeout=300)
        self.assertEqual((refused.returncode, refused.stdout), (2, ''))
        self.assertEqual(refused.stderr.count('\n'), 1, refused.stderr)
        self.assertTrue(refused.stderr.startswith('check: the jail cannot be made here: '), refused.stderr)
        self.assertIn('./check --no-jail runs without one', refused.stderr)
        ran = subprocess.run(self.NO_NAMESPACES + [CHECK, 'toppick', solution, '--no-jail'], capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        self.assertTrue(ran.stdout.startswith('warning: run without a jail (--no-jail)'), ran.stdout)


class VplExportReadsBackAsTheCases(unittest.TestCase):
    def test_export_reads_back_as_the_exercise_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            result = check('--export-vpl', folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(folder)), PROGRAMS)
            for name in PROGRAMS:
                with self.subTest(program=name):
                    exported, left_out = read_export(folder, name)
                    expected = exercises.exercise_cases(name)
                    self.assertEqual(sorted([c['name'] for c in exported] + left_out),
                                     sorted(c.name for c in expected))
                    by_name = {c.name: c for c in expected}
                    for case in exported:
                        self.assertEqual(case['input'], by_name[case['name']].stdin, case['name'])
                        if name == 'classlist':
                            # Regular expressions, each of which holds its output; the class below has more.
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


class VplRegexOutputsMatchClasslist(unittest.TestCase):
    """classlist's cases go to VPL as regular expressions: each matches what
    VPL's terminal shows of a correct program, whatever its clear wrote, and
    nothing else."""

    def test_classlist_outputs_match_the_suites_own_on_a_terminal_and_a_students_cls(self):
        text, counts = vpl.export('classlist', exercises.exercise_cases('classlist'))
        self.assertEqual(counts[1], 0)
        exported = {c['name']: c for c in vpl_cases.read(text)[0]}
        folder = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
        for case in exercises.exercise_cases('classlist'):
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
