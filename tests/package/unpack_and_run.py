#!/usr/bin/env python3
"""Unpacks each hand-out archive into a temporary folder, as a student
would, checks that its one folder holds the programs of Programas/programs.json,
their notes as plain text in Portuguese and in English (no Markdown mark
left, their heading's words first, the sample session as it is), the sources
a student reads (fontes/: each program's main.cpp and the console layer's)
and LEIA-ME.txt (which names the Linux archive as it is and lists every
program with its summary in Portuguese), all with the line ends of the
archive's system, and runs one program from there: the Linux program
itself, the .exe under Wine, in a session of tests/windows/wine_session
(WINEPREFIX and WINEDEBUG come from the test).

Arguments: the .tar.gz archive, then the .zip archive."""

import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import handout, programs  # noqa: E402

PROGRAMS = programs.names()
# What a line of Markdown begins with: a heading, a list item, a fence.
MARKDOWN_LINE = re.compile(rb'^(?:#|- |```)')
# Each program's notes, as LEIA-ME.txt names them: (the Markdown they are
# made from, the text file's suffix).
NOTES = (('LEIAME.md', '.txt'), ('README.md', '.en.txt'))
WINE_SESSION = os.path.join(ROOT, 'tests', 'windows', 'wine_session')
SESSION = (b'3661\n', b'Informe os segundos: Resultado: 1h 1m 1s')


def unpack(archive, folder):
    if archive.endswith('.zip'):
        with zipfile.ZipFile(archive) as packed:
            packed.extractall(folder)
    else:
        with tarfile.open(archive) as packed:
            # The safe filter where this Python has it (3.11.4 on).
            packed.extractall(folder, **({'filter': 'data'} if hasattr(tarfile, 'data_filter') else {}))
    entries = os.listdir(folder)
    if len(entries) != 1:
        raise SystemExit('%s: one folder expected at the top, found %s' % (archive, entries))
    return os.path.join(folder, entries[0])


def check(archive, suffix, launcher, line_end, linux_folder):
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        top = unpack(archive, folder)
        expected = ({'LEIA-ME.txt', 'fontes'} | {name + suffix for name in PROGRAMS}
                    | {name + notes for name in PROGRAMS for _, notes in NOTES})
        found = set(os.listdir(top))
        if found != expected:
            problems.append('missing %s, unexpected %s' % (sorted(expected - found), sorted(found - expected)))
        problems += check_sources(top, line_end) + check_notes(top, line_end)
        with open(os.path.join(top, 'LEIA-ME.txt'), 'rb') as file:
            text = file.read()
        for program in programs.load():
            line = rb'(?m)^  %s +%s\r?$' % (re.escape(program.name.encode()), re.escape(program.resumo.encode()))
            if not re.search(line, text):
                problems.append('LEIA-ME.txt does not list %s with its summary' % program.name)
        if not text.startswith(b'Programas ') or text.count(line_end) != text.count(b'\n'):
            problems.append('LEIA-ME.txt does not have %r line ends' % line_end)
        for line in (b'tar xzf %s.tar.gz' % linux_folder, b'cd %s' % linux_folder):
            if line + line_end not in text:
                problems.append('LEIA-ME.txt does not say "%s"' % line.decode())
        program = os.path.join(top, 'timesplit' + suffix)
        run = subprocess.run(launcher + [program], input=SESSION[0], capture_output=True, timeout=300, cwd=folder)
        if (run.returncode, run.stdout) != (0, SESSION[1]):
            problems.append('timesplit%s: status %d, output %r, expected %r; stderr %r'
                            % (suffix, run.returncode, run.stdout, SESSION[1], run.stderr[-2000:]))
    return ['%s: %s' % (os.path.basename(archive), problem) for problem in problems]


def check_sources(top, line_end):
    """fontes/ holds every source a student reads, as it is here."""
    problems = []
    listed = handout.sources()
    found = {os.path.relpath(os.path.join(folder, name), top)
             for folder, _, names in os.walk(os.path.join(top, 'fontes')) for name in names}
    if found != {target for target, _ in listed}:
        problems.append('fontes/ lacks %s, has beyond them %s' % (
            sorted({target for target, _ in listed} - found), sorted(found - {target for target, _ in listed})))
    for target, source in listed:
        if target in found:
            with open(os.path.join(top, target), 'rb') as packed, open(source, 'rb') as original:
                if packed.read() != original.read().replace(b'\n', line_end):
                    problems.append('%s is not %s with %r line ends' % (target, source, line_end))
    return problems


def check_notes(top, line_end):
    """Each program's notes, in both languages: plain text, opening with the
    words of its Markdown's first heading (so neither stands in for the
    other), the sample session kept as it is."""
    problems = []
    for program in programs.load():
        for markdown, suffix in NOTES:
            text = program.name + suffix
            with open(os.path.join(top, text), 'rb') as file:
                notes = file.read()
            with open(os.path.join(program.folder, markdown), 'rb') as file:
                source = file.read()
            heading = source.split(b'\n', 1)[0][len(b'# '):]
            session = re.search(rb'\n```text\n(.*?)```', source, re.S).group(1)
            marks = [line for line in notes.split(line_end) if MARKDOWN_LINE.match(line) or b'`' in line]
            if marks:
                problems.append('%s keeps Markdown: %r' % (text, marks[0]))
            if not notes.startswith(heading + line_end):
                problems.append('%s does not open with "%s"' % (text, heading.decode()))
            if session.replace(b'\n', line_end) not in notes:
                problems.append('%s lacks its sample session as it is' % text)
            if notes.count(b'\n') != notes.count(line_end):
                problems.append('%s does not have %r line ends' % (text, line_end))
    return problems


def main():
    linux, windows = sys.argv[1:3]
    linux_folder = os.path.basename(linux)[:-len('.tar.gz')].encode()
    problems = check(linux, '', [], b'\n', linux_folder)
    subprocess.run([WINE_SESSION, 'start'], check=True, timeout=300)
    try:
        problems += check(windows, '.exe', ['wine'], b'\r\n', linux_folder)
    finally:
        subprocess.run([WINE_SESSION, 'stop'], timeout=120)
    for problem in problems:
        print('FAIL ' + problem)
    print('%d problems' % len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
