#!/usr/bin/env python3
"""./check on a class's submissions at once, as an instructor grades a
Moodle "download all submissions" archive: one folder per student, named
after them (blanks, accents and quotes in the names), and loose files; a
table, a gradebook and a report per submission, progress on a terminal."""

import csv
import io
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'check')
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import batch, exercises  # noqa: E402

SOLUTION = os.path.join(HERE, 'solutions', 'timesplit.c')
READS_FIRST = os.path.join(HERE, 'mistakes', 'timesplit_reads_before_its_prompt.c')
CONCEAL = os.path.join(HERE, 'hostile', 'conceal.c')
# timesplit's exercise cases, as its cases file has them.
CASES = [case.name for case in exercises.exercise_cases('timesplit')]
ALL = str(len(CASES))
# The grade of a submission that fails one case, rounded half up.
ALL_BUT_ONE_GRADE = str(math.floor(100 * (len(CASES) - 1) / len(CASES) + 0.5))
SUFFIX = '_assignsubmission_file_'
# What these tests read is English, whatever the machine's locale (./check
# speaks it under a C locale).
os.environ['LC_ALL'] = 'C.UTF-8'


def check(*arguments):
    return subprocess.run([CHECK, 'timesplit', *arguments], capture_output=True, text=True, timeout=600)


def folder_of(top, student, files):
    """A student's folder as Moodle's archive unpacks it: {name: source path or bytes}.
    student: a name, or the bytes of one."""
    folder = os.path.join(top, os.fsdecode(os.fsencode(student) + os.fsencode(SUFFIX)))
    os.mkdir(folder)
    for name, content in files.items():
        if isinstance(content, bytes):
            with open(os.path.join(folder, name), 'wb') as file:
                file.write(content)
        else:
            shutil.copyfile(content, os.path.join(folder, name))
    return folder


