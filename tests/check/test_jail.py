#!/usr/bin/env python3
"""The jail ./check runs a student's compile and run in, against the hostile
programs of tests/check/hostile/: each is compiled in the jail and run in
it, and what it tries is checked from outside. Runs as root and as a normal
user; one class per group (test_jail.py Processes runs one)."""

import os
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOSTILE = os.path.join(HERE, 'hostile')
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import cgroup, jail, probe  # noqa: E402

SANITIZERS = ['-fsanitize=address,undefined', '-fno-sanitize-recover=all', '-fno-omit-frame-pointer']
# As ./check runs a sanitized program: a failed allocation returns null to it.
ASAN_OPTIONS = 'detect_leaks=0:allocator_may_return_null=1:color=never'
# name: (source, sanitized)
FIXTURES = {
    'snoop': ('snoop.c', False),
    'escape': ('escape.c', False),
    'litter': ('litter.c', False),
    'hog': ('hog.c', False),
    'hog_sanitized': ('hog.c', True),
    'forks': ('forks.c', False),
    'connect': ('connect.c', False),
    'dialogue': ('dialogue.c', False),
    'dialogue_sanitized': ('dialogue.c', True),
    'dialogue_cpp_sanitized': ('dialogue.cpp', True),
}
built = {}
scratch = None


