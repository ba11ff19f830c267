"""Compiles a student's source with the system compiler, warnings on, and
with AddressSanitizer and UndefinedBehaviorSanitizer where they work, so a
read past an array fails a case instead of passing by luck. The compiler
runs in a jail of its own (jail.py), with the source and the headers beside
it copied into the jail's working folder: a source that includes a file of
the project, the instructor's or another student's finds nothing there.
What the compiler writes is kept as a program's standard error is (the
driver's rule): its start and its end, however much it writes; the
judgment (tools/judgment/) shows it, and words a compile that was stopped.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
from dataclasses import dataclass

from suite import driver

from . import jail, runner
from .words import say

COMPILERS = {'.c': 'gcc', '.cpp': 'g++', '.cc': 'g++', '.cxx': 'g++'}
# The language a compiler is given the source in, by name (gcc would take a
# .C for C++ by its suffix alone), and as a report names it.
LANGUAGES = {'gcc': ('c', 'C'), 'g++': ('c++', 'C++')}
WARNINGS = ['-Wall', '-Wextra']
# The level the page compiles at too, so both judge the same program: the
# least the browser's stack allows (a deep recursion taken down to a loop),
# with a loop left without its step kept endless, as at -O0. It also gives
# gcc's maybe-uninitialized warning, which -O0 does not.
OPTIMISATION = ['-O1', '-fno-finite-loops']
SANITIZERS = ['-fsanitize=address,undefined', '-fno-sanitize-recover=all', '-fno-omit-frame-pointer']
# A C program's <math.h> needs the library named; C++ links it anyway.
LIBRARIES = {'gcc': ['-lm'], 'g++': []}
PROBE = 'int main(void) { return 0; }\n'
OUTPUT = 'programa'
# A compile of a student's file takes a second or two; a source that makes
# the compiler work without end (a template that grows) stops here.
LIMITS = jail.Limits(cpu_seconds=60, memory_mib=1024)
WALL_SECONDS = 120
# Bytes of the compiler's messages kept at their start, and as many at their end.
TEXT_BYTES = runner.STDERR_LIMIT
# Standard output is nothing the compiler writes its messages to: a little
# of it is kept, and a flood of it stops the compile.
COMPILE_LIMITS = driver.Limits(timeout=WALL_SECONDS, output_bytes=TEXT_BYTES, stderr_bytes=TEXT_BYTES)
# Folders a compiler found there needs no showing in the jail.
SYSTEM = ('/usr/',) + tuple(folder + '/' for folder in jail.SYSTEM_TOP)


class BuildError(Exception):
    """The source did not compile: the compiler's messages (Messages), and
    what stopped the compiler, as data ({kind: time|output|a jail's limit,
    amount}), or None."""

    def __init__(self, messages, stopped=None):
        super().__init__(messages.text())
        self.messages = messages
        self.stopped = stopped


@dataclass
class Messages:
    """The compiler's messages as kept: their start (its standard output,
    if any, first), their end, and how many bytes between were left out."""
    start: str = ''
    end: str = ''
    left_out: int = 0

    def text(self):
        return self.start + self.end

    def as_data(self):
        return {'start': self.start, 'end': self.end, 'left_out': self.left_out}


class MissingCompiler(Exception):
    pass


@dataclass
class Build:
    executable: str
    compiler: str
    language: str  # 'C' or 'C++'
    sanitized: bool
    warnings: Messages


def compiler_for(source):
    return COMPILERS[os.path.splitext(source)[1].lower()]


def missing_compiler(source):
    """The compiler a source needs, if it is not installed; else None."""
    compiler = compiler_for(source)
    return compiler if shutil.which(compiler) is None else None


class Compiler:
    """Compiles sources, in a jail unless jailed is false; shared by the
    threads of a batch (it finds out once whether the sanitizers work)."""

    def __init__(self, jailed=True):
        self.jailed = jailed
        self._sanitizers = {}
        self._lock = threading.Lock()

    def compile(self, source, folder, headers=None, name=None):
        """Builds folder/program from source; raises MissingCompiler or
        BuildError. headers: {name: path} of the files the source may
        include; name: the source's name in the compile (its own)."""
        compiler = compiler_for(source)
        path = shutil.which(compiler)
        if path is None:
            raise MissingCompiler(compiler)
        sanitized = self.sanitizers_work(path)
        name = name or os.path.basename(source)  # the compiler's messages show it
        files = {name: source}
        for header_name, header in (headers or {}).items():
            files.setdefault(header_name, header)
        language, language_name = LANGUAGES[compiler]
        command = [path, *WARNINGS, *OPTIMISATION, '-g', *(SANITIZERS if sanitized else []), '-x', language,
                   _argument(name), '-o', OUTPUT, *LIBRARIES[compiler]]
        executable = os.path.join(folder, 'program')
        status, messages, stopped = self._run(command, files, executable)
        if status != 0:
            raise BuildError(messages, stopped)
        return Build(executable, compiler, language_name, sanitized, messages)

    def sanitizers_work(self, compiler):
        """Whether a program built with the sanitizers links and starts here."""
        with self._lock:
            if compiler not in self._sanitizers:
                self._sanitizers[compiler] = self._try_sanitizers(compiler)
            return self._sanitizers[compiler]

    def _try_sanitizers(self, compiler):
        with tempfile.TemporaryDirectory(prefix='check-probe-') as folder:
            probe = os.path.join(folder, 'probe' + ('.c' if os.path.basename(compiler).startswith('gcc') else '.cpp'))
            with open(probe, 'w') as file:
                file.write(PROBE)
            executable = os.path.join(folder, 'probe')
            status, _, _ = self._run([compiler, *SANITIZERS, os.path.basename(probe), '-o', OUTPUT],
                                     {os.path.basename(probe): probe}, executable)
            if status != 0:
                return False
            return run_quietly(executable, self.jailed, sanitized=True) == 0

    def _run(self, command, files, executable):
        """Runs the compiler on files, in a working folder of their own;
        its output, if any, is copied to executable. Returns the status
        (None where the compiler was stopped), its Messages and what
        stopped it, if anything did."""
        if not self.jailed:
            with tempfile.TemporaryDirectory(prefix='check-build-') as work:
                for name, source in files.items():
                    shutil.copyfile(source, os.path.join(work, name))
                run = driver.run_pipes(driver.Launch(command=command, cwd=work), COMPILE_LIMITS)
                if run.timed_out or run.output_limit_reached:
                    return (None, *_stopped(run))
                if run.status == 0:
                    shutil.copyfile(os.path.join(work, OUTPUT), executable)
                    os.chmod(executable, 0o755)
                return run.status, _messages(run), None
        shown = [os.path.dirname(command[0])] if not command[0].startswith(SYSTEM) else []
        with jail.Jail(command, limits=LIMITS, files=files, read_only=shown) as compile_jail:
            run = driver.run_pipes(driver.Launch(command=compile_jail.argv, env=compile_jail.outer_environment,
                                                 pass_fds=compile_jail.pass_fds, started=compile_jail.started),
                                   COMPILE_LIMITS)
            if run.timed_out or run.output_limit_reached:
                return (None, *_stopped(run))
            status = compile_jail.exit_status()
            messages = _messages(run)
            if status is None:
                raise OSError(say('checkCompilerJailFailed', said=messages.text().strip().split('\n')[0]))
            reached = jail.limit_reached(status, messages.text(), LIMITS, group=compile_jail.group_reached())
            if reached:
                return status, messages, reached
            if status == 0:
                shutil.copyfile(compile_jail.output(OUTPUT), executable)
                os.chmod(executable, 0o755)
            return status, messages, None


def run_quietly(executable, jailed, sanitized):
    """The exit status of a run of executable with no input, None if it
    did not end within 30 s."""
    if not jailed:
        try:
            return subprocess.run([executable], stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=30).returncode
        except subprocess.TimeoutExpired:
            return None
    with jail.Jail([jail.PROGRAM], executable=executable, sanitized=sanitized) as run_jail:
        process = run_jail.popen(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        return run_jail.exit_status()


def _argument(name):
    # A name that begins with a dash would read as an option.
    return './' + name if name.startswith('-') else name


def _stopped(run):
    """The messages of a compile the driver stopped, and why."""
    if run.timed_out:
        return Messages(), {'kind': 'time', 'amount': WALL_SECONDS}
    return _messages(run), {'kind': 'output', 'amount': TEXT_BYTES}


def _messages(run):
    cut = len(run.stderr) if run.stderr_cut is None else run.stderr_cut
    return Messages((run.stdout + run.stderr[:cut]).decode('utf-8', errors='replace'),
                    run.stderr[cut:].decode('utf-8', errors='replace'), run.stderr_left_out)
