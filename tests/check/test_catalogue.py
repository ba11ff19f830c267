#!/usr/bin/env python3
"""The words' catalogues (tools/judgment/words/): every entry in each
language, with the same placeholders and, where one language has plural
forms, plural forms in every language, counted by the same parameter; and
no sentence for a person written in ./check's Python outside them.
web/tests/catalogue.test.mjs scans the JavaScript."""

import ast
import glob
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import words  # noqa: E402

# What a string literal holds when it is a sentence: two words in a row.
SENTENCE = re.compile(r'[A-Za-z]{2,}[,;:]? [A-Za-z]{2,}')
SCANNED = ['tools/checker/*.py']
# Keyword arguments whose texts are not the catalogue's: --help stays
# English, as argparse's own words around it are.
HELP_KEYWORDS = {'help', 'description'}
# Literals that look like sentences but are not for a person, by file.
NOT_FOR_A_PERSON = {
    # GitHub's workflow, its YAML and the names its reporter and Classroom
    # look for; the C source and the commands a student copies.
    'tools/checker/classroom.py': {'Autograding Tests', 'Checkout code', 'Autograding Reporter',
                                   '"on": [push, workflow_dispatch]', '  checks: write', '  actions: read',
                                   '  contents: read', '    runs-on: ubuntu-latest',
                                   '        uses: actions/checkout@v4',
                                   '#include <stdio.h>\n#include <stdlib.h>\n\nint main(void)\n{\n',
                                   '       git add %s', '       git commit -m "%s"', '       git push'},
    # The C source that tells whether the sanitizers link and start.
    'tools/checker/build.py': {'int main(void) { return 0; }\n'},
    # The gradebook's verdicts, a column of the CSV (data for scripts).
    'tools/checker/grade.py': {'compile error', 'over budget', 'no source'},
    # What the C library says of a full table of open files, looked for in
    # a sanitizer's report.
    'tools/checker/jail.py': {'Too many open files'},
    # Moodle's headings of a worksheet's columns, in each of its languages:
    # what a worksheet holds, looked for.
    'tools/checker/worksheet.py': {'Maximum Grade', 'Last modified (grade)', 'Feedback comments',
                                   'Última modificação (nota)', 'Comentários de feedback'},
    # VPL's statements, the format of its cases file.
    'tools/checker/vpl.py': {'grade reduction', 'fail message', 'program to run', 'program arguments',
                             'expected exit code', 'multiline end', 'multiline end = ', 'fail message = '},
}


def placeholders(entry):
    texts = [entry['one'], entry['other']] if isinstance(entry, dict) else [entry]
    return {name for text in texts for name in words.PLACEHOLDER.findall(text)}


def docstrings(tree):
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) and node.body:
            first = node.body[0]
            if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant):
                found.add(id(first.value))
    return found


def help_texts(tree):
    return {id(part) for node in ast.walk(tree) if isinstance(node, ast.keyword) and node.arg in HELP_KEYWORDS
            for part in ast.walk(node.value)}


def regexes(tree):
    """The patterns given to re's functions: what a program or a compiler
    writes, looked for."""
    return {id(part) for node in ast.walk(tree) if isinstance(node, ast.Call)
            and isinstance(node.func, ast.Attribute) and isinstance(node.func.value, ast.Name)
            and node.func.value.id == 're' for argument in node.args[:1] for part in ast.walk(argument)}


def sentences(path):
    """(line, text) of each string literal of the file that looks like a
    sentence, docstrings, --help texts, patterns and the allowed aside."""
    with open(path, encoding='utf-8') as file:
        tree = ast.parse(file.read(), path)
    skipped = docstrings(tree) | help_texts(tree) | regexes(tree)
    allowed = NOT_FOR_A_PERSON.get(os.path.relpath(path, ROOT), set())
    return [(node.lineno, node.value) for node in ast.walk(tree)
            if isinstance(node, ast.Constant) and isinstance(node.value, str) and id(node) not in skipped
            and SENTENCE.search(node.value) and node.value not in allowed]


class Catalogue(unittest.TestCase):
    def test_every_entry_is_in_each_language_with_the_same_placeholders(self):
        english = words.catalogue('en')
        for locale in words.LOCALES:
            other = words.catalogue(locale)
            self.assertEqual(sorted(other), sorted(english), locale)
            for name, entry in english.items():
                with self.subTest(locale=locale, entry=name):
                    self.assertEqual(placeholders(other[name]), placeholders(entry))
                    self.assertEqual(isinstance(other[name], dict), isinstance(entry, dict), 'plural forms')
                    if isinstance(entry, dict):
                        self.assertEqual(sorted(other[name]), ['count', 'one', 'other'])
                        self.assertEqual(other[name]['count'], entry['count'])

    def test_plural_forms_are_chosen_by_their_count(self):
        entry = words.catalogue('pt-BR')['casesCount']
        self.assertEqual([words.format_entry(entry, {'count': count}) for count in (0, 1, 2)],
                         ['0 casos', '1 caso', '2 casos'])
        self.assertEqual(words.say('checkLinks', 'pt-BR', count=2, links=['a', 'b']),
                         'a, b são links, não arquivos do aluno')

    def test_no_sentence_is_written_outside_the_catalogue(self):
        found = ['%s:%d: %r' % (os.path.relpath(path, ROOT), line, text)
                 for pattern in SCANNED for path in sorted(glob.glob(os.path.join(ROOT, pattern)))
                 for line, text in sentences(path)]
        self.assertEqual(found, [])


if __name__ == '__main__':
    unittest.main()
