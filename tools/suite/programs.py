"""The program list, Programas/programs.json: each program in the order of
the course, with its group, title, what it does, its technique and a one-line
summary in Portuguese. The build, the README's table, ./run, ./check, the
site builder and the package test read it from here (other languages through
cli.py programs), so NAME is the one rule of a program's name.
"""

import json
import os
import re
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS_FOLDER = os.path.join(ROOT, 'Programas')
LIST = os.path.join(PROGRAMS_FOLDER, 'programs.json')
README = os.path.join(ROOT, 'README.md')
# A name is a folder, a CMake target, a file name and an address of the site.
NAME = re.compile(r'[a-z][a-z0-9]*')
TABLE_HEADING = '## Programs'
# A program's sample session: the fenced block of its notes.
SESSION = re.compile(r'^```text\n(.*?)^```', re.M | re.S)
TABLE_TOP = ['| program | what it does | technique |', '|---|---|---|']


class ProgramListError(Exception):
    pass


@dataclass(frozen=True)
class Program:
    name: str
    group: str
    grupo: str  # the group, in Portuguese
    title: str
    does: str
    technique: str
    tecnica: str  # the technique, in Portuguese
    resumo: str  # what it does, in Portuguese without accents (LEIA-ME.txt's index)

    @property
    def folder(self):
        return os.path.join(PROGRAMS_FOLDER, self.name)


def load(path=LIST):
    try:
        with open(path, encoding='utf-8') as file:
            entries = json.load(file)
    except ValueError as error:
        raise ProgramListError('%s: not JSON: %s' % (path, error))
    fields = list(Program.__dataclass_fields__)
    listed = []
    for number, entry in enumerate(entries if isinstance(entries, list) else [None], 1):
        if not isinstance(entry, dict) or sorted(entry) != sorted(fields) \
                or not all(isinstance(entry[key], str) and entry[key] for key in fields):
            raise ProgramListError('%s: entry %d has not exactly the texts %s' % (path, number, ', '.join(fields)))
        if not NAME.fullmatch(entry['name']):
            raise ProgramListError('%s: "%s" is no program name (small letters and digits)' % (path, entry['name']))
        if entry['name'] in (program.name for program in listed):
            raise ProgramListError('%s: %s is listed twice' % (path, entry['name']))
        listed.append(Program(**entry))
    return listed


def names():
    return [program.name for program in load()]


def readme_table(listed=None):
    """The README's table of programs, as its lines."""
    return TABLE_TOP + ['| [%s](Programas/%s) | %s | %s |' % (p.name, p.name, p.does, p.technique)
                        for p in (listed or load())]


def _table_span(lines):
    """Where the table under the heading starts and ends in the README's lines."""
    try:
        start = lines.index(TABLE_HEADING) + 1
    except ValueError:
        raise ProgramListError('%s has no "%s" heading' % (README, TABLE_HEADING))
    while start < len(lines) and not lines[start].startswith('|'):
        start += 1
    end = start
    while end < len(lines) and lines[end].startswith('|'):
        end += 1
    return start, end


def readme_table_problem(readme=README):
    """Why the README's table is not the list's, or None."""
    with open(readme, encoding='utf-8') as file:
        lines = file.read().split('\n')
    start, end = _table_span(lines)
    if lines[start:end] != readme_table():
        return ('the table under "%s" in %s is not the one Programas/programs.json gives; '
                'regenerate it: tools/suite/cli.py readme-table --write' % (TABLE_HEADING, readme))
    return None


def write_readme_table(readme=README):
    with open(readme, encoding='utf-8') as file:
        lines = file.read().split('\n')
    start, end = _table_span(lines)
    lines[start:end] = readme_table()
    with open(readme, 'w', encoding='utf-8') as file:
        file.write('\n'.join(lines))
    return None


def _first_line(path):
    with open(path, encoding='utf-8') as file:
        return file.readline().rstrip('\n')


def _sample_session(path):
    """The text of the first fenced block of a program's notes, or None."""
    with open(path, encoding='utf-8') as file:
        found = SESSION.search(file.read())
    return found and found.group(1)


def disagreements(listed=None, folder=PROGRAMS_FOLDER):
    """Where the folders under Programas/, or a program's notes, disagree
    with the list: README.md's first heading is "# <name>: <title>";
    LEIAME.md's is "# <name>: <its title in Portuguese>" and its sample
    session is README.md's, byte for byte."""
    listed = listed or load()
    problems = []
    folders = sorted(entry for entry in os.listdir(folder) if os.path.isdir(os.path.join(folder, entry)))
    known = [program.name for program in listed]
    for name in folders:
        if name not in known:
            problems.append('Programas/%s is a folder that programs.json does not list' % name)
    for program in listed:
        if program.name not in folders:
            problems.append('programs.json lists %s, and Programas/%s is no folder' % (program.name, program.name))
            continue
        readme = os.path.join(folder, program.name, 'README.md')
        heading = '# %s: %s' % (program.name, program.title)
        try:
            first = _first_line(readme)
        except OSError:
            problems.append('Programas/%s has no README.md' % program.name)
            continue
        if first != heading:
            problems.append('Programas/%s/README.md begins "%s", not "%s"' % (program.name, first, heading))
        leiame = os.path.join(folder, program.name, 'LEIAME.md')
        try:
            first = _first_line(leiame)
        except OSError:
            problems.append('Programas/%s has no LEIAME.md, its notes in Portuguese' % program.name)
            continue
        if not re.fullmatch(r'# %s: \S.*' % program.name, first):
            problems.append('Programas/%s/LEIAME.md begins "%s", not "# %s: <título>"'
                            % (program.name, first, program.name))
        if _sample_session(leiame) != _sample_session(readme):
            problems.append("Programas/%s/LEIAME.md's sample session is not README.md's" % program.name)
    return problems
