"""What a started jail's processes are doing, read from /proc: how many
there are (the process limit's count) and whether the run waits for input
on its terminal."""

import os
import platform

from .words import say


class Probe:
    """Tells whether a jailed run is blocked reading its terminal: the
    moment a dialogue's answer is due, and the prompt written so far is the
    one to judge.

    The jail's processes are those below bwrap's first process in the jail
    (Jail.child_pid()), found through /proc/<pid>/task/<tid>/children (see
    tasks()): the command, its threads (AddressSanitizer's among them) and
    every process it started. A thread is reading the terminal when
    /proc/<pid>/task/<tid>/syscall shows it blocked in read (or readv,
    pread64, ...) of a descriptor whose file is the terminal (the same device
    and inode as the caller's end). The run waits for input when one thread
    does and none is running (state R) or in an uninterruptible wait (D): a
    thread asleep elsewhere (nanosleep, a futex, wait4) does not keep it
    from waiting."""

    # The system calls that read a descriptor, by machine.
    READS = {'x86_64': {0, 17, 19, 295, 327}, 'aarch64': {63, 65, 67, 69, 286}}

    def __init__(self, jail, terminal_fd):
        """terminal_fd: any descriptor of the terminal the run was given as
        standard input (the pty's secondary end)."""
        self.jail = jail
        terminal = os.fstat(terminal_fd)
        self.terminal = (terminal.st_dev, terminal.st_ino)
        machine = platform.machine()
        if machine not in self.READS:
            raise ValueError(say('checkNoReadTable', machine=machine))
        self.reads = self.READS[machine]

    def waiting_for_input(self):
        reading = False
        for pid, tid in tasks(self.jail):
            task = '/proc/%d/task/%d/' % (pid, tid)
            state = _read(task + 'stat').rpartition(')')[2].split()[:1]
            if state in (['R'], ['D']):
                return False
            if state == ['S'] and not reading:
                reading = self._reads_terminal(pid, _read(task + 'syscall').split())
        return reading

    def _reads_terminal(self, pid, syscall):
        if len(syscall) < 2 or not syscall[0].isdigit() or int(syscall[0]) not in self.reads:
            return False
        try:
            file = os.stat('/proc/%d/fd/%d' % (pid, int(syscall[1], 16)))
        except OSError:
            return False
        return (file.st_dev, file.st_ino) == self.terminal


def tasks(jail):
    """(pid, tid) of every thread of a started jail's processes, bwrap's
    first one left out: those below it, which is where every process the
    command starts stays, however it leaves its parent."""
    init = jail.child_pid()
    if init is None:
        return []
    found = []
    waiting = _children(init)
    while waiting:
        pid = waiting.pop()
        for tid in _threads(pid):
            found.append((pid, tid))
            waiting += _children(pid, tid)
    return found


def census(jail):
    """How many processes and threads a started jail holds, counted as its
    process limit counts them (bwrap's first process included)."""
    return len(tasks(jail)) + 1 if jail.child_pid() is not None else 0


def _threads(pid):
    try:
        return [int(tid) for tid in os.listdir('/proc/%d/task' % pid)]
    except OSError:  # it has ended
        return []


def _children(pid, tid=None):
    threads = [tid] if tid is not None else _threads(pid)
    return [int(child) for thread in threads for child in _read('/proc/%d/task/%d/children' % (pid, thread)).split()]


def _read(path):
    """A small file of /proc, whole: one read gives all of it."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:  # the task has ended, or it is no longer ours to read
        return ''
    try:
        return os.read(fd, 65536).decode(errors='replace')
    except OSError:
        return ''
    finally:
        os.close(fd)
