"""Limits that hold for a whole jail, not for each of its processes: a
control group (cgroup) per compile or run, holding every process of the
jail, with a memory limit (no swap) and a limit on processes and threads.
The kernel stops the jail at the memory limit (its out-of-memory killer,
within the group) and fails a fork past the process limit, and the group
says afterwards which limit was reached.

Where a group comes from, the first that works:
- a cgroup v2 subtree this process may use: the root of the hierarchy, or
  a scope of systemd's that delegates its subtree to ./check (below);
- as root on a machine whose memory and pids controllers are still on
  cgroup v1 hierarchies, a group in each, under the ones ./check runs in;
- a transient scope of systemd's manager (the user's own for a normal
  user), which delegates its subtree: ./check starts itself again inside it
  (in_scope_command), once, at its start.
Where none can be had, unavailable() says why in one line, and the jail
keeps its per-process limits.
"""

import atexit
import functools
import itertools
import os
import shutil
import signal
import subprocess
import threading
import time

from .words import say

MIB = 1 << 20
# Set in the environment of ./check started again inside its own scope.
IN_SCOPE = 'CHECK_IN_OWN_SCOPE'
CONTROLLERS = ('memory', 'pids')


def _read(path):
    try:
        with open(path) as file:
            return file.read()
    except OSError:
        return ''


def _write(path, text):
    with open(path, 'w') as file:
        file.write(text)


def _keyed(text):
    """A cgroup file of "key value" lines, as a dict of ints."""
    values = {}
    for line in text.splitlines():
        key, _, value = line.partition(' ')
        if value.strip().isdigit():
            values[key] = int(value)
    return values


def _mounts():
    """{filesystem type or v1 controller: mount point} of the cgroup
    hierarchies this process sees."""
    found = {}
    for line in _read('/proc/self/mountinfo').splitlines():
        fields = line.split()
        if ' - ' not in line:
            continue
        after = line.split(' - ', 1)[1].split()
        kind, options = after[0], after[2] if len(after) > 2 else ''
        if kind == 'cgroup2':
            found.setdefault('cgroup2', fields[4])
        elif kind == 'cgroup':
            for option in options.split(','):
                if option in CONTROLLERS:
                    found.setdefault(option, fields[4])
    return found


def _own_paths():
    """{'' for v2, or a v1 controller: this process's cgroup path}."""
    paths = {}
    for line in _read('/proc/self/cgroup').splitlines():
        _, controllers, path = line.split(':', 2)
        for controller in controllers.split(',') if controllers else ['']:
            paths[controller] = path
    return paths


class Group:
    """One jail's cgroup (or, on v1, one per controller). add() the jail's
    first process before it starts any other; reached() after the run;
    close() kills what is left and removes the group."""

    def __init__(self, folders, version, memory_mib, processes):
        self.folders = folders  # {controller: folder}; on v2 both are one
        self.version = version
        made = []
        try:
            for folder in dict.fromkeys(folders.values()):
                os.mkdir(folder)
                made.append(folder)
            memory, pids = folders['memory'], folders['pids']
            if version == 2:
                _write(os.path.join(memory, 'memory.max'), str(memory_mib * MIB))
                _write_if_there(os.path.join(memory, 'memory.swap.max'), '0')
                # The whole jail is stopped together, not its largest process alone.
                _write_if_there(os.path.join(memory, 'memory.oom.group'), '1')
            else:
                _write(os.path.join(memory, 'memory.limit_in_bytes'), str(memory_mib * MIB))
                _write_if_there(os.path.join(memory, 'memory.memsw.limit_in_bytes'), str(memory_mib * MIB))
            _write(os.path.join(pids, 'pids.max'), str(processes))
        except BaseException:
            for folder in reversed(made):
                _remove(folder)
            raise

    def add(self, pid):
        for folder in dict.fromkeys(self.folders.values()):
            _write(os.path.join(folder, 'cgroup.procs'), str(pid))

    def reached(self):
        """'memory' when the group's memory limit stopped a process of it,
        'processes' when a fork or a thread was refused at its limit, or
        None."""
        memory = self.folders['memory']
        if self.version == 2:
            events = _keyed(_read(os.path.join(memory, 'memory.events')))
            killed = events.get('oom_kill', 0) + events.get('oom_group_kill', 0)
        else:
            killed = _keyed(_read(os.path.join(memory, 'memory.oom_control'))).get('oom_kill', 0)
        if killed:
            return 'memory'
        if _keyed(_read(os.path.join(self.folders['pids'], 'pids.events'))).get('max', 0):
            return 'processes'
        return None

    def pids(self):
        return [int(pid) for pid in _read(os.path.join(self.folders['pids'], 'cgroup.procs')).split()]

    def close(self):
        kill = os.path.join(self.folders['pids'], 'cgroup.kill')
        deadline = time.monotonic() + 5
        while True:
            try:
                if self.version == 2 and os.path.exists(kill):
                    _write(kill, '1')
                else:
                    for pid in self.pids():
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
            except OSError:
                pass
            if not self.pids() or time.monotonic() > deadline:
                break
            time.sleep(0.002)
        for folder in dict.fromkeys(self.folders.values()):
            _remove(folder, until=deadline)


def _write_if_there(path, text):
    if os.path.exists(path):
        _write(path, text)


def _remove(folder, until=None):
    """rmdir, which fails while the last killed processes are still being
    taken down."""
    until = until or time.monotonic() + 5
    while True:
        try:
            os.rmdir(folder)
            return
        except FileNotFoundError:
            return
        except OSError:
            if time.monotonic() > until:
                return
            time.sleep(0.002)


