"""What a submission is: a C or C++ source, an executable of this machine,
or a folder holding one student's files (as a Moodle "download all
submissions" archive unpacks: one folder per student, named after them).
Anything else is told in one line, as the reason nothing runs.

Moodle's download without a folder per student puts every file in one
folder, each named <name>_<id>_assignsubmission_file_<file>: there a
source's compile gets only its student's headers, each under the name the
student gave it.

Each entry of a download names its participant (the number in it) and the
plugin it came from (file, onlinetext): a participant's files make one
submission, and an online text stands for them only where no file came.
Besides a source, a program may come as a ZIP, or pasted as an online text
(onlinetext.html); both are unpacked into a scratch folder of the run. A
link in a download is not followed."""

import os
import platform
import re
import tempfile
from dataclasses import dataclass, field

from . import unpack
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
# A download's entry: its participant's number and its plugin; a flat one has a file's name after.
MOODLE_ENTRY = re.compile(r'^(.*?_(\d+)_assignsubmission_([a-z]+)_)(.*)$', re.S)
ONLINE_TEXT = 'onlinetext.html'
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
    participant: str | None = None  # the number of a Moodle download's participant
    plugin: str | None = None  # the download's plugin it came from: 'file', 'onlinetext'
    entry: str | None = None  # the download's name for it: a folder's, or a flat file's prefix
    # (real path, the path shown for it): what a file unpacked into the scratch folder stands for
    aliases: list = field(default_factory=list)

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


def find(path, scratch=None):
    """The Submission a path given on the command line stands for. scratch:
    a folder for what an archive or an online text unpacks to (without it,
    neither is unpacked)."""
    submission = Submission(path)
    if os.path.isdir(path):
        return _in_folder(submission, scratch)
    if not os.path.lexists(path):
        submission.problem = say('checkNoSuchFile', path=shown(path))
        return submission
    return _from_file(submission, path, scratch)


def find_all(paths, scratch):
    """The submissions the paths stand for, in their order: a download's
    folder (one that holds its entries) stands for its entries; the entries
    of one participant make one submission, from their files, or from their
    online text where no file came."""
    entries = []
    for path in paths:
        entries += _entries(path) if _is_download(path) else [path]
    order, by_participant = [], {}
    for path in entries:
        found = MOODLE_ENTRY.match(os.path.basename(os.path.normpath(path)))
        if found is None:
            order.append(('path', path))
            continue
        if found.group(2) not in by_participant:
            by_participant[found.group(2)] = []
            order.append(('participant', found.group(2)))
        by_participant[found.group(2)].append((path, found.group(1), found.group(3), found.group(4)))
    return [find(key, scratch) if kind == 'path' else _of_participant(key, by_participant[key], scratch)
            for kind, key in order]


def is_online_text(name):
    """Whether a file is a download's online text, in a folder or flat."""
    found = MOODLE_ENTRY.match(name)
    return (found.group(4) if found else name) == ONLINE_TEXT


def _is_download(path):
    """Whether a folder is a download's (it holds Moodle's entries) rather than one of its entries."""
    if MOODLE_ENTRY.match(os.path.basename(os.path.normpath(path))) or not os.path.isdir(path) \
            or os.path.islink(path):
        return False
    try:
        return any(MOODLE_ENTRY.match(name) for name in os.listdir(path))
    except OSError:
        return False


def _entries(folder):
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder)) if not IGNORED.search(name)]


def _of_participant(number, entries, scratch):
    """One participant's submission: [(path, prefix, plugin, file name)]."""
    files = [entry for entry in entries if entry[2] == 'file']
    texts = [entry for entry in entries if entry[2] == 'onlinetext']
    chosen = files or texts or entries
    path, prefix, plugin, _ = chosen[0]
    if len(chosen) == 1:
        submission = Submission(path)
        if os.path.islink(path):
            submission.problem = say('checkLinkNotFollowed', path=shown(path))
        else:
            submission = find(path, scratch)
    else:
        # A download without folders: the participant's files side by side.
        folder = os.path.dirname(path)
        submission = Submission(os.path.join(folder, prefix))
        found = [entry[0] for entry in chosen if not os.path.islink(entry[0]) and os.path.isfile(entry[0])]
        links = [entry[0] for entry in chosen if os.path.islink(entry[0])]
        _choose(submission, found, links, folder, scratch)
        if submission.program and not submission.aliases:
            submission.path = submission.program  # named as its one file would be
    submission.participant, submission.plugin, submission.entry = number, plugin, prefix
    return submission


def _from_file(submission, path, scratch):
    submission.program = path
    if is_source(path):
        submission.kind = 'source'
        submission.headers = _headers_beside(path)
        return submission
    if scratch is not None and path.lower().endswith('.zip'):
        submission.program = None
        return _from_archive(submission, path, scratch)
    if scratch is not None and is_online_text(os.path.basename(path)):
        submission.program = None
        return _from_online_text(submission, path, scratch)
    why = not_runnable(path)
    if why:
        submission.problem = '%s %s' % (shown(path), why)
    else:
        submission.kind = 'executable'
    return submission


