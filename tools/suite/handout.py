"""What a hand-out package gives a student to read, besides the programs:
each program's notes as plain text, in Portuguese (<name>.txt, from its
LEIAME.md) and in English beside them (<name>.en.txt, from its README.md),
its source and the console layer's, and the index of LEIA-ME.txt, one line
per program with its Portuguese summary (programs.json's resumo). The build
writes them when it is configured (cmake/Package.cmake), with CRLF line
ends for Windows.

Plain text, as a student's editor shows it: a heading's marks go and its
words stay, backticks go, each item of a list is lettered a), b), ...
with its lines under its first, and a fenced block (the sample session)
stays as it is, its fences gone.
"""

import os
import re
import string

from . import programs

CONSOLE_FOLDER = os.path.join(programs.ROOT, 'console')
# The console layer's parts a student reads: its headers and its sources.
CONSOLE_PARTS = ('include', 'src')
SOURCES = re.compile(r'\.(?:cpp|hpp|h)$')
FENCE = re.compile(r'^```')
ITEM = re.compile(r'^- ')
# Each program's notes: (the Markdown in its folder, the text file's suffix).
NOTES = (('LEIAME.md', '.txt'), ('README.md', '.en.txt'))


def plain_text(markdown):
    """A program's notes, Markdown, as plain text."""
    lines = []
    fenced = False
    letter = 0
    for line in markdown.split('\n'):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            lines.append(line)
            continue
        heading = re.match(r'^#+\s+(.*)$', line)
        if heading:
            lines.append(heading.group(1))
            continue
        line = line.replace('`', '')
        if ITEM.match(line):
            mark = '%s) ' % string.ascii_lowercase[letter % 26]
            letter += 1
            lines.append(mark + line[2:])
        elif letter and line.startswith('  '):
            lines.append(' ' * 3 + line[2:])  # under the item's first word
        else:
            if line.strip():
                letter = 0
            lines.append(line)
    return '\n'.join(lines)


def index(listed=None, indent='  '):
    """The programs and what each does, in Portuguese, one line each."""
    listed = listed or programs.load()
    width = max(len(program.name) for program in listed)
    return '\n'.join('%s%-*s  %s' % (indent, width, program.name, program.resumo) for program in listed)


def sources():
    """(the path in the package, the path here) of every source a student
    reads: fontes/<name>/main.cpp and the console layer's under fontes/console."""
    listed = [(os.path.join('fontes', program.name, 'main.cpp'), os.path.join(program.folder, 'main.cpp'))
              for program in programs.load()]
    for part in CONSOLE_PARTS:
        folder = os.path.join(CONSOLE_FOLDER, part)
        listed += [(os.path.join('fontes', 'console', part, name), os.path.join(folder, name))
                   for name in sorted(os.listdir(folder)) if SOURCES.search(name)]
    return listed


def leia_me(template, values):
    """LEIA-ME.txt from its template: @NAME@ replaced by values[NAME], and
    @PROGRAM_INDEX@ by the list of programs."""
    values = dict(values, PROGRAM_INDEX=index())

    def value(found):
        if found.group(1) not in values:
            raise KeyError('the template of LEIA-ME.txt names @%s@, which has no value' % found.group(1))
        return values[found.group(1)]
    return re.sub(r'@([A-Z_]+)@', value, template)


def write(folder, line_end='\n', leia_me_template=None, values=None):
    """Writes every program's notes (NOTES), every source and
    LEIA-ME.txt into folder, with line_end; returns the files read, and the
    console layer's folders (a source added there), for the build to watch."""
    read = [programs.LIST] + [os.path.join(CONSOLE_FOLDER, part) for part in CONSOLE_PARTS]
    if leia_me_template:
        with open(leia_me_template, encoding='utf-8') as file:
            _write(os.path.join(folder, 'LEIA-ME.txt'), leia_me(file.read(), values or {}), line_end)
        read.append(leia_me_template)
    for program in programs.load():
        for markdown, suffix in NOTES:
            notes = os.path.join(program.folder, markdown)
            with open(notes, encoding='utf-8') as file:
                text = plain_text(file.read())
            _write(os.path.join(folder, program.name + suffix), text, line_end)
            read.append(notes)
    for target, source in sources():
        with open(source, encoding='utf-8') as file:
            _write(os.path.join(folder, target), file.read(), line_end)
        read.append(source)
    return read


def _write(path, text, line_end):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline=line_end) as file:
        file.write(text)
