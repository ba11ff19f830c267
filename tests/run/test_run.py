#!/usr/bin/env python3
"""./run as a student meets it: a name that is no program gets the list of
programs and status 2 before anything is built; a build with nothing to do
says nothing before the dialogue; ./run web on a port in use says so, and
how to choose another, before it builds anything. It uses the release build,
build/release."""

import os
import socket
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from suite import programs  # noqa: E402

RUN = os.path.join(ROOT, 'run')


def run(*arguments, stdin=b'', env=None):
    return subprocess.run([RUN, *arguments], input=stdin, capture_output=True, timeout=600, env=env)


class Run(unittest.TestCase):
    def test_a_name_that_is_no_program_gets_the_list_and_no_build(self):
        listed = ' '.join(programs.names()).encode()
        for name in ('foo', 'all', 'timesplit.exe'):
            with self.subTest(name=name):
                result = run(name)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b'')
                self.assertIn(b'no program named "%s"' % name.encode(), result.stderr)
                self.assertIn(b'(programs: %s)' % listed, result.stderr)
                self.assertNotIn(b'ninja', result.stderr)

    def test_nothing_to_build_says_nothing(self):
        run('timesplit', stdin=b'1\n')  # builds it if needed
        result = run('timesplit', stdin=b'3661\n')
        self.assertEqual((result.returncode, result.stderr), (0, b''))
        self.assertEqual(result.stdout, b'Informe os segundos: Resultado: 1h 1m 1s')

    def test_web_on_a_port_in_use_says_so_before_any_build(self):
        with socket.socket() as taken:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = run('web', env={**os.environ, 'PORT': str(port)})
        self.assertEqual((result.returncode, result.stdout), (1, b''))
        self.assertEqual(result.stderr, b'serve: port %d is in use (PORT=N chooses another)\n' % port)


if __name__ == '__main__':
    unittest.main()
