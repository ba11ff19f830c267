#!/usr/bin/env python3
"""ARCHITECTURE.md's "How to add", followed to the letter in a copy of the
tree: an eighteenth program (reads a number, writes its double) and an
exercise case of timesplit, then the tests that the two touch: the program
list, the new program's transcript and dialogue tests and timesplit's,
./check's tests that go over every program (the suite's programs, the plain
C solutions, a class at once, a Moodle download) and the site, built with
the new page.

The copy holds the files git knows of the working tree (what a commit of it
would hold); the release build of the copy builds only the two programs the
steps touched, and takes every other program from PROGRAMS_BIN (this
build's: the same sources). The copy is removed at the end.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS_BIN = os.environ.get('PROGRAMS_BIN', os.path.join(ROOT, 'build', 'release', 'bin'))
NAME = 'double2'
SESSION = 'Informe um numero: 21\nDobro: 42\n'
FILES = {
    'main.cpp': '''// Doubling: one read, one product.
#include "console.hpp"

int main()
{
    int n;

    console::escreve("Informe um numero: ");
    console::le("%d", n);
    // The double in 64 bits: that of every 32-bit number is true.
    console::escreve("Dobro: %d\\n", 2LL * n);
    return 0;
}
''',
    'README.md': '''# %s: the double of a number

Reads a whole number and writes its double.

## Sample session

```text
%s```
''' % (NAME, SESSION),
    'LEIAME.md': '''# %s: o dobro de um numero

Le um numero inteiro e escreve o seu dobro.

## Sessão de exemplo

```text
%s```
''' % (NAME, SESSION),
    'cases.txt': '''# %s: one prompt, one "%%d", the double.

case sample
  exercise
  expect "Informe um numero: "
  send   "21\\n"
  expect "Dobro: 42\\n"
''' % NAME,
}
ENTRY = {'name': NAME, 'group': 'Straight-line programs', 'grupo': 'Programas sem laços',
         'title': 'the double of a number', 'does': 'reads a number and writes its double',
         'technique': 'one product', 'tecnica': 'um produto', 'resumo': 'le um numero e escreve o seu dobro'}
SOLUTION = '''/* double2 in plain C. */
#include <stdio.h>

int main(void)
{
    int n;
    printf("Informe um numero: ");
    fflush(stdout);
    if (scanf("%d", &n) != 1)
        return 1;
    printf("Dobro: %lld\\n", 2LL * n);
    return 0;
}
'''
TIMESPLIT_CASE = '''
# Two hours and a second: the minutes between are zero.
case two_hours_and_a_second
  exercise
  stdin  "7201\\n"
  stdout "Informe os segundos: Resultado: 2h 0m 1s"
'''
TESTS = ('suite.program_list', 'transcript.%s' % NAME, 'dialogue.%s' % NAME, 'transcript.timesplit',
         'dialogue.timesplit', 'check.own_programs_pass', 'check.plain_c_solutions_pass',
         'check.submissions_of_a_class_at_once', 'check.moodle_worksheet_reads_back_as_moodle_imports_it',
         'check.moodle_download_forms_are_graded_or_told')


def run(*command, cwd, **options):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise AssertionError('%s failed (status %d):\n%s%s' % (
            ' '.join(command), result.returncode, result.stdout[-20000:], result.stderr[-20000:]))
    return result.stdout


def copy_of_the_tree(scratch):
    listed = run('git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard', cwd=ROOT)
    for name in filter(None, listed.split('\0')):
        source = os.path.join(ROOT, name)
        if os.path.lexists(source):  # not a file deleted since its commit
            os.makedirs(os.path.join(scratch, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(source, os.path.join(scratch, name), follow_symlinks=False)


def follow_the_guide(scratch):
    """The steps of "How to add": a program, then a case."""
    folder = os.path.join(scratch, 'Programas', NAME)
    os.mkdir(folder)
    for name, text in FILES.items():
        with open(os.path.join(folder, name), 'w', encoding='utf-8') as file:
            file.write(text)
    listed = os.path.join(scratch, 'Programas', 'programs.json')
    with open(listed, encoding='utf-8') as file:
        programs = json.load(file)
    with open(listed, 'w', encoding='utf-8') as file:
        json.dump(programs + [ENTRY], file, indent=2, ensure_ascii=False)
        file.write('\n')
    with open(os.path.join(scratch, 'tests', 'check', 'solutions', NAME + '.c'), 'w') as file:
        file.write(SOLUTION)
    run(sys.executable, 'tools/suite/cli.py', 'readme-table', '--write', cwd=scratch)
    with open(os.path.join(scratch, 'Programas', 'timesplit', 'cases.txt'), 'a') as file:
        file.write(TIMESPLIT_CASE)


class TheGuidesRecipeIsTheWholeRecipe(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='suite-recipe-')
        self.addCleanup(shutil.rmtree, self.scratch)
        copy_of_the_tree(self.scratch)
        follow_the_guide(self.scratch)

    def test_a_program_and_a_case_added_by_the_guide_pass_the_tests_they_touch(self):
        scratch = self.scratch
        run('cmake', '--preset', 'release', cwd=scratch)
        bin_folder = os.path.join(scratch, 'build', 'release', 'bin')
        run('cmake', '--build', '--preset', 'release', '--target', NAME, 'timesplit', cwd=scratch)
        for name in os.listdir(PROGRAMS_BIN):
            if not os.path.exists(os.path.join(bin_folder, name)):
                os.symlink(os.path.join(PROGRAMS_BIN, name), os.path.join(bin_folder, name))
        selected = '^(%s)$' % '|'.join(name.replace('.', r'\.') for name in TESTS)
        # One at a time: the class's budgets are of a submission alone on the machine.
        output = run('ctest', '--preset', 'release', '-R', selected, '-j', '1', cwd=scratch)
        self.assertIn('100%% tests passed, 0 tests failed out of %d' % len(TESTS), output)

        # The site, with the new program's page and its exercise cases.
        run(os.path.join(ROOT, 'web', 'install'), cwd=ROOT)
        os.symlink(os.path.join(ROOT, 'web', 'node_modules'), os.path.join(scratch, 'web', 'node_modules'))
        run('cmake', '--preset', 'wasm', cwd=scratch)
        run('cmake', '--build', '--preset', 'wasm', '--target', 'programs', cwd=scratch)
        run('node', 'web/build-site.mjs', cwd=scratch)
        site = os.path.join(scratch, 'build', 'wasm', 'site')
        with open(os.path.join(site, 'index.html'), encoding='utf-8') as file:
            self.assertIn('href="%s/"' % NAME, file.read())
        with open(os.path.join(site, NAME, 'exercise.json'), encoding='utf-8') as file:
            self.assertEqual([case['name'] for case in json.load(file)], ['sample'])
        with open(os.path.join(site, 'timesplit', 'exercise.json'), encoding='utf-8') as file:
            self.assertIn('two_hours_and_a_second', [case['name'] for case in json.load(file)])


if __name__ == '__main__':
    unittest.main()
