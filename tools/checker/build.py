"""Compiles a student's source with the system compiler, warnings on, and
with AddressSanitizer and UndefinedBehaviorSanitizer where they work, so a
read past an array fails a case instead of passing by luck."""

import os
import shutil
import subprocess
from dataclasses import dataclass

COMPILERS = {'.c': 'gcc', '.cpp': 'g++', '.cc': 'g++', '.cxx': 'g++'}
WARNINGS = ['-Wall', '-Wextra']
SANITIZERS = ['-fsanitize=address,undefined', '-fno-sanitize-recover=all', '-fno-omit-frame-pointer']
# A C program's <math.h> needs the library named; C++ links it anyway.
LIBRARIES = {'gcc': ['-lm'], 'g++': []}
PROBE = 'int main(void) { return 0; }\n'


class BuildError(Exception):
    """The source did not compile; the text is the compiler's own."""


class MissingCompiler(Exception):
    pass


@dataclass
class Build:
    executable: str
    compiler: str
    sanitized: bool
    warnings: str


def is_source(path):
    return os.path.splitext(path)[1].lower() in COMPILERS


def compile_source(source, folder):
    compiler = COMPILERS[os.path.splitext(source)[1].lower()]
    if shutil.which(compiler) is None:
        raise MissingCompiler(compiler)
    sanitized = _sanitizers_work(compiler, folder)
    executable = os.path.join(folder, 'program')
    command = [compiler, *WARNINGS, '-g', *(SANITIZERS if sanitized else []),
               os.path.abspath(source), '-o', executable, *LIBRARIES[compiler]]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors='replace', cwd=folder)
    if result.returncode != 0:
        raise BuildError(result.stdout + result.stderr)
    return Build(executable, compiler, sanitized, result.stdout + result.stderr)


def _sanitizers_work(compiler, folder):
    """Whether a program built with the sanitizers links and starts here."""
    probe = os.path.join(folder, 'probe' + ('.c' if compiler == 'gcc' else '.cpp'))
    with open(probe, 'w') as file:
        file.write(PROBE)
    executable = os.path.join(folder, 'probe')
    built = subprocess.run([compiler, *SANITIZERS, probe, '-o', executable],
                           stdin=subprocess.DEVNULL, capture_output=True).returncode == 0
    try:
        return built and subprocess.run([executable], stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=30).returncode == 0
    except subprocess.TimeoutExpired:
        return False
    finally:
        for path in (probe, executable):
            if os.path.exists(path):
                os.unlink(path)
