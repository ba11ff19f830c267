#!/usr/bin/env python3
"""Unpacks each hand-out archive into a temporary folder, as a student
would, checks that its one folder holds the programs of Programas/programs.json,
their texts and LEIA-ME.txt (which names the Linux archive as it is), and
runs one program from there: the Linux program itself, the .exe under Wine,
in a session of tests/windows/wine_session (WINEPREFIX and WINEDEBUG come
from the test).

Arguments: the .tar.gz archive, then the .zip archive."""

import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import programs  # noqa: E402

PROGRAMS = programs.names()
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
        expected = {'LEIA-ME.txt'} | {name + suffix for name in PROGRAMS} | {name + '.txt' for name in PROGRAMS}
        found = set(os.listdir(top))
        if found != expected:
            problems.append('missing %s, unexpected %s' % (sorted(expected - found), sorted(found - expected)))
        with open(os.path.join(top, 'LEIA-ME.txt'), 'rb') as file:
            text = file.read()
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