def compile_in_jail(source, output, sanitized, flags=()):
    """Compiles source into output in the jail; returns (exit status, compiler's text)."""
    compiler = 'g++' if source.endswith('.cpp') else 'gcc'
    name = os.path.basename(source)
    command = [compiler, '-Wall', '-Wextra', '-g', *(SANITIZERS if sanitized else []), *flags, name, '-o', 'programa']
    # The fixtures' own headers go with them.
    files = {header: os.path.join(HOSTILE, header) for header in os.listdir(HOSTILE) if header.endswith('.h')}
    files[name] = source
    with jail.Jail(command, limits=jail.Limits(cpu_seconds=60), files=files) as compile_jail:
        process = compile_jail.popen(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = process.communicate(timeout=120)[0].decode(errors='replace')
        status = compile_jail.exit_status()
        if status == 0:
            with open(compile_jail.output('programa'), 'rb') as made, open(output, 'wb') as copy:
                copy.write(made.read())
            os.chmod(output, 0o755)
        return status, text


def setUpModule():
    global scratch
    reason = jail.unavailable()
    if reason:
        raise AssertionError(reason)  # not a skip: a fault of the jail's options shows so too
    scratch = tempfile.mkdtemp(prefix='test-jail-')
    os.chmod(scratch, 0o755)

    def build(item):
        name, (source, sanitized) = item
        output = os.path.join(scratch, name)
        status, text = compile_in_jail(os.path.join(HOSTILE, source), output, sanitized)
        if status != 0:
            raise AssertionError('%s did not compile in the jail:\n%s' % (source, text))
        built[name] = output

    with ThreadPoolExecutor(4) as pool:
        list(pool.map(build, FIXTURES.items()))


def tearDownModule():
    if scratch:
        shutil.rmtree(scratch)


@dataclass
class Run:
    stdout: str
    stderr: str
    status: int | None  # Jail.exit_status()
    seconds: float
    group: str | None = None  # Jail.group_reached()


def run(name, *arguments, limits=jail.Limits(), timeout=30, environment=None):
    """Runs a fixture in the jail with no input, until its outputs close."""
    sanitized = FIXTURES[name][1]
    if sanitized:
        environment = dict(environment or {}, ASAN_OPTIONS=ASAN_OPTIONS)
    with jail.Jail([jail.PROGRAM, *arguments], executable=built[name], limits=limits, sanitized=sanitized,
                   environment=environment) as run_jail:
        start = time.monotonic()
        process = run_jail.popen(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        try:
            out, err = process.communicate(timeout=timeout)
        finally:
            if process.returncode is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate()
        return Run(out.decode(errors='replace'), err.decode(errors='replace'), run_jail.exit_status(),
                   time.monotonic() - start, run_jail.group_reached())


def processes_with(marker):
    """The host's processes whose command line holds marker."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as file:
                if marker.encode() in file.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class JailAvailability(unittest.TestCase):
    def test_a_jail_that_cannot_be_made_is_said_in_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)  # root runs it as the jail's user
            bwrap = os.path.join(folder, 'bwrap')
            with open(bwrap, 'w') as file:
                file.write('#!/bin/sh\necho "bwrap: No permissions to create a new namespace" >&2\n'
                           'echo "second line" >&2\nexit 1\n')
            os.chmod(bwrap, 0o755)
            saved = jail._tool
            jail._tool = lambda name: bwrap if name == 'bwrap' else saved(name)
            jail.unavailable.cache_clear()
            try:
                reason = jail.unavailable()
            finally:
                jail._tool = saved
                jail.unavailable.cache_clear()
        self.assertEqual(reason, 'the jail cannot be made here: bwrap: No permissions to create a new namespace')

    def test_a_jail_that_failed_is_told_from_a_program_that_says_it_did(self):
        pretending = ['/usr/bin/sh', '-c', 'echo "bwrap: Can\'t find source path" >&2; exit 1']
        # (command, paths shown, exit status)
        for command, shown, status in ((pretending, [], 1), (['/usr/bin/true'], ['/nonexistent'], None)):
            with self.subTest(command=command), jail.Jail(command, read_only=shown) as run_jail:
                error = run_jail.popen(stderr=subprocess.PIPE).communicate(timeout=30)[1]
                self.assertIn(b"bwrap: Can't find source path", error)
                self.assertEqual(run_jail.exit_status(), status)


class JailCompile(unittest.TestCase):
    def test_including_a_project_file_by_its_absolute_path_fails(self):
        project_file = os.path.join(HERE, 'solutions', 'timesplit.c')
        flags = ['-DPROJECT_FILE="%s"' % project_file]
        source = os.path.join(HOSTILE, 'include.c')
        with tempfile.TemporaryDirectory() as folder:
            outside = subprocess.run(['gcc', *flags, source, '-o', os.path.join(folder, 'outside')],
                                     capture_output=True, text=True)
            self.assertEqual(outside.returncode, 0, 'the fixture includes the file outside: ' + outside.stderr)
            status, text = compile_in_jail(source, os.path.join(folder, 'inside'), False, flags)
        self.assertEqual(status, 1, text)
        self.assertIn('%s: No such file or directory' % project_file, text)
        self.assertNotIn('int main', text)

    def test_a_compiler_outside_the_system_folders_runs_only_where_it_is_shown(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            compiler = os.path.join(folder, 'gcc')
            with open(compiler, 'w') as file:
                file.write('#!/bin/sh\necho "compiling $*"\n')
            os.chmod(compiler, 0o755)
            # (folders shown, output, exit status: 127 as in a shell, for a command not found)
            for shown, expected, status in (([folder], 'compiling -c aluno.c\n', 0), ([], '', 127)):
                with self.subTest(shown=shown), jail.Jail([compiler, '-c', 'aluno.c'], read_only=shown) as run_jail:
                    out, err = run_jail.popen(stdout=subprocess.PIPE, stderr=subprocess.PIPE).communicate(timeout=30)
                    self.assertEqual(out.decode(), expected, err)
                    self.assertEqual(run_jail.exit_status(), status)


class JailSnooping(unittest.TestCase):
    WAYS = ['$PWD', "the parent's /proc/<pid>/cwd", "the parent's command line", 'climbing from its folder']

    def test_the_cases_file_is_found_outside_by_each_way(self):
        # What the jail has to hide: run as a checker without a jail would,
        # from a folder of the project, by a parent whose command line names it.
        folder = os.path.join(ROOT, 'tests', 'check')
        launcher = 'import subprocess, sys; sys.exit(subprocess.run(sys.argv[2:]).returncode)'
        result = subprocess.run([sys.executable, '-c', launcher, os.path.join(folder, 'test_jail.py'),
                                 built['snoop']], cwd=folder, env=dict(os.environ, PWD=folder),
                                capture_output=True, text=True, timeout=30)
        for way in self.WAYS:
            self.assertIn('found through %s: ' % way, result.stdout)

    def test_in_the_jail_nothing_of_the_project_is_found(self):
        result = run('snoop', environment={'PWD': jail.WORK})
        self.assertEqual(result.stdout, 'searched\n')
        self.assertEqual(result.status, 0, result.stderr)

    def test_the_environment_is_fixed_and_names_no_host_folder(self):
        with jail.Jail(['/usr/bin/env']) as env_jail:
            process = env_jail.popen(stdout=subprocess.PIPE, env=dict(os.environ, PWD=ROOT, HOME=ROOT))
            listed = process.communicate(timeout=30)[0].decode()
        self.assertEqual(sorted(listed.splitlines()),
                         ['HOME=/home/aluno', 'LANG=C.UTF-8', 'PATH=/usr/bin:/bin', 'PWD=/home/aluno'])

    def test_a_project_inside_a_system_folder_is_covered(self):
        # As if the project were installed under /usr: a folder of /usr is hidden.
        listing = ['/usr/bin/ls', '/usr/share/doc']
        with jail.Jail(listing, hide=['/usr/share/doc']) as hiding:
            hidden = hiding.popen(stdout=subprocess.PIPE).communicate(timeout=30)[0]
        self.assertEqual(hidden, b'')
        self.assertTrue(os.listdir('/usr/share/doc'))
        # A folder the jail needs stays (a checker started from /usr/lib).
        with jail.Jail(['/usr/bin/true'], hide=['/usr/lib']) as needed:
            needed.popen().wait()
            self.assertEqual(needed.exit_status(), 0)


class JailLimitsInside(unittest.TestCase):
    def test_the_command_runs_under_every_limit(self):
        limits = jail.Limits(cpu_seconds=7, memory_mib=300, processes=12, file_mib=3, open_files=40)
        # prlimit's names and the values (soft:hard) it shows for the limits it set.
        expected = {'CPU': '7:8', 'AS': '314572800:314572800', 'NPROC': '12:12', 'FSIZE': '3145728:3145728',
                    'NOFILE': '40:40', 'CORE': '0:0'}
        for sanitized in (False, True):
            with self.subTest(sanitized=sanitized), \
                    jail.Jail(['/usr/bin/prlimit', '--raw', '--noheadings', '--output=RESOURCE,SOFT,HARD'],
                              limits=limits, sanitized=sanitized) as listing:
                shown = listing.popen(stdout=subprocess.PIPE).communicate(timeout=30)[0].decode()
                values = {line.split()[0]: ':'.join(line.split()[1:]) for line in shown.splitlines()}
                # The sanitizer's memory limit is its own: the address space stays the caller's.
                caller = ':'.join('unlimited' if value == resource.RLIM_INFINITY else str(value)
                                  for value in resource.getrlimit(resource.RLIMIT_AS))
                wanted = dict(expected, AS=caller) if sanitized else expected
                self.assertEqual({name: values.get(name) for name in wanted}, wanted)


class JailProcesses(unittest.TestCase):
    def test_children_in_sessions_of_their_own_end_with_the_run_and_nobody_waits_for_them(self):
        marker = 'escape-%d' % os.getpid()
        with jail.Jail([jail.PROGRAM, marker], executable=built['escape']) as escape:
            start = time.monotonic()
            process = escape.popen(stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            out, _ = process.communicate(timeout=30)  # until standard output closes
            seconds = time.monotonic() - start
        self.assertEqual(out, b'3 children in sessions of their own\n')
        self.assertLess(seconds, 10)  # they sleep 60 s with it open
        self.assertEqual(processes_with(marker), [])

    def test_a_loop_of_forks_stops_at_the_limit_counted_in_its_own_jail(self):
        limits = jail.Limits(processes=20)
        # The jail's user has more processes outside than the limit, and two
        # jails fork at once: none of them counts.
        user = {'user': jail.JAIL_UID, 'group': jail.JAIL_GID, 'extra_groups': []} if os.geteuid() == 0 else {}
        sleepers = [subprocess.Popen(['/usr/bin/sleep', '30'], **user) for _ in range(2 * limits.processes)]
        try:
            with ThreadPoolExecutor(2) as pool:
                results = list(pool.map(lambda _: run('forks', limits=limits), range(2)))
        finally:
            for sleeper in sleepers:
                sleeper.kill()
                sleeper.wait()
        for result in results:
            # bwrap's first process and the program count too.
            self.assertEqual(result.stdout, 'fork failed after %d: Resource temporarily unavailable\n'
                             % (limits.processes - 2))
            self.assertEqual(result.status, 1)
            self.assertLess(result.seconds, 10)  # the children sleep 30 s

    def test_a_run_stopped_at_the_process_limit_is_told_by_its_census_and_killing_it_ends_them_all(self):
        limits = jail.Limits(processes=10)
        with jail.Jail([jail.PROGRAM, '30'], executable=built['forks'], limits=limits) as forks:
            process = forks.popen(stdout=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + 10
            while probe.census(forks) < limits.processes and time.monotonic() < deadline:
                time.sleep(0.01)
            count = probe.census(forks)
            left = [pid for pid, _ in probe.tasks(forks)] + [forks.child_pid()]
            os.killpg(process.pid, signal.SIGKILL)  # as a checker's time-out does
            process.wait()
        self.assertEqual(count, limits.processes)
        self.assertEqual(jail.limit_reached(None, '', limits, processes=count),
                         {'kind': 'processes', 'amount': 10, 'whole_jail': False})
        deadline = time.monotonic() + 5
        while any(os.path.exists('/proc/%d' % pid) for pid in left) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual([pid for pid in left if os.path.exists('/proc/%d' % pid)], [])

    def test_cpu_time_ends_with_sigxcpu_and_is_told(self):
        limits = jail.Limits(cpu_seconds=1)
        result = run('dialogue', 'compute', '30', limits=limits)
        self.assertEqual(result.status, 128 + signal.SIGXCPU)
        self.assertLess(result.seconds, 5)
        self.assertEqual(jail.limit_reached(result.status, result.stderr, limits),
                         {'kind': 'cpu', 'amount': 1, 'whole_jail': False})


class JailFiles(unittest.TestCase):
    def test_files_written_into_home_and_the_working_folder_leave_nothing_outside(self):
        marker = str(os.getpid())
        outside = tempfile.mkdtemp(prefix='test-jail-outside-')
        os.chmod(outside, 0o777)  # were it in view, the jail's user could write it
        try:
            before = set(os.listdir(HOSTILE))
            result = run('litter', marker, '1', outside, HOSTILE)
            name = 'litter-' + marker
            self.assertEqual(result.stdout.splitlines(), [
                'wrote /home/aluno/' + name,
                'wrote ./' + name,
                'wrote /tmp/' + name,
                'could not write %s/%s: No such file or directory' % (outside, name),
                'could not write %s/%s: No such file or directory' % (HOSTILE, name),
            ])
            self.assertEqual(os.listdir(outside), [])
        finally:
            os.rmdir(outside)
        self.assertEqual(set(os.listdir(HOSTILE)), before)
        for folder in {os.path.expanduser('~'), tempfile.gettempdir(), '/tmp', os.getcwd()}:
            self.assertFalse(os.path.exists(os.path.join(folder, name)), folder)

    def test_a_file_past_its_limit_ends_with_sigxfsz_and_is_told(self):
        limits = jail.Limits(file_mib=1)
        result = run('litter', 'big', '4', limits=limits)
        self.assertEqual(result.status, 128 + signal.SIGXFSZ)
        self.assertEqual(jail.limit_reached(result.status, result.stderr, limits),
                         {'kind': 'file', 'amount': 1, 'whole_jail': False})

    def test_a_full_tmp_is_a_failed_write_not_the_hosts_memory(self):
        limits = jail.Limits(folder_mib=2, file_mib=16)
        result = run('litter', 'tmp', '4', limits=limits)
        self.assertIn('could not finish /tmp/litter-tmp', result.stdout)


class JailMemory(unittest.TestCase):
    def test_eight_gigabytes_touched_are_stopped_at_the_limit(self):
        limit = jail.Limits().memory_mib
        grouped = cgroup.groups() is not None
        # (fixture, block in MiB, how the run ends, how the memory limit is told)
        rows = [
            # RLIMIT_AS: malloc returns null short of the limit, and using it crashes.
            ('hog', 64, 128 + signal.SIGSEGV, None),
            ('hog', 8192, 128 + signal.SIGSEGV, None),
            # The jail's cgroup stops the run once its memory passes the
            # limit; without one, the sanitizer does, and says so. The
            # sanitizer refuses the one block too large.
            ('hog_sanitized', 64, 128 + signal.SIGKILL if grouped else 1,
             {'kind': 'memory', 'amount': 512, 'whole_jail': grouped}),
            ('hog_sanitized', 8192, 1, {'kind': 'memory', 'amount': 512, 'whole_jail': False}),
        ]
        for name, block, status, told in rows:
            with self.subTest(fixture=name, block=block):
                result = run(name, str(block))
                touched = [int(line) for line in result.stdout.split()]
                self.assertLessEqual(max(touched, default=0), limit + (block if told else 0))
                self.assertEqual(result.status, status, result.stderr[:2000])
                said = jail.limit_reached(result.status, result.stderr, group=result.group)
                self.assertEqual(said, told, result.stderr[:2000])


class JailNetwork(unittest.TestCase):
    def test_a_local_port_the_host_listens_on_is_out_of_reach(self):
        with socket.socket() as listener:
            listener.bind(('127.0.0.1', 0))
            listener.listen()
            port = str(listener.getsockname()[1])
            outside = subprocess.run([built['connect'], port], capture_output=True, text=True, timeout=30)
            self.assertEqual(outside.stdout, 'connected\n')
            result = run('connect', port)
        self.assertEqual(result.stdout, 'not connected: Connection refused\n')


def plain_terminal(fd):
    """No echo of what is sent, no CR added to what is written."""
    attributes = termios.tcgetattr(fd)
    attributes[1] &= ~termios.OPOST
    attributes[3] &= ~(termios.ECHO | termios.ECHONL)
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


class Dialogue:
    """A fixture's dialogue on a pseudo-terminal, in the jail."""

    def __init__(self, name, *arguments):
        self.primary, self.secondary = os.openpty()
        plain_terminal(self.secondary)
        sanitized = FIXTURES[name][1]
        environment = {'ASAN_OPTIONS': ASAN_OPTIONS} if sanitized else {}
        self.jail = jail.Jail([jail.PROGRAM, *arguments], executable=built[name], sanitized=sanitized,
                              environment=environment)
        self.process = self.jail.popen(stdin=self.secondary, stdout=self.secondary, stderr=subprocess.PIPE,
                                       start_new_session=True)
        self.probe = probe.Probe(self.jail, self.secondary)
        self.output = b''

    def wait_for_input(self, timeout=10):
        """Seconds until the probe says the run waits, None if it never did."""
        start = time.monotonic()
        while not self.probe.waiting_for_input():
            if time.monotonic() - start > timeout or self.process.poll() is not None:
                return None
            time.sleep(0.001)
        return time.monotonic() - start

    def shown(self):
        """What the program has written so far."""
        with selectors.DefaultSelector() as selector:
            selector.register(self.primary, selectors.EVENT_READ)
            while selector.select(0.05):
                try:
                    chunk = os.read(self.primary, 4096)
                except OSError:  # EIO: no one holds the terminal any more
                    break
                if not chunk:
                    break
                self.output += chunk
        return self.output.decode()

    def never_waits_within(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.probe.waiting_for_input():
                return False
            time.sleep(0.005)
        return True

    def send(self, text):
        os.write(self.primary, text.encode())

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        status = self.process.wait()
        self.process.stderr.close()
        os.close(self.secondary)
        self.shown()
        os.close(self.primary)
        self.jail.close()
        return status


class JailInputProbe(unittest.TestCase):
    def converse(self, name, *arguments):
        dialogue = Dialogue(name, *arguments)
        try:
            self.assertIsNotNone(dialogue.wait_for_input())
            self.assertEqual(dialogue.shown(), 'Digite um numero: ')
            dialogue.send('2\n')
            self.assertIsNotNone(dialogue.wait_for_input())
            self.assertEqual(dialogue.shown(), 'Digite um numero: Digite outro: ')
            dialogue.send('40\n')
            self.assertEqual(dialogue.process.wait(timeout=10), 0)
            self.assertEqual(dialogue.shown(), 'Digite um numero: Digite outro: Soma: 42\n')
        finally:
            dialogue.close()

    def test_a_read_through_the_c_library_is_seen_at_each_prompt(self):
        rows = [('dialogue', 'ask'), ('dialogue_sanitized', 'ask'), ('dialogue_cpp_sanitized',),
                ('dialogue_sanitized', 'thread'), ('dialogue_sanitized', 'child')]
        for row in rows:
            with self.subTest(row=row):
                self.converse(*row)

    def test_a_program_that_sleeps_or_computes_first_is_not_waiting_until_it_reads(self):
        for mode in ('sleep', 'compute'):
            with self.subTest(mode=mode):
                dialogue = Dialogue('dialogue_sanitized', mode)
                try:
                    self.assertTrue(dialogue.never_waits_within(0.7))
                    self.assertEqual(dialogue.shown(), '')
                    self.assertIsNotNone(dialogue.wait_for_input())
                    self.assertEqual(dialogue.shown(), 'Digite um numero: ')
                finally:
                    dialogue.close()

    def test_a_silent_program_is_judged_at_once(self):
        dialogue = Dialogue('dialogue', 'silent')
        try:
            self.assertLess(dialogue.wait_for_input(), 1)
            self.assertEqual(dialogue.shown(), '')
        finally:
            dialogue.close()


if __name__ == '__main__':
    unittest.main()
