#!/usr/bin/env python3
"""The suite's shared facts (tools/suite) as their users meet them: a
malformed cases file is one line naming its file and line, and status 2; a
written case reads back as itself; the command line gives the cases and the
judgment the browser tests code against; the program list agrees with the
folders, the programs' notes (README.md, LEIAME.md) and the README's table;
the driver takes a probe of a program waiting for input.

One class per group; run one with: test_suite.py CaseFormat."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLI = os.path.join(ROOT, 'tools', 'suite', 'cli.py')
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import cases, driver, programs  # noqa: E402


def cli(*arguments, stdin=None):
    return subprocess.run([sys.executable, CLI, *arguments], input=stdin, capture_output=True, text=True,
                          timeout=60)


def cases_file(folder, data, name='cases.txt'):
    path = os.path.join(folder, name)
    with open(path, 'wb') as file:
        file.write(data)
    return path


# what is wrong, the file, its line, a fragment of the message
MALFORMED = [
    ('case with nothing after it', b'case a\n  stdout "x"\n\ncase\n', 4, '"case" needs a name after it'),
    ('case name on the next line', b'case\n  sample\n  stdout "x"\n', 1, '"case" needs a name after it'),
    ('repeat with no count', b'case a\n  stdout "x" *\n', 2, '"*" needs a count after it'),
    ('repeat by a word', b'case a\n  stdout "x" * many\n', 2, '"*" needs a count after it'),
    ('repeat of nothing', b'case a\n  stdout * 3\n', 2, '"stdout" needs a string after it'),
    ('repeat past the bound', b'case a\n  stdout "x" * 99999999999\n', 2, 'comes to more than 256 MiB'),
    ('status in words', b'case a\n  stdout ""\n  status zero\n', 3,
     '"status" takes an exit status, a whole number from 0 to 255, not "zero"'),
    ('status past 255', b'case a\n  stdout ""\n  status 256\n', 3, 'not "256"'),
    ('status with nothing after it', b'case a\n  stdout ""\n  status\n', 3, '"status" needs an exit status'),
    ('stack limit of 0', b'case a\n  stdout ""\n  stack-limit 0\n', 3, 'a whole number of KiB above 0, not "0"'),
    ('timeout in words', b'case a\n  stdout ""\n  timeout ten\n', 3, 'a number of seconds above 0'),
    ('unknown field', b'case a\n  stdout ""\n  stdot "x"\n', 3, 'unknown field "stdot" in case a'),
    ('unterminated string', b'case a\n  stdout "x\n  status 1\n', 2, 'a string is not closed on its line'),
    ('string closed by an escaped quote', b'case a\n  stdout "x\\"\n', 2, 'a string is not closed'),
    ('unknown escape', b'case a\n  stdout "\\q"\n', 2, 'unknown escape \\q'),
    ('short hexadecimal escape', b'case a\n  stdout "\\x4"\n', 2, '\\x takes two hexadecimal digits'),
    ('two cases of one name', b'case a\n  stdout ""\n\ncase a\n  stdout ""\n', 4,
     'two cases are named a (the first on line 1)'),
    ('field before the first case', b'# notes\nstdout "x"\ncase a\n  stdout ""\n', 2,
     'field "stdout" before the first case'),
    ('string outside a field', b'case a\n  stdout ""\n  status 1 "x"\n', 3, 'a string outside a field'),
    ('field given twice', b'case a\n  stdout "x"\n  stdout "y"\n', 3, '"stdout" is given twice in case a'),
    ('unknown build', b'case a\n  only native linux\n  stdout ""\n', 2, 'not "linux"'),
    ('no stdout', b'case a\n  stdin "1\\n"\n', 1, 'case a gives no stdout'),
    ('dialogue with a stdin', b'case a\n  stdin "1"\n  expect "x"\n', 1, 'a dialogue gives its input and output'),
    ('or-stdout outside an exercise', b'case a\n  stdout "x"\n  or-stdout "y"\n', 1, 'belongs to an exercise case'),
]


class CaseFormat(unittest.TestCase):
    def test_a_malformed_file_is_one_line_with_its_file_and_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, data, line, message in MALFORMED:
                with self.subTest(what=what):
                    path = cases_file(folder, data)
                    result = cli('cases', path)
                    self.assertEqual((result.returncode, result.stdout), (2, ''))
                    quoted = data.split(b'\n')[line - 1].strip().decode()
                    self.assertTrue(result.stderr.startswith('%s:%d: ' % (path, line)), result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertTrue(result.stderr.endswith('(the line: %s)\n' % quoted), result.stderr)
            # The runner and the configuration say it the same way.
            path = cases_file(folder, MALFORMED[2][1])
            runner = subprocess.run([sys.executable, os.path.join(ROOT, 'tests', 'transcript', 'run_cases.py'),
                                     '--cases', path, '--program', '/bin/true'], capture_output=True, text=True)
            self.assertEqual((runner.returncode, runner.stderr.count('\n')), (2, 1), runner.stderr)
            self.assertTrue(runner.stderr.startswith(path + ':2: '), runner.stderr)
            os.makedirs(os.path.join(folder, 'Programas', 'classlist'))
            os.rename(path, os.path.join(folder, 'Programas', 'classlist', 'cases.txt'))
            result = cli('dialogue-programs', os.path.join(folder, 'Programas'))
            self.assertEqual((result.returncode, result.stderr.count('\n')), (2, 1), result.stderr)

    def test_a_written_case_reads_back_as_itself(self):
        every_byte = bytes(range(256))
        table = [
            cases.Case(name='every_byte', stdin=every_byte, stdout=every_byte + b'\n\n', status=1,
                       stderr=b'\0' + b'1\x00\x1b[2J', comment='all of them\n\nand a blank line',
                       comment_pt='todos eles\n\ne uma linha em branco'),
            cases.Case(name='dialogue', steps=[cases.Step('expect', b'Informe: '), cases.Step('send', b'7\r\n'),
                                               cases.Step('expect', b'"7"\n')],
                       stdin=b'7\r\n', stdout=b'Informe: "7"\n', exercise=True, or_stdout=[b'x'],
                       only=('native', 'wasm'), console_clear=True),
            cases.Case(name='limits', stdout=b'', timeout=2.5, max_memory=64, address_space_limit=256,
                       stack_limit=8192, output_full=True),
            cases.Case(name='empty_output'),
        ]
        for case in table:
            with self.subTest(case=case.name):
                written = cases.write(case)
                read = cases.parse(written.encode('ascii'))
                self.assertEqual(len(read), 1)
                read[0].line = case.line
                self.assertEqual(read[0], case, written)

    def test_cases_as_json_have_the_agreed_keys(self):
        data = (b'# the sample\n# session\n# pt: a sess\xc3\xa3o\n# de exemplo\ncase sample\n  exercise\n'
                b'  expect "Nome: "\n  send "\xe9\\n"\n'
                b'  expect "ok\\n"\n\n# not this one\n\ncase deep\n  only native\n  stdin "1"\n  stdout "x"\n'
                b'  status 1\n  stderr "no"\n  max-memory 8\n  address-space-limit 256\n  stack-limit 4096\n'
                b'  timeout 2.5\n  output-full\n  console-clear\n')
        with tempfile.TemporaryDirectory() as folder:
            result = cli('cases', cases_file(folder, data))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout), [
            {'name': 'sample', 'stdin': '\xe9\n', 'stdout': 'Nome: ok\n', 'or_stdout': [], 'stderr': None,
             'status': 0, 'timeout': 10, 'max_memory': None, 'address_space_limit': None, 'stack_limit': None,
             'output_full': False, 'console_clear': False,
             'steps': [['expect', 'Nome: '], ['send', '\xe9\n'], ['expect', 'ok\n']], 'exercise': True,
             'only': ['native', 'windows', 'wasm'], 'comment': 'the sample\nsession',
             'comment_pt': 'a sessão\nde exemplo'},
            {'name': 'deep', 'stdin': '1', 'stdout': 'x', 'or_stdout': [], 'stderr': 'no', 'status': 1,
             'timeout': 2.5, 'max_memory': 8, 'address_space_limit': 256, 'stack_limit': 4096,
             'output_full': True, 'console_clear': True, 'steps': [], 'exercise': False, 'only': ['native'],
             'comment': None, 'comment_pt': None},
        ])


def raw_run(case, stdout, dialogue=False, stderr='', status=0, failure=None, max_rss_kib=None, **more):
    return dict(case=case, dialogue=dialogue, stdout=stdout, stderr=stderr, status=status, failure=failure,
                max_rss_kib=max_rss_kib, **more)


JUDGED = b'''case sample
  expect "Informe: "
  send   "7\\n"
  expect "7\\n"

case error
  stdin  "x"
  stdout "Informe: "
  status 1
  stderr "esperado\\n"
  max-memory 2

case wasm_only
  only wasm
  stdin "1"
  stdout "1"
'''


class Judge(unittest.TestCase):
    def judge(self, runs, *options):
        with tempfile.TemporaryDirectory() as folder:
            result = cli('judge', '--cases', cases_file(folder, JUDGED), *options, stdin=json.dumps(runs))
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_each_run_gets_the_suites_judgment_in_order(self):
        runs = [
            (raw_run('sample', 'Informe: 7\n', dialogue=True), []),
            (raw_run('error', 'Informe: ', stderr='p: esperado\n', status=1, max_rss_kib=2048), []),
            (raw_run('sample', 'Informe: 7', status=1),
             ['exit status 1, expected 0', "stdout differs:\n  expected b'Informe: 7\\n'\n  actual   b'Informe: 7'"]),
            (raw_run('sample', 'Informe: 7\n', status=-11), ['ended by signal 11']),
            (raw_run('error', 'Informe: ', stderr='outro\n', status=1),
             ["stderr lacks b'esperado\\n'", "stderr: b'outro\\n'"]),
            (raw_run('sample', 'Informe: 7\n', stderr='aviso\n'), ['unexpected stderr', "stderr: b'aviso\\n'"]),
            (raw_run('error', 'Informe: ', stderr='p: esperado\n', status=1, max_rss_kib=2049),
             ['held 2049 KiB, more than 2 MiB', "stderr: b'p: esperado\\n'"]),
            (raw_run('sample', '', status=None, failure='prompt still waits in a buffer'),
             ['prompt still waits in a buffer', "stdout differs:\n  expected b'Informe: 7\\n'\n  actual   b''"]),
            (raw_run('sample', 'Informe: 7\n', status=None), ['no exit status, expected 0']),
            (raw_run('sample', 'Informe: 7\n', seconds=11.5), ['took 11.5 s, more than 10 s']),
        ]
        judged = self.judge([run for run, _ in runs], '--build', 'native')
        self.assertEqual(judged, [{'case': run['case'], 'dialogue': run['dialogue'], 'problems': problems}
                                  for run, problems in runs])

    def test_sanitizer_reports_crlf_and_the_time_scale(self):
        reports = ['==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\n',
                   'main.c:3:9: runtime error: signed integer overflow\n',
                   '==7==ERROR: LeakSanitizer: detected memory leaks\n']
        judged = self.judge([raw_run('error', 'Informe: ', stderr='esperado\n' + report, status=1)
                             for report in reports], '--build', 'native')
        self.assertEqual([[p for p in run['problems'] if p.startswith('sanitizer')] for run in judged],
                         [['sanitizer report (AddressSanitizer)'], ['sanitizer report (UndefinedBehaviorSanitizer)'],
                          ['sanitizer report (LeakSanitizer)']])
        # Room that could not be had is a warning, not a report.
        warning = '==7==WARNING: AddressSanitizer failed to allocate 0x100000000 bytes\np: esperado\n'
        self.assertEqual(self.judge([raw_run('error', 'Informe: ', stderr=warning, status=1)], '--build', 'native'),
                         [{'case': 'error', 'dialogue': False, 'problems': []}])
        self.assertEqual(self.judge([raw_run('sample', 'Informe: 7\r\n', stderr=''),
                                     raw_run('error', 'Informe: ', stderr='p: esperado\r\n', status=1)],
                                    '--build', 'windows', '--crlf'),
                         [{'case': 'sample', 'dialogue': False, 'problems': []},
                          {'case': 'error', 'dialogue': False, 'problems': []}])
        self.assertEqual(self.judge([raw_run('wasm_only', '1', seconds=35)], '--build', 'wasm', '--time-scale', '4'),
                         [{'case': 'wasm_only', 'dialogue': False, 'problems': []}])

    def test_a_request_it_cannot_answer_is_one_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            path = cases_file(folder, JUDGED)
            for runs, build, message in [
                ('[{', 'native', 'standard input is not JSON'),
                (json.dumps([raw_run('nosuch', '')]), 'native', 'has no case named "nosuch"'),
                (json.dumps([raw_run('wasm_only', '1')]), 'native', 'case wasm_only is not run in the native build'),
                (json.dumps([raw_run('error', '', dialogue=True)]), 'native', 'case error has no dialogue'),
                (json.dumps([{'case': 'sample'}]), 'native', 'run 1 lacks dialogue, stdout'),
                (json.dumps([raw_run('sample', '\u0100')]), 'native', 'beyond Latin-1'),
            ]:
                with self.subTest(message=message):
                    result = cli('judge', '--cases', path, '--build', build, stdin=runs)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.count('\n')), (2, '', 1))
                    self.assertIn(message, result.stderr)


class ProgramList(unittest.TestCase):
    def test_folders_headings_and_the_readme_table_agree_with_the_list(self):
        self.assertEqual(programs.disagreements(), [])
        result = cli('readme-table')
        self.assertEqual((result.returncode, result.stderr), (0, ''))

    def test_a_reader_that_stops_early_is_no_error(self):
        # As `cli.py cases FILE | head -c 1` in a script.
        with subprocess.Popen([sys.executable, CLI, 'cases', os.path.join(ROOT, 'Programas', 'classlist', 'cases.txt')],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            process.stdout.read(1)
            process.stdout.close()
            stderr = process.stderr.read()
        self.assertEqual((process.returncode, stderr), (0, b''))

    def test_no_text_states_how_many_programs_there_are(self):
        # A count in prose goes stale as soon as a program is added.
        count = len(programs.load())
        words = {17: ('seventeen', 'dezessete'), 18: ('eighteen', 'dezoito'), 19: ('nineteen', 'dezenove'),
                 20: ('twenty', 'vinte')}.get(count, ())
        stated = re.compile(r'\b(?:%s)\b(?: [a-z`.]+){0,3}? (?:programs?|programas?|`\.exe`)'
                            % '|'.join((str(count),) + words), re.IGNORECASE)
        texts = ['README.md', 'ARCHITECTURE.md', 'cmake/LEIA-ME.txt', 'bench/README.md'] + \
            ['docs/' + name for name in os.listdir(os.path.join(ROOT, 'docs')) if name.endswith('.md')]
        for text in texts:
            with open(os.path.join(ROOT, text), encoding='utf-8') as file:
                for number, line in enumerate(file, 1):
                    self.assertIsNone(stated.search(line), '%s:%d: %s' % (text, number, line.strip()))

    def test_a_disagreement_is_found(self):
        listed = programs.load()
        session = '## Sample session\n\n```text\nInforme: 1\n```\n'
        # The first program's README, the second's LEIAME (its heading and
        # its session) disagree; the third has no LEIAME; the fourth, no folder.
        notes = [(listed[0], '# %s: another title\n' % listed[0].name, '# %s: título\n' % listed[0].name),
                 (listed[1], '# %s: %s\n%s' % (listed[1].name, listed[1].title, session),
                  '# %s:\n%s' % (listed[1].name, session.replace('1', '2'))),
                 (listed[2], '# %s: %s\n' % (listed[2].name, listed[2].title), None)]
        with tempfile.TemporaryDirectory() as folder:
            for program, readme, leiame in notes:
                os.makedirs(os.path.join(folder, program.name))
                for name, text in [('README.md', readme), ('LEIAME.md', leiame)]:
                    if text is not None:
                        with open(os.path.join(folder, program.name, name), 'w', encoding='utf-8') as file:
                            file.write(text)
            os.makedirs(os.path.join(folder, 'stray'))
            found = programs.disagreements(listed[:4], folder)
            self.assertEqual(found, [
                'Programas/stray is a folder that programs.json does not list',
                'Programas/%s/README.md begins "# %s: another title", not "# %s: %s"'
                % (listed[0].name, listed[0].name, listed[0].name, listed[0].title),
                'Programas/%s/LEIAME.md begins "# %s:", not "# %s: <título>"'
                % (listed[1].name, listed[1].name, listed[1].name),
                "Programas/%s/LEIAME.md's sample session is not README.md's" % listed[1].name,
                'Programas/%s has no LEIAME.md, its notes in Portuguese' % listed[2].name,
                'programs.json lists %s, and Programas/%s is no folder' % (listed[3].name, listed[3].name)])
            readme = os.path.join(folder, 'README.md')
            with open(programs.README, encoding='utf-8') as file:
                text = file.read()
            with open(readme, 'w', encoding='utf-8') as file:
                file.write(text.replace(listed[3].does, 'something else'))
            self.assertIn('regenerate it: tools/suite/cli.py readme-table --write',
                          programs.readme_table_problem(readme))
            programs.write_readme_table(readme)
            with open(readme, encoding='utf-8') as file:
                self.assertEqual(file.read(), text)


def waits_on_read(pid):
    """The probe a jail will give: the process blocks in read(2) on its
    standard input (x86-64 and aarch64 system call numbers)."""
    try:
        with open('/proc/%d/syscall' % pid) as file:
            fields = file.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] in ('0', '63') and int(fields[1], 16) == 0


# A prompt left in the buffer of a pipe, and one flushed before the read.
UNFLUSHED = [sys.executable, '-c', 'import io, os; out = io.BufferedWriter(io.FileIO(1, "w")); '
             'out.write(b"Informe: "); out.write(os.read(0, 99)); out.flush()']
FLUSHED = [sys.executable, '-c', 'print("Informe: ", end="", flush=True); print(input())']
READ_AGAIN = [sys.executable, '-c', 'import sys; print("Informe: ", end="", flush=True); print(input(), flush=True); '
              'sys.stdin.read(); print("fim")']
STEPS = [cases.Step('expect', b'Informe: '), cases.Step('send', b'7\n'), cases.Step('expect', b'7\n')]


class Driver(unittest.TestCase):
    def test_a_probe_of_the_read_stands_for_the_wait_of_silence(self):
        limits = driver.Limits(timeout=10)
        started = time.monotonic()
        run = driver.run_dialogue(driver.Launch(UNFLUSHED, waits_for_input=waits_on_read), limits, STEPS)
        self.assertLess(time.monotonic() - started, driver.PROMPT_WAIT)
        self.assertTrue(run.failure.startswith('prompt still waits in a buffer'), run.failure)
        run = driver.run_dialogue(driver.Launch(FLUSHED, waits_for_input=waits_on_read), limits, STEPS)
        self.assertEqual((run.failure, run.stdout, run.status), (None, b'Informe: 7\n', 0))
        # On a terminal a missing prompt is a difference to show, not a fault:
        # the answer is typed as soon as the probe sees the read.
        started = time.monotonic()
        run = driver.run_on_terminal(driver.Launch(UNFLUSHED, waits_for_input=waits_on_read), limits, STEPS)
        self.assertEqual((run.stdout, run.status, run.reads), (b'Informe: 7\n', 0, [0]))
        self.assertLess(time.monotonic() - started, driver.QUIET_WAIT)

    def test_a_read_after_the_last_answer_is_recorded_before_the_end_of_input(self):
        run = driver.run_on_terminal(driver.Launch(READ_AGAIN, waits_for_input=waits_on_read),
                                     driver.Limits(timeout=10), STEPS)
        self.assertEqual((run.stdout, run.status, run.reads), (b'Informe: 7\nfim\n', 0, [9, 11]))

    def test_a_dialogue_whose_output_is_full_gets_its_sends_as_its_input(self):
        steps = [cases.Step('expect', b'a: '), cases.Step('send', b'1\n'), cases.Step('expect', b'b: '),
                 cases.Step('send', b'2\n')]
        run = driver.run_dialogue(driver.Launch(['sh', '-c', 'cat >&2']), driver.Limits(timeout=10), steps,
                                  output_full=True)
        self.assertEqual((run.failure, run.stdout, run.stderr, run.status), (None, b'', b'1\n2\n', 0))

    def test_a_command_prefix_and_the_stack_limit_reach_the_program(self):
        launch = driver.Launch(['sh', '-c', 'echo $GREETING; ulimit -s; cat'], prefix=['env', 'GREETING=oi'])
        run = driver.run_pipes(launch, driver.Limits(timeout=10, stack_kib=4096), b'x')
        self.assertEqual((run.stdout, run.status), (b'oi\n4096\nx', 0))


if __name__ == '__main__':
    unittest.main()