class Groups:
    """Where this ./check makes its groups: a folder of its own per
    controller, under which each jail gets one."""

    def __init__(self, bases, version):
        self.bases = bases
        self.version = version
        self._numbers = itertools.count(1)  # one at a time, whichever thread asks

    def group(self, memory_mib, processes):
        name = 'jail-%d' % next(self._numbers)
        return Group({controller: os.path.join(base, name) for controller, base in self.bases.items()},
                     self.version, memory_mib, processes)

    def remove(self):
        for base in dict.fromkeys(self.bases.values()):
            for name in _subfolders(base):
                _remove(os.path.join(base, name))
            _remove(base)


def _subfolders(folder):
    try:
        return [entry.name for entry in os.scandir(folder) if entry.is_dir()]
    except OSError:
        return []


def _remove_stale(parent):
    """The groups of earlier runs of ./check that were stopped before they
    could remove them (a kill, a crash): what is left in them is killed
    (a jail whose grader died), and the groups removed."""
    for name in _subfolders(parent):
        pid = name[len('check-'):]
        if not (name.startswith('check-') and pid.isdigit() and not os.path.exists('/proc/%s' % pid)):
            continue
        base = os.path.join(parent, name)
        deadline = time.monotonic() + 2
        for jail in _subfolders(base):
            folder = os.path.join(base, jail)
            for left in _read(os.path.join(folder, 'cgroup.procs')).split():
                try:
                    os.kill(int(left), signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
            _remove(folder, until=deadline)
        _remove(base, until=deadline)


def _v2(mounts, own):
    """A v2 subtree of ./check's own, or (None, why not)."""
    top = mounts.get('cgroup2')
    if top is None or '' not in own:
        return None, say('checkNoCgroupV2')
    here = os.path.join(top, own[''].lstrip('/'))
    available = _read(os.path.join(here, 'cgroup.controllers')).split()
    missing = [name for name in CONTROLLERS if name not in available]
    if missing:
        return None, say('checkCgroupV2Lacks', controllers=say('checkOr').join(missing))
    if os.environ.get(IN_SCOPE):
        # Alone in a scope delegated to it: this process moves to a leaf of
        # its own, since a group whose children have controllers holds no
        # process itself.
        leaf = os.path.join(here, 'check')
        try:
            os.makedirs(leaf, exist_ok=True)
            _write(os.path.join(leaf, 'cgroup.procs'), str(os.getpid()))
        except OSError as error:
            return None, say('checkScopeUnusable', reason=error.strerror)
    elif own[''] != '/' and os.geteuid() != 0:
        return None, say('checkNoDelegatedScope')
    try:
        _enable(here)
        _remove_stale(here)
        base = os.path.join(here, 'check-%d' % os.getpid())
        os.mkdir(base)
        _enable(base)
    except OSError as error:
        return None, say('checkNoCgroupUnder', folder=here, reason=error.strerror)
    return Groups({'memory': base, 'pids': base}, 2), None


def _enable(folder):
    enabled = _read(os.path.join(folder, 'cgroup.subtree_control')).split()
    wanted = ' '.join('+' + name for name in CONTROLLERS if name not in enabled)
    if wanted:
        _write(os.path.join(folder, 'cgroup.subtree_control'), wanted)


def _v1(mounts, own):
    """As root, a group of ./check's own in the v1 memory and pids
    hierarchies, or (None, why not)."""
    if not all(name in mounts for name in CONTROLLERS):
        return None, say('checkNoCgroupV1')
    if os.geteuid() != 0:
        return None, say('checkCgroupV1NeedsRoot')
    bases = {}
    try:
        for name in CONTROLLERS:
            parent = os.path.join(mounts[name], own.get(name, '/').lstrip('/'))
            _remove_stale(parent)
            base = os.path.join(parent, 'check-%d' % os.getpid())
            os.mkdir(base)
            bases[name] = base
    except OSError as error:
        for base in bases.values():
            _remove(base)
        return None, say('checkNoCgroupV1Group', reason=error.strerror)
    return Groups(bases, 1), None


_finding = threading.Lock()


def _found():
    # Found once, whichever thread asks first: a second search would make a
    # second folder of its own.
    with _finding:
        return _find()


@functools.cache
def _find():
    mounts, own = _mounts(), _own_paths()
    groups, v2_reason = _v2(mounts, own)
    if groups is None and not os.environ.get(IN_SCOPE):
        groups, v1_reason = _v1(mounts, own)
        if groups is None and 'memory' in mounts:
            v2_reason = v1_reason
    if groups is not None:
        atexit.register(groups.remove)
    return groups, v2_reason


def groups():
    """The Groups of this ./check, or None."""
    return _found()[0]


def unavailable():
    """Why no group can be had here, in one line, or None."""
    found, reason = _found()
    return None if found is not None else reason


def in_scope_command(argv):
    """Where no group can be had yet but systemd's manager can give a
    delegated scope: the command that runs argv again inside one (with
    IN_SCOPE set in its environment); else None."""
    if os.environ.get(IN_SCOPE) or groups() is not None:
        return None
    systemd_run = shutil.which('systemd-run')
    if systemd_run is None:
        return None
    scope = [systemd_run, *([] if os.geteuid() == 0 else ['--user']), '--scope', '--quiet', '--collect',
             '-p', 'Delegate=yes']
    try:  # the manager answers and makes scopes
        probe = subprocess.run([*scope, '--', 'true'], stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if probe.returncode != 0:
        return None
    return [*scope, '--', *argv]
