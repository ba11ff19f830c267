#!/usr/bin/env python3
"""The language ./check speaks: from LANGUAGE, LC_ALL, LC_MESSAGES and LANG
as gettext's programs take them, or --lang; and the report, the table and a
refusal of a run in it, end to end through ./check (the report's own lines
are held in both languages by test_report_table.py)."""

import json
import os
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

from checker import words  # noqa: E402

LANGUAGE_VARIABLES = ('LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG')
READS_FIRST = os.path.join(HERE, 'mistakes', 'timesplit_reads_before_its_prompt.c')
SOLUTION = os.path.join(HERE, 'solutions', 'timesplit.c')

# (the environment, --lang, the catalogue spoken)
CHOICES = [
    ({}, None, 'en'),
    ({'LANG': 'pt_BR.UTF-8'}, None, 'pt-BR'),
    ({'LANG': 'pt_BR'}, None, 'pt-BR'),
    ({'LANG': 'pt'}, None, 'pt-BR'),
    ({'LANG': 'pt_PT.UTF-8'}, None, 'pt-BR'),
    ({'LANG': 'pt_BR.ISO-8859-1@euro'}, None, 'pt-BR'),
    ({'LANG': 'en_US.UTF-8'}, None, 'en'),
    ({'LANG': 'de_DE.UTF-8'}, None, 'en'),
    ({'LANG': 'C'}, None, 'en'),
    ({'LANG': 'C.UTF-8'}, None, 'en'),
    ({'LANG': 'POSIX'}, None, 'en'),
    # LC_ALL over LC_MESSAGES over LANG; an empty one is not set.
    ({'LANG': 'pt_BR.UTF-8', 'LC_ALL': 'en_US.UTF-8'}, None, 'en'),
    ({'LANG': 'en_US.UTF-8', 'LC_MESSAGES': 'pt_BR.UTF-8'}, None, 'pt-BR'),
    ({'LC_MESSAGES': 'pt_BR.UTF-8', 'LC_ALL': 'en_GB.UTF-8'}, None, 'en'),
    ({'LANG': 'pt_BR.UTF-8', 'LC_ALL': ''}, None, 'pt-BR'),
    # LANGUAGE, a list in order of preference, over the locale, but not
    # where the locale is C.
    ({'LANG': 'en_US.UTF-8', 'LANGUAGE': 'pt_BR:en'}, None, 'pt-BR'),
    ({'LANG': 'pt_BR.UTF-8', 'LANGUAGE': 'en_GB:pt'}, None, 'en'),
    ({'LANG': 'en_US.UTF-8', 'LANGUAGE': 'fr:de:pt'}, None, 'pt-BR'),
    ({'LANG': 'pt_BR.UTF-8', 'LANGUAGE': 'fr'}, None, 'en'),
    ({'LANG': 'C.UTF-8', 'LANGUAGE': 'pt_BR'}, None, 'en'),
    ({'LANGUAGE': 'pt_BR'}, None, 'en'),
    ({'LC_ALL': 'C', 'LANG': 'pt_BR.UTF-8', 'LANGUAGE': 'pt'}, None, 'en'),
    ({'LANG': 'pt_BR.UTF-8', 'LANGUAGE': '::'}, None, 'pt-BR'),
    # --lang over all of them.
    ({'LANG': 'pt_BR.UTF-8', 'LANGUAGE': 'pt'}, 'en', 'en'),
    ({'LC_ALL': 'C'}, 'pt', 'pt-BR'),
    ({}, 'pt-BR', 'pt-BR'),
]


def check(*arguments, **environment):
    """./check in exactly these language variables."""
    given = {name: value for name, value in os.environ.items() if name not in LANGUAGE_VARIABLES}
    return subprocess.run([CHECK, 'timesplit', *arguments], capture_output=True, text=True, timeout=300,
                          env=dict(given, **environment))