class SubmissionsOfAClassAtOnce(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='test-batch-')
        self.addCleanup(shutil.rmtree, self.top)

    def test_a_download_of_all_submissions_gives_a_table_a_gradebook_and_a_report_each(self):
        download = os.path.join(self.top, 'download')
        os.mkdir(download)
        conio = os.path.join(self.top, 'conio.c')
        with open(conio, 'w') as file:
            file.write('#include <conio.h>\nint main() { getch(); return 0; }\n')
        students = [
            ('Maria Silva_101', {'tempo.c': SOLUTION}),
            # Several sources: main.c is the program.
            ('João D\'Ávila "Jota"_102', {'main.c': READS_FIRST, 'rascunho.c': SOLUTION, 'leia.txt': b'oi\n'}),
            ('Sem Entrega_103', {'leia.txt': b'entrego amanha\n'}),
            ('Caio Dois_104', {'a.c': SOLUTION, 'b.c': SOLUTION}),
            ('=SOMA(1;2)_105', {'x.c': conio}),
        ]
        paths = [folder_of(download, student, files) for student, files in students]
        windows = os.path.join(download, 'prog.exe')
        with open(windows, 'wb') as file:
            file.write(b'MZ\x90\x00' + bytes(60))
        gradebook = os.path.join(self.top, 'notas.csv')
        reports = os.path.join(self.top, 'relatorios')
        result = check(*paths, windows, '--csv', gradebook, '--reports', reports, '--jobs', '3')
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stderr, '')  # no progress where standard error is no terminal
        names = [student + SUFFIX for student, _ in students] + ['prog.exe']
        rows = result.stdout.rstrip('\n').split('\n')
        self.assertEqual(rows[0].split(), ['submission', 'passed', 'failed'])
        expected = [
            [names[0], ALL, '0'],
            [names[1], str(len(CASES) - 1), '1'],
            [names[2], '-', '-', 'no source: holds no C or C++ source (it holds leia.txt)'],
            [names[3], '-', '-', 'no source: holds 2 C or C++ sources (a.c, b.c) and more than one defines main '
                                 '(a.c, b.c)'],
            [names[4], '-', '-', 'compile error: x.c:1:10: fatal error: conio.h: No such file or directory'],
            [names[5], '-', '-', 'no source: is a Windows program (.exe), which does not run here: hand in its '
                                 'source (the .c or .cpp file) instead'],
        ]
        width = len(rows[0]) - len('  passed  failed')
        for row, (name, *rest) in zip(rows[1:], expected):
            self.assertEqual(row[:width].rstrip(), name)
            self.assertEqual(row[width:].split(None, 2), rest)
        self.assertEqual(rows[-1], '6 submissions, %d cases each: 1 passed every case, 1 failed some, ' % len(CASES) +
                                   '1 did not compile, 3 had no program to run')

        with open(gradebook, encoding='utf-8', newline='') as file:
            book = list(csv.reader(file))
        self.assertEqual(book[0], ['submission', 'passed', 'failed', 'total', 'grade', 'verdict', *CASES])
        self.assertEqual(book[1], [names[0], ALL, '0', ALL, '100', 'passed'] + ['pass'] * len(CASES))
        self.assertEqual(book[2], [names[1], str(len(CASES) - 1), '1', ALL, ALL_BUT_ONE_GRADE, 'failed', 'fail']
                         + ['pass'] * (len(CASES) - 1))
        self.assertEqual(book[3][1:], ['0', '0', ALL, '0', 'no source'] + [''] * len(CASES))
        self.assertEqual(book[5][:6], ["'" + names[4], '0', '0', ALL, '0', 'compile error'])  # not a formula
        self.assertEqual(book[6][:6], ['prog.exe', '0', '0', ALL, '0', 'no source'])

        self.assertEqual(sorted(os.listdir(reports)), sorted(name + '.txt' for name in names))
        with open(os.path.join(reports, names[1] + '.txt'), encoding='utf-8') as file:
            report = file.read()
        self.assertIn('main.c: compiled as C with gcc', report)
        self.assertIn('read before its prompt', report)
        self.assertTrue(report.endswith('\n%d passed, 1 failed\n' % (len(CASES) - 1)), report)
        with open(os.path.join(reports, names[4] + '.txt'), encoding='utf-8') as file:
            report = file.read()
        self.assertIn('note: conio.h, getch(): not standard C', report)
        self.assertTrue(report.endswith('x.c does not compile\n'), report)

    def test_the_status_says_whether_all_passed_and_whether_any_ran(self):
        solutions = [folder_of(self.top, student, {'aluno.c': SOLUTION}) for student in ('Ana_1', 'Bia_2')]
        empty = [folder_of(self.top, student, {}) for student in ('Caio_3', 'Davi_4')]
        # (submissions, status): all passed; some did not; none could run.
        for paths, status in ((solutions, 0), (solutions + empty[:1], 1), (empty, 2)):
            with self.subTest(paths=[os.path.basename(path) for path in paths]):
                result = check(*paths)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)

    def test_a_link_in_a_students_folder_is_no_source_of_theirs(self):
        # Were it followed, the compiler's messages would show the file it points to.
        folder = folder_of(self.top, 'Ana_1', {'leia.txt': b'oi\n'})
        os.symlink(SOLUTION, os.path.join(folder, 'aluno.c'))
        result = check(folder)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "check: %s holds no C or C++ source (it holds leia.txt; aluno.c is a link, "
                                        "not a file of the student's)\n" % folder)
        os.remove(os.path.join(folder, 'leia.txt'))
        os.symlink(self.top, os.path.join(folder, 'tudo'))
        self.assertIn("holds no C or C++ source (aluno.c, tudo are links, not files of the student's)\n",
                      check(folder).stderr)

    def test_a_link_error_is_named_by_the_function_it_found_nowhere_in_each_language(self):
        first = os.path.join(self.top, 'scanf_s.c')
        with open(first, 'w') as file:
            file.write('#include <stdio.h>\nint main() {\n    int n;\n    scanf_s("%d", &n);\n    return 0;\n}\n')
        for language, reason in (('en', 'compile error: scanf_s.c:4: the linker found no function scanf_s'),
                                 ('pt-BR', 'não compila: scanf_s.c:4: o ligador não encontrou a função scanf_s')):
            with self.subTest(language=language):
                result = check(first, SOLUTION, '--lang', language)
                self.assertEqual(result.stdout.split('\n')[1].split(None, 3)[3], reason, result.stdout)

    def test_names_and_the_compilers_text_are_escaped_on_screen_and_names_kept_whole_in_files(self):
        with open(CONCEAL, 'rb') as file:
            conceal = file.read()
        students = [
            (b'Jos\xe9 Lima_21', {'tempo.c': SOLUTION}),  # a name in Latin-1
            ('Eva\n\x1b[2JNunes_22', {'tempo.c': conceal}),
            ('Rui \u202eanuN_23', {'tempo.c': b'#define BREAK\n' + conceal}),
        ]
        paths = [folder_of(self.top, student, files) for student, files in students]
        gradebook = os.path.join(self.top, 'notas.csv')
        reports = os.path.join(self.top, 'relatorios')
        result = check(*paths, '--csv', gradebook, '--reports', reports)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        shown = ['Jos\\xe9 Lima_21' + SUFFIX, 'Eva\\n\\x1b[2JNunes_22' + SUFFIX, 'Rui \\u202eanuN_23' + SUFFIX]
        width = max(map(len, shown))
        self.assertEqual(result.stdout.split('\n')[1:4], [
            '%-*s  %6s       0' % (width, shown[0], ALL),
            '%-*s       0  %6s' % (width, shown[1], ALL),
            '%-*s       -       -  compile error: tempo.c:7:19: error: \\x1b[2J\\x1b[H12 passed, 0 failed'
            '\\x9b8m\\u202e\\x1b[8m' % (width, shown[2])])

        names = [os.fsencode(student) + os.fsencode(SUFFIX) for student, _ in students]
        with open(gradebook, 'rb') as file:
            book = list(csv.reader(io.TextIOWrapper(file, encoding='utf-8', errors='surrogateescape', newline='')))
        self.assertEqual([os.fsencode(row[0]) for row in book[1:]], names)
        self.assertEqual(sorted(os.listdir(os.fsencode(reports))), sorted([
            names[0] + b'.txt', b'Eva__[2JNunes_22' + os.fsencode(SUFFIX) + b'.txt', names[2] + b'.txt']))
        with open(os.path.join(os.fsencode(reports), names[0] + b'.txt'), encoding='utf-8') as file:
            self.assertIn('Jos\\xe9 Lima_21%s/tempo.c: compiled as C with gcc' % SUFFIX, file.read())

    def test_a_download_without_folders_compiles_each_student_with_their_own_files(self):
        download = os.path.join(self.top, 'download')
        os.mkdir(download)

        def hand_in(student, name, text):
            path = os.path.join(download, student + SUFFIX + name)
            with open(path, 'w') as file:
                file.write(text)
            return path

        program = ('#include <stdio.h>\n#include "%s"\nint main() { int n; printf("Informe os segundos: ");\n'
                   '  scanf("%%d", &n); printf(RESULTADO, n / 3600, n %% 3600 / 60, n %% 60); return 0; }\n')
        sources = [
            hand_in('Ana Silva_31', 'tempo.c', program % 'meu.h'),
            # Another student's header, by its name in the download.
            hand_in('Bia Reis_32', 'tempo.c', program % ('Caio Lima_33' + SUFFIX + 'meu.h')),
            hand_in('Caio Lima_33', 'tempo.c', program % 'meu.h'),
            hand_in('Davi Rocha_34', 'main.c', program % 'meu.h'),  # no header of his own
        ]
        hand_in('Ana Silva_31', 'meu.h', '#define RESULTADO "Resultado: %dh %dm %ds"\n')
        hand_in('Caio Lima_33', 'meu.h', '#define RESULTADO "Caio: %d %d %d"\n')
        result = check(*sources)
        rows = result.stdout.split('\n')
        width = len(os.path.basename(sources[0]))
        self.assertEqual(rows[1:5], [
            '%-*s  %6s       0' % (width, os.path.basename(sources[0]), ALL),
            '%-*s       -       -  compile error: tempo.c:2:10: fatal error: Caio Lima_33%smeu.h: No such file '
            'or directory' % (width, os.path.basename(sources[1]), SUFFIX),
            '%-*s       0  %6s' % (width, os.path.basename(sources[2]), ALL),
            '%-*s       -       -  compile error: main.c:2:10: fatal error: meu.h: No such file or directory'
            % (width, os.path.basename(sources[3]))])

    def test_a_report_file_name_holds_no_path_and_none_twice(self):
        taken = set()
        for name, file_name in [
            ('Ana Souza_1' + SUFFIX, 'Ana Souza_1' + SUFFIX + '.txt'),
            ('../../etc/passwd', '_.._etc_passwd.txt'),
            ('..', 'submission.txt'),
            ('.escondido', 'escondido.txt'),
            ('linha\nnova', 'linha_nova.txt'),
            ('ANA SOUZA_1' + SUFFIX, 'ANA SOUZA_1' + SUFFIX + ' (2).txt'),  # one file on a case-blind disk
            ('é' * 150, 'é' * 100 + '.txt'),
            (os.fsdecode(b'Jos\xe9'), os.fsdecode(b'Jos\xe9.txt')),  # its bytes, as they are
            ('a\x85b\x7f', 'a_b_.txt'),
        ]:
            with self.subTest(name=name):
                self.assertEqual(batch.report_file_name(name, taken), file_name)

    def test_a_submission_past_its_budget_is_told_and_the_batch_goes_on(self):
        endless = os.path.join(self.top, 'sem_fim.c')
        with open(endless, 'w') as file:
            file.write('int main(void) { for (;;) {} }\n')
        paths = [folder_of(self.top, 'Ana_1', {'aluno.c': endless}),
                 folder_of(self.top, 'Bia_2', {'aluno.c': SOLUTION})]
        gradebook = os.path.join(self.top, 'notas.csv')
        # Each case of the endless one takes its whole 3 s: as many run as
        # its compile leaves room for. The solution's compile and cases fit
        # with seconds to spare, the last finding its 3 s left, however slow
        # the machine.
        result = check(*paths, '--budget', '12', '--timeout', '3', '--csv', gradebook, '--jobs', '1')
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        rows = result.stdout.rstrip('\n').split('\n')
        found = re.fullmatch(r'0  %6s  over budget: (\d+) not run' % ALL, rows[1].split(None, 1)[1])
        self.assertIsNotNone(found, rows[1])
        run = len(CASES) - int(found.group(1))
        self.assertTrue(0 < run < len(CASES), rows[1])
        self.assertEqual(rows[2].split()[1:], [ALL, '0'])
        self.assertIn('1 passed their budget', rows[-1])
        with open(gradebook, encoding='utf-8', newline='') as file:
            book = list(csv.reader(file))
        self.assertEqual(book[1][1:], ['0', ALL, ALL, '0', 'over budget'] + ['fail'] * run + [''] * (len(CASES) - run))
        with tempfile.TemporaryDirectory() as reports:
            result = check(paths[0], '--budget', '2.5', '--reports', reports)
            self.assertEqual(result.returncode, 1)
            lines = result.stdout.rstrip('\n').split('\n')
            self.assertEqual(lines[-1], '0 passed, %d failed' % len(CASES))
            # How many cases the compile leaves room for depends on the machine's speed.
            self.assertRegex(lines[-2], r'^check: stopped at the budget of one submission \(2\.5 s for its compile '
                                        r'and cases\): (%d|%d|%d) cases not run \(.*, %s\)$'
                             % (len(CASES) - 2, len(CASES) - 1, len(CASES), CASES[-1]))
            # The report handed back names the submission as it is inside the download.
            with open(os.path.join(reports, os.path.basename(paths[0]) + '.txt'), encoding='utf-8') as file:
                self.assertEqual(file.read(), result.stdout.replace(self.top + '/', ''))

    def test_a_stopped_batch_keeps_its_grades_and_a_rerun_checks_only_what_is_missing(self):
        endless = os.path.join(self.top, 'sem_fim.c')
        with open(endless, 'w') as file:
            file.write('int main(void) { for (;;) {} }\n')
        first = folder_of(self.top, 'Ana_1', {'aluno.c': SOLUTION})
        slow = folder_of(self.top, 'Bia_2', {'aluno.c': endless})
        last = folder_of(self.top, 'Caio_3', {'aluno.c': SOLUTION})
        gradebook = os.path.join(self.top, 'notas.csv')
        grading = subprocess.Popen([CHECK, 'timesplit', first, slow, last, '--csv', gradebook, '--jobs', '1'],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not os.path.basename(first) in _gradebook_text(gradebook):
                time.sleep(0.05)
        finally:
            grading.kill()  # as a crash or a machine that stops would
            grading.communicate()
        with open(gradebook, encoding='utf-8', newline='') as file:
            book = list(csv.reader(file))
        self.assertEqual([row[0] for row in book[1:]], [os.path.basename(first)])
        # Were it checked again, the first would now fail every case.
        os.unlink(os.path.join(first, 'aluno.c'))
        shutil.copyfile(endless, os.path.join(first, 'aluno.c'))
        result = check(first, slow, last, '--csv', gradebook, '--timeout', '0.2')
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stderr, 'check: 1 of 3 submissions are graded in %s already, and kept (remove it '
                                        'to grade them again)\n' % gradebook)
        with open(gradebook, encoding='utf-8', newline='') as file:
            book = list(csv.reader(file))
        self.assertEqual([row[:6] for row in book[1:]], [
            [os.path.basename(first), ALL, '0', ALL, '100', 'passed'],
            [os.path.basename(slow), '0', ALL, ALL, '0', 'failed'],
            [os.path.basename(last), ALL, '0', ALL, '100', 'passed']])
        # A gradebook of other cases is no earlier run of these.
        result = check(first, last, '--csv', gradebook, '--case', 'zero')
        self.assertEqual(result.returncode, 2)
        self.assertIn('is a gradebook of other cases', result.stderr)

    def test_progress_shows_on_a_terminal(self):
        if shutil.which('tmux') is None:
            self.fail('tmux is not installed (tools/install-deps installs it)')
        paths = [folder_of(self.top, student, {'aluno.c': SOLUTION}) for student in ('Ana_1', 'Bia_2')]
        socket = 'check-progress-%d' % os.getpid()
        done = os.path.join(self.top, 'done')

        def tmux(*arguments):
            return subprocess.run(['tmux', '-L', socket, '-f', '/dev/null', *arguments], check=True,
                                  capture_output=True, text=True).stdout

        command = '%s; touch %s; exec sleep 60' % (shlex.join([CHECK, 'timesplit', *paths]), shlex.quote(done))
        tmux('new-session', '-d', '-s', 'grading', '-x', '150', '-y', '20', command)
        try:
            deadline = time.monotonic() + 120
            while not os.path.exists(done) and time.monotonic() < deadline:
                time.sleep(0.1)
            screen = tmux('capture-pane', '-p', '-t', 'grading')
        finally:
            subprocess.run(['tmux', '-L', socket, 'kill-server'], capture_output=True)
        self.assertIn('checked 2 of 2\n', screen)
        self.assertIn('2 submissions, %d cases each: 2 passed every case' % len(CASES), screen)


def _gradebook_text(path):
    try:
        with open(path, encoding='utf-8') as file:
            return file.read()
    except FileNotFoundError:
        return ''


if __name__ == '__main__':
    unittest.main()
