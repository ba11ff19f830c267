"""The jail a student's compile or run goes in, made with bubblewrap (bwrap).

Inside: no network; the system's programs and libraries read-only (/usr and
the top-level links or folders into it, and the few files of /etc that the
dynamic loader and the time functions read); a new /proc, /dev and a sized
/tmp; a working folder, which is also HOME, at WORK; nothing else of the
host. The project, the instructor's home and other submissions are not
hidden one by one but never shown: only the system folders are bound, so a
project or a home anywhere stays out of view, and one of them that lies
inside a system folder is covered with an empty tmpfs. The jail has a PID
namespace of its own: when the program ends, every process it started ends
with it, and the caller waits for none of them.

The limits are set inside the jail, by prlimit, just before the command
runs: CPU time, address space (where no sanitizer runs), processes, the size
of a written file, open files, no core file. The process limit is the kernel's
RLIMIT_NPROC, which counts the processes of a user within a user namespace,
and every jail has one of its own, so the instructor's processes and other
jails' do not count. As root, whom RLIMIT_NPROC does not bind, the jail runs
as JAIL_UID (setpriv, before bwrap). Under AddressSanitizer, whose shadow
memory needs a vast address space, the memory limit is the sanitizer's own:
a program whose resident memory passes the limit is stopped with a report,
and a single allocation beyond it fails.

A caller that is root needs a temporary folder JAIL_UID can pass through
(the default /tmp is one).
"""

import functools
import json
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
from dataclasses import dataclass

from . import cgroup
from .words import say

# The working folder inside the jail: the command's current folder and HOME.
WORK = '/home/aluno'
# Where a run's executable is, inside the jail, read-only.
PROGRAM = '/programa'
# As root, the jail runs as this user: the system's "nobody", which owns no
# files. The jail's PID namespace keeps other processes of that user out of
# reach and its user namespace keeps them out of the process count.
JAIL_UID = JAIL_GID = 65534
# The whole environment inside, but PWD, which bwrap sets to WORK.
ENVIRONMENT = {'HOME': WORK, 'PATH': '/usr/bin:/bin', 'LANG': 'C.UTF-8'}
SYSTEM_FOLDERS = ('/usr',)
# Links into /usr on a merged system, folders of their own on an older one.
SYSTEM_TOP = ('/bin', '/sbin', '/lib', '/lib32', '/lib64', '/libx32')
# The dynamic loader's cache, the time zone, and the links that name the
# system's choice of compiler.
SYSTEM_FILES = ('/etc/ld.so.cache', '/etc/localtime', '/etc/alternatives')
# Folders the compiler and the programs need, which no cover takes away
# (a checker started from /usr/lib, say).
NEEDED = ('/usr/bin', '/usr/sbin', '/usr/lib', '/usr/lib64', '/usr/libexec', '/usr/include', '/usr/share')
# The project is never bound, but where it lies inside a system folder it
# is covered.
PROJECT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIB = 1 << 20


@dataclass(frozen=True)
class Limits:
    """What one jailed compile or run may use. processes counts every
    process and thread in the jail, the jail's own first process (bwrap's)
    included; folder_mib is the size of /tmp and, where it is a tmpfs, of the
    working folder."""
    cpu_seconds: int = 10
    memory_mib: int = 512
    processes: int = 32
    file_mib: int = 16
    open_files: int = 64
    folder_mib: int = 64