def _in_folder(submission, scratch, label=None):
    found, links = [], []
    for folder, subfolders, files in os.walk(submission.path):
        # A link is no file of the student's: it points elsewhere.
        links += [os.path.join(folder, name) for name in sorted(subfolders + files)
                  if not IGNORED.search(name) and os.path.islink(os.path.join(folder, name))]
        subfolders[:] = sorted(name for name in subfolders if not IGNORED.search(name))
        found += [os.path.join(folder, name) for name in sorted(files)
                  if not IGNORED.search(name) and not os.path.islink(os.path.join(folder, name))]
    return _choose(submission, found, links, submission.path, scratch, label)


def _choose(submission, found, links, top, scratch, label=None):
    """The program among a student's files (found, and the links beside
    them): their one source, or the one that defines main; or else the
    program of their ZIP or online text."""
    label = label or shown(submission.path)
    sources = [path for path in found if is_source(path)]
    if not sources and scratch is not None:
        archives = [path for path in found if path.lower().endswith('.zip')]
        texts = [path for path in found if is_online_text(os.path.basename(path))]
        if len(archives) == 1:
            return _from_archive(submission, archives[0], scratch)
        if len(archives) > 1:
            submission.problem = say('checkManyArchives', label=label, count=len(archives),
                                     archives=_listed(archives, top))
            return submission
        if texts:
            return _from_online_text(submission, texts[0], scratch)
    if len(sources) > 1:
        with_main = [path for path in sources if unpack.defines_main(path)]
        named = [path for path in with_main if own_name(os.path.basename(path)).lower() in MAIN_NAMES]
        if len(with_main) > 1 and len(named) == 1:
            with_main = named
        if len(with_main) != 1:
            submission.problem = say('checkManyDefineMain' if with_main else 'checkNoneDefinesMain', label=label,
                                     count=len(sources), sources=_listed(sources, top), mains=_listed(with_main, top))
            return submission
        sources = with_main
    if not sources:
        windows = [path for path in found if not_runnable(path) == windows_program()]
        held = [say('checkItHolds', files=_listed(found, top))] if found else []
        if links:
            held.append(say('checkLinks', count=len(links), links=_listed(links, top)))
        submission.problem = say('checkNoSourceIn', path=label, held='; '.join(held) or say('checkEmpty'))
        if windows:
            submission.problem += ': %s %s' % (_listed(windows, top), windows_program())
        return submission
    submission.program = sources[0]
    submission.kind = 'source'
    submission.headers = _headers_beside(sources[0])
    return submission


def _from_archive(submission, archive, scratch):
    """The program in a ZIP, unpacked (within unpack's bounds) into a
    folder of scratch that stands for the archive in what is shown."""
    folder = tempfile.mkdtemp(prefix='zip-', dir=scratch)
    try:
        unpack.unzip(archive, folder)
    except unpack.Refused as refusal:
        submission.problem = say('checkZipRefused', archive=shown(archive), refusal=refusal)
        return submission
    except OSError as error:
        submission.problem = say('checkZipFailed', archive=shown(archive), reason=error.strerror or error)
        return submission
    submission.aliases = [(folder, archive)]
    inner = _in_folder(Submission(folder), None, label=shown(archive))
    submission.program, submission.kind, submission.headers = inner.program, inner.kind, inner.headers
    submission.problem = inner.problem
    return submission


def _from_online_text(submission, page, scratch):
    """The program pasted as an online text, as a source in a folder of
    scratch that stands for the page in what is shown."""
    try:
        text = unpack.online_text(page)
    except unpack.Refused as refusal:
        submission.problem = say('checkOnlineTextRefused', page=shown(page), refusal=refusal)
        return submission
    except OSError as error:
        submission.problem = say('checkPathCannotBeRead', path=shown(page), reason=error.strerror or error)
        return submission
    if not unpack.MAIN.search(unpack.COMMENT_OR_TEXT.sub(b' ', text.encode('utf-8', 'replace'))):
        submission.problem = say('checkOnlineTextWithoutMain', page=shown(page))
        return submission
    source = os.path.join(tempfile.mkdtemp(prefix='text-', dir=scratch), unpack.source_name(text))
    with open(source, 'w', encoding='utf-8', errors='replace') as file:
        file.write(text)
    submission.program, submission.kind = source, 'source'
    submission.aliases = [(source, page)]
    return submission


def as_shown(text, submission, inside=False):
    """text with the paths of the files a submission's archive or online
    text unpacked to shown as the files they came from; inside: with the
    submission's path as it is inside the folder it was given in (the
    download), for a report handed back."""
    for real, origin in sorted(submission.aliases, key=lambda pair: -len(pair[0])):
        text = text.replace(shown(real), shown(origin))
    given = submission.path.rstrip('/')
    if inside and given and os.path.basename(given) != given:
        text = text.replace(shown(given), shown(os.path.basename(given)))
    return text


def _listed(paths, top, most=5):
    names = [shown(os.path.relpath(path, top)) for path in paths]
    if len(names) > most:
        return say('checkAndMore', listed=names[:most], count=len(names) - most)
    return ', '.join(names)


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
        return windows_program()
    if head[:4] in MACH_O:
        return say('checkMacProgram')
    if head.startswith(b'#!') and os.access(path, os.X_OK):
        return None
    return neither()


def windows_program():
    return say('checkWindowsProgram')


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
