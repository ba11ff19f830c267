#!/usr/bin/env python3
"""Unpacks each hand-out archive into a temporary folder, as a student
would, checks that its one folder holds the 17 programs, their texts and
LEIA-ME.txt, and runs one program from there: the Linux program itself, the
.exe under Wine (WINEPREFIX and WINEDEBUG come from the test).

Arguments: the .tar.gz archive, then the .zip archive."""

import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, '..', '..', 'Programas')
PROGRAMS = sorted(name for name in os.listdir(SOURCES) if os.path.isdir(os.path.join(SOURCES, name)))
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


def check(archive, suffix, launcher, line_end):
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
        program = os.path.join(top, 'timesplit' + suffix)
        run = subprocess.run(launcher + [program], input=SESSION[0], capture_output=True, timeout=300, cwd=folder)
        if (run.returncode, run.stdout) != (0, SESSION[1]):
            problems.append('timesplit%s: status %d, output %r, expected %r; stderr %r'
                            % (suffix, run.returncode, run.stdout, SESSION[1], run.stderr[-2000:]))
    return ['%s: %s' % (os.path.basename(archive), problem) for problem in problems]


def start_wine():
    """Makes the prefix (32-bit, with no offer to install .NET or a browser
    engine) and starts the server and services that outlive a program, with
    their output in a log rather than in the test's pipes."""
    prefix = os.environ['WINEPREFIX']
    environment = dict(os.environ, WINEDLLOVERRIDES='mscoree,mshtml=')
    if not os.path.exists(os.path.join(prefix, 'system.reg')):
        environment['WINEARCH'] = 'win32'
    os.makedirs(prefix, exist_ok=True)
    with open(os.path.join(prefix, 'boot.log'), 'ab') as log:
        subprocess.run(['wineboot'], stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=environment, timeout=300)


def main():
    linux, windows = sys.argv[1:3]
    problems = check(linux, '', [], b'\n')
    start_wine()
    try:
        problems += check(windows, '.exe', ['wine'], b'\r\n')
    finally:
        # The server of this test's prefix ends once nothing uses it.
        subprocess.run(['wineserver', '-w'], timeout=120)
    for problem in problems:
        print('FAIL ' + problem)
    print('%d problems' % len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