class Jail:
    """One compile or one run in a jail. Use it once, as a context manager
    (or call close()): it owns a temporary folder and the descriptors that
    give bwrap its options and report the end of the run.

    command: the command inside the jail; a run's is [PROGRAM, *arguments].
    executable: the host path of the program to run, copied into the jail
        at PROGRAM (read-only), so the run needs no view of its folder.
    files: {name: host path}, copied into a working folder on the host that
        is bound as WORK, and which the caller reads afterwards through
        output() (a compile's executable). Without files (None) the working
        folder is a tmpfs of the jail, gone with it; files={} gives an empty
        host folder (for sanitizer logs, say).
    sanitized: the program runs under AddressSanitizer: the memory limit is
        given to the sanitizer, in ASAN_OPTIONS, instead of RLIMIT_AS.
    environment: variables added to ENVIRONMENT (ASAN_OPTIONS, ...). Paths
        in them are paths inside the jail.
    hide: host folders to keep out of view besides the project, the home and
        the current folder (another submission's, say); only those inside a
        system folder need covering, and are.
    read_only: host folders or files shown read-only at their own paths (a
        compiler installed outside the system folders); as root, JAIL_UID
        must be able to reach and read them.

    Start it with popen(), or with argv, pass_fds and outer_environment in a
    Popen of one's own and started(pid) right after: bwrap waits for it. The
    process started is bwrap's; it ends once the command has ended, and
    every process the command started with it. Killing it (its group, when
    started in a new session) ends the jail. A parent thread that ends kills the jail too (bwrap's --die-with-parent
    follows the thread that started it).
    """

    def __init__(self, command, *, limits=Limits(), executable=None, files=None, sanitized=False,
                 environment=None, hide=(), read_only=()):
        self.limits = limits
        self._fds = []
        self._status_text = b''
        self._status_fd = None
        self._options_fd = None
        self.group = None
        self.top = tempfile.mkdtemp(prefix='jail-')
        try:
            self.folder = self._make_folder(files) if files is not None else None
            options = self._options(limits, executable, sanitized, dict(environment or {}), hide, read_only)
            self._options_text = b''.join(os.fsencode(option) + b'\0' for option in options)
            options_read, self._options_fd = os.pipe()
            self._fds.append(options_read)
            self._status_fd, status_write = os.pipe()
            self._fds.append(status_write)
            groups = cgroup.groups()
            if groups is not None:
                # bwrap's process outside the jail's namespaces counts there too.
                self.group = groups.group(limits.memory_mib, limits.processes + 1)
            # The parent's death ends bwrap's own process too, which its
            # --die-with-parent leaves to the processes inside.
            prefix = ([_tool('setpriv'), '--reuid=%d' % JAIL_UID, '--regid=%d' % JAIL_GID, '--clear-groups',
                       '--pdeathsig=KILL'] if os.geteuid() == 0 else [])
            self.argv = [*prefix, _tool('bwrap'), '--args', str(options_read),
                         '--json-status-fd', str(status_write), _tool('prlimit'),
                         *_limit_options(limits, sanitized), '--', *command]
            self.pass_fds = tuple(self._fds)
            # What setpriv and bwrap themselves run with: bwrap's process is
            # the jail's first, whose environment the jail can read.
            self.outer_environment = dict(ENVIRONMENT)
        except BaseException:
            self.close()
            raise

    def _make_folder(self, files):
        if os.geteuid() == 0:
            os.chmod(self.top, 0o711)  # JAIL_UID's bwrap passes through to bind the folder
        folder = os.path.join(self.top, 'work')
        os.mkdir(folder, 0o755)
        for name, source in files.items():
            target = os.path.join(folder, name)
            shutil.copyfile(source, target)
            os.chmod(target, 0o644)
        if os.geteuid() == 0:
            os.chown(folder, JAIL_UID, JAIL_GID)
        return folder

    def _options(self, limits, executable, sanitized, environment, hide, read_only):
        options = ['--unshare-all', '--unshare-user', '--disable-userns', '--die-with-parent',
                   '--new-session', '--hostname', 'jail']
        bound = []
        for folder in SYSTEM_FOLDERS:
            options += ['--ro-bind', folder, folder]
            bound.append(os.path.realpath(folder))
        for top in SYSTEM_TOP:
            if os.path.islink(top):
                options += ['--symlink', os.readlink(top), top]
            elif os.path.isdir(top):
                options += ['--ro-bind', top, top]
                bound.append(os.path.realpath(top))
        for path in SYSTEM_FILES:
            options += ['--ro-bind-try', path, path]
        bound += [os.path.realpath(path) for path in SYSTEM_FILES if os.path.isdir(path)]
        for folder in _covered(bound, hide):
            options += ['--tmpfs', folder]
        options += ['--proc', '/proc', '--dev', '/dev', '--remount-ro', '/dev',
                    '--size', str(limits.folder_mib * MIB), '--tmpfs', '/tmp']
        if self.folder is not None:
            options += ['--bind', self.folder, WORK]
        else:
            options += ['--size', str(limits.folder_mib * MIB), '--tmpfs', WORK]
        if executable is not None:
            program = os.open(executable, os.O_RDONLY | os.O_CLOEXEC)
            self._fds.append(program)
            if not stat.S_ISREG(os.fstat(program).st_mode):
                raise ValueError(say('checkNotAFile', path=executable))
            options += ['--perms', '0555', '--file', str(program), PROGRAM]
        for path in read_only:  # last: what the caller shows, it means to, even inside a cover
            options += ['--ro-bind', path, path]
        options += ['--remount-ro', '/', '--chdir', WORK, '--clearenv']
        environment = dict(ENVIRONMENT, **environment)
        if sanitized:
            memory = 'hard_rss_limit_mb={0}:max_allocation_size_mb={0}'.format(limits.memory_mib)
            # Later flags win: the limit stays whatever the caller's options say.
            environment['ASAN_OPTIONS'] = ':'.join(filter(None, [environment.get('ASAN_OPTIONS'), memory]))
        for name, value in environment.items():
            options += ['--setenv', name, value]
        return options

    def popen(self, **arguments):
        """Starts the jail: subprocess.Popen's arguments but args, pass_fds
        and env."""
        arguments['env'] = self.outer_environment
        process = subprocess.Popen(self.argv, pass_fds=self.pass_fds, **arguments)
        self.started(process.pid)
        return process

    def started(self, pid=None):
        """Once the jail's process has started (pid): puts it in the jail's
        cgroup, then gives bwrap its options, which it waits for before it
        starts anything; and closes this side's copies of the descriptors
        bwrap was given. Without a pid (it did not start), only closes."""
        try:
            if pid is not None and self._options_fd is not None:
                if self.group is not None:
                    self.group.add(pid)
                with os.fdopen(self._options_fd, 'wb') as pipe:
                    self._options_fd = None
                    pipe.write(self._options_text)
        finally:
            if self._options_fd is not None:
                os.close(self._options_fd)
                self._options_fd = None
            for fd in self._fds:
                os.close(fd)
            self._fds = []

    def group_reached(self):
        """After the run: the limit of the jail's cgroup that it reached
        ('memory', 'processes'), or None (and None without a cgroup)."""
        return self.group.reached() if self.group is not None else None

    def child_pid(self):
        """The host's pid of the jail's first process (bwrap's, pid 1 in the
        jail), the parent of the command; None until bwrap has said it."""
        for document in self._status(block=False):
            if 'child-pid' in document:
                return document['child-pid']
        return None

    def exit_status(self):
        """After bwrap has ended: the command's exit status, 128 + N for a
        command ended by signal N (bwrap's convention), 127 for a command
        that could not be started (prlimit says why on standard error), or
        None when the jail could not be set up (bwrap says why). The command
        cannot write this: bwrap gives it no access to the descriptor."""
        for document in self._status(block=True):
            if 'exit-code' in document:
                return document['exit-code']
        return None

    def _status(self, block):
        if self._status_fd is not None:
            os.set_blocking(self._status_fd, block)
            try:
                while chunk := os.read(self._status_fd, 4096):
                    self._status_text += chunk
                os.close(self._status_fd)
                self._status_fd = None
            except BlockingIOError:
                pass
        return [json.loads(line) for line in self._status_text.split(b'\n')[:-1]]

    def output(self, name):
        """The host path of a file the command left in the working folder;
        FileNotFoundError if it left none, or a link or folder there."""
        path = os.path.join(self.folder, name)
        if not os.path.exists(path) or not stat.S_ISREG(os.lstat(path).st_mode):
            raise FileNotFoundError(path)
        return path

    def close(self):
        """Ends what is left of the jail, removes its cgroup and its working
        folder, and closes what is still open."""
        self.started()
        if self.group is not None:
            self.group.close()
            self.group = None
        if self._status_fd is not None:
            os.close(self._status_fd)
            self._status_fd = None
        shutil.rmtree(self.top, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def _tool(name):
    found = shutil.which(name, path='/usr/bin:/bin:/usr/sbin:/sbin')
    if found is None:
        raise FileNotFoundError(name)
    return found


def _limit_options(limits, sanitized):
    """prlimit's options, each soft:hard, none above the caller's own hard
    limit (which no process can raise). CPU time: SIGXCPU at the limit, and
    SIGKILL a second later for a program that ignores it."""
    wanted = [('cpu', resource.RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1),
              ('nproc', resource.RLIMIT_NPROC, limits.processes, limits.processes),
              ('fsize', resource.RLIMIT_FSIZE, limits.file_mib * MIB, limits.file_mib * MIB),
              ('nofile', resource.RLIMIT_NOFILE, limits.open_files, limits.open_files),
              ('core', resource.RLIMIT_CORE, 0, 0)]
    if not sanitized:
        wanted.append(('as', resource.RLIMIT_AS, limits.memory_mib * MIB, limits.memory_mib * MIB))
    options = []
    for name, kind, soft, hard in wanted:
        ceiling = resource.getrlimit(kind)[1]
        if ceiling != resource.RLIM_INFINITY:
            hard = min(hard, ceiling)
            soft = min(soft, hard)
        options.append('--%s=%d:%d' % (name, soft, hard))
    return options


def _covered(bound, hide):
    """The folders to cover with an empty tmpfs: those of the project, the
    homes and the current folder (and the caller's) that lie inside a bound
    system folder, but those that hold a folder the jail needs; any other is
    out of view already."""
    candidates = [PROJECT, os.getcwd(), os.path.expanduser('~'), *hide]
    try:
        candidates.append(pwd.getpwuid(os.getuid()).pw_dir)
    except KeyError:
        pass
    covered = []
    for path in candidates:
        path = os.path.realpath(path)
        if not os.path.isdir(path):
            path = os.path.dirname(path)
        needed = any(folder == path or folder.startswith(path + '/') for folder in NEEDED)
        if any(path.startswith(folder + '/') for folder in bound) and not needed and path not in covered:
            covered.append(path)
    return covered


@functools.cache
def unavailable():
    """None when a jail can be made here; otherwise one line saying why
    not. Found by trying: a jail with every option of a run starts
    /usr/bin/true."""
    for name, package in (('bwrap', 'bubblewrap'), ('prlimit', 'util-linux'), ('setpriv', 'util-linux')):
        if name != 'setpriv' or os.geteuid() == 0:
            if shutil.which(name, path='/usr/bin:/bin:/usr/sbin:/sbin') is None:
                return say('checkJailNeeds', name=name, package=package)
    try:
        with Jail(['/usr/bin/true']) as jail:
            process = jail.popen(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                _, error = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                return say('checkJailTrueDidNotEnd', seconds=30)
            status = jail.exit_status()
    except OSError as failure:
        return say('checkJailCannotBeMade', reason=failure)
    if status == 0:
        return None
    said = [line for line in error.decode(errors='replace').splitlines() if line.strip()]
    return say('checkJailCannotBeMade', reason=said[0] if said else say('checkBwrapEnded', status=status))


def limit_reached(status, report, limits=Limits(), processes=None, group=None):
    """Which limit ended a jailed run, or None: {kind, amount, whole_jail}, as
    the judgment (tools/judgment/) takes it and words it.

    status: Jail.exit_status(); report: the run's standard error and any
    sanitizer log, as text; processes: probe.census() when the caller stopped the
    run; group: Jail.group_reached().

    How each limit shows: CPU time, SIGXCPU (status 152; a program that
    ignores it is killed a second later, SIGKILL); a written file's size,
    SIGXFSZ (153); with a cgroup, memory and processes for the whole jail,
    as the group counted them; memory under AddressSanitizer, its report
    ("hard rss limit exhausted" for memory used, "failed to allocate" or
    "exceeds maximum supported size" for one allocation); memory without it,
    C++'s std::bad_alloc; processes, a census at the limit (fork fails with
    EAGAIN, "Resource temporarily unavailable"); open files, "Too many open
    files". Without a sanitizer or a cgroup the kernel only refuses the room
    asked for and says nothing: a C program that uses the null pointer
    malloc then returns crashes (SIGSEGV), which cannot be told from any
    other crash."""
    if status == 128 + signal.SIGXCPU:
        return _limit('cpu', limits.cpu_seconds)
    if status == 128 + signal.SIGXFSZ:
        return _limit('file', limits.file_mib)
    if group == 'memory' or MEMORY_REPORT.search(report):
        return _limit('memory', limits.memory_mib, whole_jail=group == 'memory')
    if group == 'processes' or (processes is not None and processes >= limits.processes):
        return _limit('processes', limits.processes)
    if 'Too many open files' in report:
        return _limit('open_files', limits.open_files)
    return None


def _limit(kind, amount, whole_jail=False):
    return {'kind': kind, 'amount': amount, 'whole_jail': whole_jail}


MEMORY_REPORT = re.compile(r'hard rss limit exhausted|AddressSanitizer failed to allocate|'
                           r'exceeds maximum supported size|allocator is out of memory|std::bad_alloc')
