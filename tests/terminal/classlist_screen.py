#!/usr/bin/env python3
"""Runs classlist in a real terminal (tmux), answers its prompts as a person
would (its sample case's answers), and checks the screen after the run: the
console clear leaves the title block and the records, and none of the
reading dialogue.

The arguments are the command that runs classlist: its path, after the
launcher that runs it (wine) where the build needs one."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import cases as case_format  # noqa: E402


def sample_dialogue():
    """classlist's sample case as a person meets it: each answer after its
    prompt (the last line the case expects before it), and the screen once
    the console is cleared, which is what the case expects after the last
    answer, as the terminal shows it (without the blanks that end a line)."""
    sample = next(case for case in case_format.read_file(os.path.join(ROOT, 'Programas', 'classlist', 'cases.txt'))
                  if case.name == 'sample')
    answers = []
    expected = b''
    for step in sample.steps:
        if step.kind == 'send':
            answers.append((expected.split(b'\n')[-1].decode(), step.text.rstrip(b'\n').decode()))
            expected = b''
        else:
            expected += step.text
    screen = [line.rstrip() for line in expected.decode().split('\n')]
    while screen and screen[-1] == '':
        screen.pop()
    return answers, screen


def main():
    command = sys.argv[1:-1] + [os.path.abspath(sys.argv[-1])]
    answers, expected_screen = sample_dialogue()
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
        for prompt, answer in answers:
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

    if lines != expected_screen or status != '0':
        print('status %s; screen after the run:\n%s' % (status, '\n'.join(lines)))
        return 1
    print('1 passed, 0 failed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