class Language(unittest.TestCase):
    def test_the_environment_and_lang_choose_the_language(self):
        for environment, given, spoken in CHOICES:
            with self.subTest(environment=environment, lang=given):
                self.assertEqual(words.chosen(environment, given), spoken)

    def test_the_report_is_in_the_language_chosen(self):
        portuguese = check(READS_FIRST, '--case', 'sample', LANG='pt_BR.UTF-8')
        self.assertEqual(portuguese.returncode, 1, portuguese.stderr)
        self.assertIn('\nFALHOU sample (num terminal)\n  entrada (as respostas digitadas):\n', portuguese.stdout)
        self.assertIn('\n  leitura antes da pergunta: o programa esperou a entrada antes de escrever '
                      '"Informe os segundos: "', portuguese.stdout)
        self.assertTrue(portuguese.stdout.endswith('\n0 passaram, 1 falhou\n'), portuguese.stdout)
        for environment, arguments in (({'LANG': 'en_US.UTF-8'}, ()), ({'LANG': 'pt_BR.UTF-8'}, ('--lang', 'en')),
                                       ({'LC_ALL': 'C', 'LANGUAGE': 'pt_BR'}, ())):
            with self.subTest(environment=environment, arguments=arguments):
                english = check(READS_FIRST, '--case', 'sample', *arguments, **environment)
                self.assertIn('\nFAIL sample (on a terminal)\n  input (the answers typed):\n', english.stdout)
                self.assertTrue(english.stdout.endswith('\n0 passed, 1 failed\n'), english.stdout)

    def test_json_keeps_its_data_english_and_its_words_in_the_language(self):
        done = check(os.path.join(HERE, 'mistakes', 'timesplit_loops_after_its_result.c'), '--json', '--lang', 'pt')
        document = json.loads(done.stdout)
        self.assertEqual(document['verdict'], 'failed')
        self.assertIn('passed', document['cases'][0])
        self.assertTrue(document['notes'] and all('o programa leu a entrada mais uma vez' in note
                                                  for note in document['notes']), document['notes'])

    def test_a_refusal_and_the_table_are_in_the_language_chosen(self):
        refused = check('nenhum.c', LANG='pt_BR.UTF-8')
        self.assertEqual((refused.returncode, refused.stderr), (2, 'check: nenhum.c: arquivo não encontrado\n'))
        with tempfile.TemporaryDirectory() as folder:
            windows = os.path.join(folder, 'programa.exe')
            with open(windows, 'wb') as file:
                file.write(b'MZ' + bytes(62))
            table = check(SOLUTION, windows, '--lang', 'pt')
        rows = table.stdout.splitlines()
        self.assertEqual(rows[0].split(), ['entrega', 'passaram', 'falharam'])
        self.assertEqual(rows[2].split(None, 3)[1:], ['-', '-', 'sem fonte: é um programa do Windows (.exe), que '
                                                      'não roda aqui: entregue o fonte (o arquivo .c ou .cpp) no '
                                                      'lugar dele'])
        self.assertEqual(rows[-1], '2 entregas, 12 casos cada: 1 passou em todos os casos, 0 falharam em algum, '
                                   '0 não compilaram, 1 não tinha programa para rodar')

    def test_a_class_graded_at_a_portuguese_terminal_reads_in_portuguese(self):
        if shutil.which('tmux') is None:
            self.fail('tmux is not installed (tools/install-deps installs it)')
        socket = 'check-language-%d' % os.getpid()
        with tempfile.TemporaryDirectory() as folder:
            done = os.path.join(folder, 'done')
            grading = shlex.join(['env', '-u', 'LANGUAGE', '-u', 'LC_ALL', '-u', 'LC_MESSAGES', 'LANG=pt_BR.UTF-8',
                                  CHECK, 'timesplit', SOLUTION, READS_FIRST])

            def tmux(*arguments):
                return subprocess.run(['tmux', '-u', '-L', socket, '-f', '/dev/null', *arguments], check=True,
                                      capture_output=True, text=True).stdout

            tmux('new-session', '-d', '-s', 'grading', '-x', '150', '-y', '20',
                 '%s; touch %s; exec sleep 60' % (grading, shlex.quote(done)))
            try:
                deadline = time.monotonic() + 120
                while not os.path.exists(done) and time.monotonic() < deadline:
                    time.sleep(0.1)
                screen = tmux('capture-pane', '-p', '-t', 'grading')
            finally:
                subprocess.run(['tmux', '-L', socket, 'kill-server'], capture_output=True)
        rows = screen.splitlines()
        self.assertEqual(rows[0].split(), ['entrega', 'passaram', 'falharam'], screen)
        self.assertIn('verificadas 2 de 2\n', screen)
        self.assertIn('2 entregas, 12 casos cada: 1 passou em todos os casos, 1 falhou em algum, 0 não compilaram, '
                      '0 não tinham programa para rodar', screen)


if __name__ == '__main__':
    unittest.main()
