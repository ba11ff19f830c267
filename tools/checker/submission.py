"""What a submission is: a C or C++ source, an executable of this machine,
or a folder holding one student's files (as a Moodle "download all
submissions" archive unpacks: one folder per student, named after them).
Anything else is told in one line, as the reason nothing runs.

Moodle's download without a folder per student puts every file in one
folder, each named <name>_<id>_assignsubmission_file_<file>: there a
source's compile gets only its student's headers, each under the name the
student gave it."""

import os
import platform
import re
from dataclasses import dataclass, field

from .text import printable
from .words import say

SOURCE_SUFFIXES = ('.c', '.cpp', '.cc', '.cxx')
HEADER_SUFFIXES = ('.h', '.hpp')
# Where a folder holds several sources, the program is the one of these.
MAIN_NAMES = ('main.c', 'main.cpp')
# Folders an archiver or a file manager leaves beside a student's files.
IGNORED = re.compile(r'^\.|^__MACOSX$')
# Whose a file of a flat download is, and the name its student gave it.
MOODLE_FILE = re.compile(r'^(.+?_\d+_assignsubmission_file_)(.+)$', re.S)
# ELF's e_machine of the machines this may run on.
MACHINES = {'x86_64': 62, 'aarch64': 183, 'i686': 3, 'i386': 3, 'armv7l': 40, 'riscv64': 243}
MACHINE_NAMES = {3: 'x86, 32-bit', 8: 'MIPS', 20: 'PowerPC', 21: 'PowerPC, 64-bit', 40: 'ARM, 32-bit',
                 62: 'x86-64', 183: 'ARM, 64-bit', 243: 'RISC-V'}
MACH_O = (b'\xfe\xed\xfa\xce', b'\xfe\xed\xfa\xcf', b'\xce\xfa\xed\xfe', b'\xcf\xfa\xed\xfe')


@dataclass
class Submission:
    path: str  # as given
    program: str | None = None  # the source to compile or the executable to run
    kind: str | None = None  # 'source' or 'executable'
    # {name in the compile: path} of the headers beside a source, which it may include
    headers: dict = field(default_factory=dict)
    problem: str | None = None  # why nothing can run, in one line

    @property
    def name(self):
        return os.path.basename(os.path.normpath(self.path)) or self.path

    @property
    def compile_name(self):
        """The source's name in its compile: the student's own."""
        return own_name(os.path.basename(self.program))


def is_source(path):
    return path.lower().endswith(SOURCE_SUFFIXES)


def shown(path):
    """A file name as a report or the table shows it: its bytes that are no
    UTF-8 and its control characters escaped, on one line."""
    return printable(os.fsdecode(path), one_line=True)


def decoded(path):
    """A file name as text for JSON, whatever bytes it holds."""
    return os.fsencode(path).decode('utf-8', 'replace')


def own_name(name):
    """A file's name without the prefix of a flat download."""
    found = MOODLE_FILE.match(name)
    return found.group(2) if found else name


def find(path):
    """The Submission a path given on the command line stands for."""
    submission = Submission(path)
    if os.path.isdir(path):
        return _in_folder(submission)
    if not os.path.lexists(path):
        submission.problem = say('checkNoSuchFile', path=shown(path))
        return submission
    submission.program = path
    if is_source(path):
        submission.kind = 'source'
        submission.headers = _headers_beside(path)
        return submission
    why = not_runnable(path)
    if why:
        submission.problem = '%s %s' % (shown(path), why)
    else:
        submission.kind = 'executable'
    return submission


def _in_folder(submission):
    found, links = [], []
    for folder, subfolders, files in os.walk(submission.path):
        # A link is no file of the student's: it points elsewhere.
        links += [os.path.join(folder, name) for name in sorted(subfolders + files)
                  if not IGNORED.search(name) and os.path.islink(os.path.join(folder, name))]
        subfolders[:] = sorted(name for name in subfolders if not IGNORED.search(name))
        found += [os.path.join(folder, name) for name in sorted(files)
                  if not IGNORED.search(name) and not os.path.islink(os.path.join(folder, name))]
    sources = [path for path in found if is_source(path)]
    if len(sources) > 1:
        mains = [path for path in sources if os.path.basename(path).lower() in MAIN_NAMES]
        if len(mains) != 1:
            submission.problem = say('checkManyMains' if mains else 'checkManySources', path=shown(submission.path),
                                     count=len(sources), sources=_listed(sources, submission.path))
            return submission
        sources = mains
    if not sources:
        held = [say('checkItHolds', files=_listed(found, submission.path))] if found else []
        if links:
            held.append(say('checkLinks', links=_listed(links, submission.path)))
        submission.problem = say('checkNoSourceIn', path=shown(submission.path),
                                 held='; '.join(held) or say('checkEmpty'))
        return submission
    submission.program = sources[0]
    submission.kind = 'source'
    submission.headers = _headers_beside(sources[0])
    return submission


def _listed(paths, top, most=5):
    names = [shown(os.path.relpath(path, top)) for path in paths]
    return ', '.join(names[:most]) + (', and %d more' % (len(names) - most) if len(names) > most else '')


def _headers_beside(source):
    """The headers beside a source, by their names in its compile: in a
    flat download, its own student's only."""
    folder = os.path.dirname(source) or '.'
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return {}
    owner = _owner(os.path.basename(source))
    headers = {}
    for name in names:
        path = os.path.join(folder, name)
        if _owner(name) == owner and own_name(name).lower().endswith(HEADER_SUFFIXES) \
                and os.path.isfile(path) and not os.path.islink(path):
            headers[own_name(name)] = path
    return headers


def _owner(name):
    """Whose a file of a flat download is (the prefix of its name), or None."""
    found = MOODLE_FILE.match(name)
    return found.group(1) if found else None


def not_runnable(path):
    """Why a file that is no source cannot be run here, or None: what it
    is, by its first bytes."""
    try:
        with open(path, 'rb') as file:
            head = file.read(64)
    except OSError as error:
        return say('checkCannotBeRead', reason=error.strerror)
    if head.startswith(b'\x7fELF'):
        return _elf_problem(head)
    if head.startswith(b'MZ'):
        return say('checkWindowsProgram')
    if head[:4] in MACH_O:
        return say('checkMacProgram')
    if head.startswith(b'#!') and os.access(path, os.X_OK):
        return None
    return neither()


def neither():
    return say('checkNeither', suffixes=SOURCE_SUFFIXES[:2])


def _elf_problem(head):
    if len(head) < 20:
        return neither()
    kind = int.from_bytes(head[16:18], 'little' if head[5] == 1 else 'big')
    machine = int.from_bytes(head[18:20], 'little' if head[5] == 1 else 'big')
    if kind == 1:
        return say('checkObjectFile')
    here = MACHINES.get(platform.machine())
    if here is not None and machine != here:
        named = MACHINE_NAMES.get(machine) or say('checkMachineNumbered', number=machine)
        return say('checkOtherMachine', machine=named)
    if kind not in (2, 3):
        return neither()
    return None
