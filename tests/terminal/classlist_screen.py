#!/usr/bin/env python3
"""Runs classlist in a real terminal (tmux), answers its prompts as a person
would, and checks the screen after the run: the console clear leaves the
title block and the records, and none of the reading dialogue.

The arguments are the command that runs classlist: its path, after the
launcher that runs it (wine) where the build needs one."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ANSWERS = [
    ('Informe o numero de alunos: ', '2'),
    ('Matricula: ', '101'),
    ('Nome: ', 'Ana Maria Souza'),
    ('Coeficiente: ', '8.5'),
    ('Matricula: ', '102'),
    ('Nome: ', 'Bruno Lima'),
    ('Coeficiente: ', '7.25'),
]

EXPECTED_SCREEN = [
    '             ALUNOS',
    '________________________________',
    '',
    'Aluno 1',
    '   Matricula: 101',
    '   Nome: Ana Maria Souza',
    '   Coeficiente: 8.50',
    '________________________________',
    '',
    'Aluno 2',
    '   Matricula: 102',
    '   Nome: Bruno Lima',
    '   Coeficiente: 7.25',
    '________________________________',
]


def main():
    command = sys.argv[1:-1] + [os.path.abspath(sys.argv[-1])]
    if shutil.which('tmux') is None:
        print('tmux is not installed (tools/install-deps installs it)')
        return 1
    socket = 'classlist-screen-%d' % os.getpid()

    def tmux(*arguments):
        return subprocess.run(['tmux', '-L', socket, '-f', '/dev/null', *arguments],
                              check=True, capture_output=True, text=True).stdout

    def screen():
        return tmux('capture-pane', '-p', '-t', 'roster').split('\n')

    status_file = tempfile.NamedTemporaryFile(delete=False).name
    os.unlink(status_file)
    # The shell writes nothing on the screen: it keeps the pane open after the
    # run and leaves the exit status in a file.
    shell_command = '%s; echo $? > %s; exec sleep 60' % (shlex.join(command), shlex.quote(status_file))
    tmux('new-session', '-d', '-s', 'roster', '-x', '80', '-y', '40', shell_command)
    try:
        for prompt, answer in ANSWERS:
            deadline = time.monotonic() + 5
            # The prompt must be the last thing on the screen before typing.
            while not '\n'.join(screen()).rstrip().endswith(prompt.rstrip()):
                if time.monotonic() > deadline:
                    print('prompt %r never appeared; screen:\n%s' % (prompt, '\n'.join(screen())))
                    return 1
                time.sleep(0.02)
            tmux('send-keys', '-t', 'roster', '-l', answer)
            tmux('send-keys', '-t', 'roster', 'Enter')
        deadline = time.monotonic() + 5
        while not os.path.exists(status_file) or os.path.getsize(status_file) == 0:
            if time.monotonic() > deadline:
                print('classlist did not end; screen:\n' + '\n'.join(screen()))
                return 1
            time.sleep(0.02)
        with open(status_file) as file:
            status = file.read().strip()
        lines = [line.rstrip() for line in screen()]
        while lines and lines[-1] == '':
            lines.pop()
    finally:
        subprocess.run(['tmux', '-L', socket, 'kill-server'], capture_output=True)
        if os.path.exists(status_file):
            os.unlink(status_file)

    if lines != EXPECTED_SCREEN or status != '0':
        print('status %s; screen after the run:\n%s' % (status, '\n'.join(lines)))
        return 1
    print('1 passed, 0 failed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
