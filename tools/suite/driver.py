"""Runs a program once for a case, for the suite's runner and for ./check:

- through pipes, the whole input given at once (run_pipes);
- a dialogue through pipes, each answer written only once the output before
  it has arrived, so a prompt left in a buffer fails (run_dialogue);
- a dialogue on a pseudo-terminal, as at a console, each answer typed once
  its prompt has come or the program has gone quiet (run_on_terminal).

The program runs in its own session, and so its own process group, within
its time limit; the group is killed on a time-out, when standard output
passes its bound, when a dialogue breaks off, and once the program has
ended, so nothing it started lives on.

What a runner may plug in without another driver (Launch): a command prefix
that the program runs under (a launcher such as wine, or a jail), the
descriptors it is given and its environment; a probe that says, from the
process, when the program waits for input, in place of a wait of silence;
and a look at the running program on each turn of the loop (a jail's count
of its processes).

With a probe, a dialogue on a terminal records how much of the output had
been written when the program began each read (Run.reads), the read after
the last answer too: the student's judgment (tools/judgment/) tells from it
a read before its prompt.

In the code, _Session holds what every run shares (the process, its limits
and deadline, its outputs and their bounds, its end); what is written to the
input, and when, is an input of one kind: the whole of it (_Whole), a
dialogue through pipes (_PipedDialogue), or one on a terminal, without a
probe (_TerminalDialogue) or with one (_DialogueAtReads).
"""

import os
import resource
import select
import selectors
import signal
import subprocess
import termios
import time
from dataclasses import dataclass, field
from typing import Callable

from . import verdict

# A dialogue through pipes fails when the prompt before an answer has not
# arrived this long after the answer before it went: it waits in a buffer.
# Generous, so that a slow build (a launcher, the sanitizers) never fails a
# prompt that was flushed.
PROMPT_WAIT = 5.0
# On a terminal an answer is typed once its prompt has come, or once the
# program has written nothing for this long: a prompt that never comes
# shows as a difference in the output, not as a time-out.
QUIET_WAIT = 1.0
# Whatever still holds an output this long after the program ended was
# started by it and outlived it.
LINGER = 0.5
# A prompt written to a terminal reaches the other end a moment later (the
# kernel hands it over on a worker thread): a program seen waiting without
# its prompt is judged so once this has passed and the prompt still has not
# come.
PROMPT_TRANSIT = 0.25
CONTROL_D = b'\x04'
CHUNK = 65536


@dataclass
class Launch:
    """How a program is started."""
    command: list
    prefix: list = field(default_factory=list)  # what runs the command: a launcher, a jail
    env: dict | None = None  # None: this process's environment
    cwd: str | None = None
    # probe(pid) -> True once the process started (the prefix's, if any)
    # waits for input. The driver reads what the outputs hold before it
    # believes it. None: silence stands for it (QUIET_WAIT, PROMPT_WAIT).
    waits_for_input: Callable[[int], bool] | None = None
    # On a terminal: given the terminal's descriptor while the driver still
    # holds it, the probe of this run (one that must see the terminal, as a
    # jail's does), or None; it stands for waits_for_input.
    probe_terminal: Callable[[int], Callable[[int], bool]] | None = None
    pass_fds: tuple = ()  # descriptors the prefix is given
    started: Callable[[int], None] | None = None  # given the pid, once the process has started
    observe: Callable[[], None] | None = None  # on each turn while it runs


@dataclass
class Limits:
    timeout: float  # seconds
    output_bytes: int | None = None  # standard output beyond this stops the run
    # standard error is kept up to this at its start and as much at its
    # end; what lies between is counted (Run.stderr_left_out)
    stderr_bytes: int | None = None
    address_space_mib: int | None = None  # RLIMIT_AS
    stack_kib: int | None = None  # RLIMIT_STACK


@dataclass
class Run(verdict.Outcome):
    timed_out: bool = False
    output_limit_reached: bool = False
    # Where standard error was kept at its start and its end: the length of
    # its start in stderr, and how many bytes after it were left out.
    stderr_cut: int | None = None
    stderr_left_out: int = 0
    # On a terminal with a probe: the bytes of stdout written when the
    # program began each read of an answer, and then one more where it read
    # again after the last answer; None without a probe (silence tells no read).
    reads: list | None = None


def run_pipes(launch, limits, stdin=b'', output_full=False):
    """Standard input given whole through a pipe, then closed; with
    output_full, standard output is /dev/full."""
    return _start(launch, limits, output_full, lambda pipe: _Whole(pipe, stdin))


def run_dialogue(launch, limits, steps, output_full=False):
    """steps: the case's Step records. Each send is written once the
    expects before it have arrived; a different output, or a prompt that
    waits in a buffer, stops the run with its failure. With output_full
    there is no output to wait for: the sends are the whole input."""
    if output_full:
        return run_pipes(launch, limits, b''.join(step.text for step in steps if step.kind == 'send'),
                         output_full=True)
    return _start(launch, limits, False, lambda pipe: _PipedDialogue(pipe, steps, launch.waits_for_input))


def run_on_terminal(launch, limits, steps):
    """steps on a pseudo-terminal. As at a console, the terminal keeps at
    most 4095 bytes of a line the program has not read yet. With a probe, an
    answer is typed at the read that asks for it (and its prompt is looked
    for a moment longer where it has not come), and the end of the input
    only once the program reads after the last answer."""
    primary, secondary = os.openpty()
    process = None
    try:
        try:
            _make_plain(secondary)
            process = _popen(launch, limits, stdin=secondary, stdout=secondary)
            probe = (launch.probe_terminal(secondary) if launch.probe_terminal else None) or launch.waits_for_input
        except BaseException:
            if process is not None:
                _kill_group(process)
                process.wait()
            raise
        finally:
            os.close(secondary)
        dialogue = (_DialogueAtReads(primary, steps, probe) if probe is not None
                    else _TerminalDialogue(primary, steps))
        return _Session(process, launch, limits, primary, dialogue).finish()
    finally:
        os.close(primary)


def _start(launch, limits, output_full, make_input):
    """The program with pipes for its standard input and output (/dev/full
    for its output with output_full); make_input(pipe) is what is written
    to the first."""
    if output_full:
        with open('/dev/full', 'wb') as full:
            process = _popen(launch, limits, stdin=subprocess.PIPE, stdout=full)
    else:
        process = _popen(launch, limits, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    output_fd = process.stdout.fileno() if process.stdout else None
    return _Session(process, launch, limits, output_fd, make_input(process.stdin)).finish()


def _popen(launch, limits, stdin, stdout):
    rlimits = []
    if limits.address_space_mib:
        rlimits.append((resource.RLIMIT_AS, limits.address_space_mib << 20))
    if limits.stack_kib:
        rlimits.append((resource.RLIMIT_STACK, limits.stack_kib << 10))

    def set_limits():
        for kind, value in rlimits:
            resource.setrlimit(kind, (value, value))

    process = subprocess.Popen(list(launch.prefix) + list(launch.command), stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE, start_new_session=True, env=launch.env, cwd=launch.cwd,
                               preexec_fn=set_limits if rlimits else None, pass_fds=launch.pass_fds)
    if launch.started:
        launch.started(process.pid)
    return process


def _make_plain(fd):
    """A terminal that passes bytes as they are: no echo of the answers, no
    LF to CRLF on output, no CR to LF, signal or editing keys on input. Lines
    stay whole (canonical mode), as typed at a console, so Control-D ends the
    input."""
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    iflag &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON | termios.IXOFF | termios.ISTRIP)
    oflag &= ~termios.OPOST
    lflag &= ~(termios.ECHO | termios.ECHONL | termios.ISIG | termios.IEXTEN)
    lflag |= termios.ICANON
    cc[termios.VERASE] = cc[termios.VKILL] = b'\0'  # disabled
    cc[termios.VEOF] = CONTROL_D
    termios.tcsetattr(fd, termios.TCSANOW, [iflag, oflag, cflag, lflag, ispeed, ospeed, cc])


class _Session:
    """One run of the program: its limits and deadline, its outputs
    collected within their bounds, its end and its group's. What is written
    to its input, and when, is the input's (the kinds below); the session
    gives it a turn on each pass of the loop until the input has ended."""

    def __init__(self, process, launch, limits, output_fd, stdin):
        self.process = process
        self.launch = launch
        self.limits = limits
        self.output_fd = output_fd  # None: standard output is not ours to read
        self.stdin = stdin
        self.started = time.monotonic()
        self.deadline = self.started + limits.timeout
        self.output_at = self.started  # when standard output last grew
        self.out = bytearray()
        self.err = bytearray()
        self.err_tail = bytearray()  # the last of standard error beyond its bound
        self.err_dropped = 0
        self.failure = None
        self.timed_out = False
        self.limited = False
        self.selector = selectors.DefaultSelector()
        try:  # readable once the program has ended: no polling for its end
            self.pidfd = os.pidfd_open(process.pid)
        except (AttributeError, OSError):
            self.pidfd = None

    def finish(self):
        try:
            self._communicate()
            if not self.failure:
                self._wait_for_end()
            self._kill()
            status, rss = self._reap()
            return Run(stdout=bytes(self.out), stderr=bytes(self.err + self.err_tail), status=status,
                       failure=self.failure, max_rss_kib=rss, seconds=time.monotonic() - self.started,
                       timed_out=self.timed_out, output_limit_reached=self.limited,
                       stderr_cut=len(self.err) if self.err_dropped else None,
                       stderr_left_out=self.err_dropped, reads=self.stdin.reads)
        finally:
            if self.process.returncode is None:  # not reaped yet: its group is still ours
                self._kill()
                self.process.wait()
            self.selector.close()
            if self.pidfd is not None:
                os.close(self.pidfd)
            for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
                if stream:
                    try:
                        stream.close()
                    except BrokenPipeError:
                        pass

    def stop(self, failure, timed_out=False, limited=False):
        self.failure = failure
        self.timed_out = timed_out
        self.limited = limited

    def waits_for_input(self, probe):
        """Whether the probe sees the program wait for input; if so, what it
        wrote before it began to wait has been read."""
        if not probe(self.process.pid):
            return False
        self._read(0)
        return True

    def _communicate(self):
        """Feeds the input and collects the output until both outputs close,
        or the run is stopped."""
        outputs = [(self.process.stderr.fileno(), self.err)]
        if self.output_fd is not None:
            outputs.insert(0, (self.output_fd, self.out))
        for fd, sink in outputs:
            os.set_blocking(fd, False)
            self.selector.register(fd, selectors.EVENT_READ, sink)
        os.set_blocking(self.stdin.fd, False)
        writing = True
        ended_at = None
        while self.selector.get_map() and not self.failure:
            now = time.monotonic()
            if now > self.deadline:
                self.stop('no end within %g s' % self.limits.timeout, timed_out=True)
                break
            if writing:
                writing = self.stdin.turn(self)
                if self.failure:
                    break
            if self.launch.observe:
                self.launch.observe()
            if ended_at is None and self._has_ended():
                ended_at = now
            elif ended_at is not None and now - ended_at > LINGER:
                self._kill()
            self._read(0.01 if writing else 0.1)

    def _read(self, wait):
        for key, _ in self.selector.select(timeout=wait):
            try:
                chunk = os.read(key.fd, CHUNK)
            except BlockingIOError:
                continue
            except OSError:  # EIO: every holder of the terminal has closed it
                chunk = b''
            if not chunk:
                self.selector.unregister(key.fd)
            elif key.data is self.out:
                self.out += chunk
                self.output_at = time.monotonic()
                if self.limits.output_bytes is not None and len(self.out) > self.limits.output_bytes:
                    del self.out[self.limits.output_bytes:]
                    self.stop('more than %d bytes of output' % self.limits.output_bytes, limited=True)
                    return
            elif self.limits.stderr_bytes is None:
                self.err += chunk
            else:
                self._keep_stderr(chunk)

    def _keep_stderr(self, chunk):
        """The first stderr_bytes of standard error, and as many of its last:
        a sanitizer's report comes at the end, after whatever the program
        wrote there itself."""
        bound = self.limits.stderr_bytes
        room = max(bound - len(self.err), 0)
        self.err += chunk[:room]
        self.err_tail += chunk[room:]
        if len(self.err_tail) > bound:
            self.err_dropped += len(self.err_tail) - bound
            del self.err_tail[:-bound]

    def _wait_for_end(self):
        """After the outputs have closed: the program's end, within its time."""
        while not self._has_ended():
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                self.stop('no end within %g s' % self.limits.timeout, timed_out=True)
                return
            if self.pidfd is not None:
                select.select([self.pidfd], [], [], remaining)
            else:
                time.sleep(0.005)

    def _has_ended(self):
        # Without reaping: the program's id, and so its group's, stays
        # reserved until the group has been killed.
        return os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None

    def _reap(self):
        """The exit status (minus the signal that ended it) and the most
        memory the program held, in KiB."""
        _, wait_status, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(wait_status)
        return self.process.returncode, usage.ru_maxrss

    def _kill(self):
        _kill_group(self.process)


def _kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


# What is written to the program's standard input, and when: the whole of it
# at once, or a dialogue's answers, each due by its kind's rule.

class _Input:
    """Writes what is due as the input takes it. A kind says what is due
    (due), whether the end of the input is (end_due), and how it ends
    (end)."""
    chunk = CHUNK  # written at most at once
    reads = None  # Run.reads

    def __init__(self, fd):
        self.fd = fd
        self.pending = b''  # due, not yet taken

    def turn(self, session):
        """Writes what is due; False once the input has ended, or the run
        has been stopped."""
        if not self.pending:
            self.pending = self.due(session)
            if session.failure:
                return False
        if not self.pending:
            if not self.end_due(session):
                return True
            self.end()
            return False
        try:
            written = os.write(self.fd, self.pending[:self.chunk])
        except BlockingIOError:
            return True
        except OSError:  # the program no longer reads: not a fault
            self.end()
            return False
        self.wrote(self.pending[:written])
        self.pending = self.pending[written:]
        return True

    def due(self, session):
        return b''

    def end_due(self, session):
        return True

    def wrote(self, data):
        pass


class _Pipe(_Input):
    """A pipe to the program: closing it ends the input."""

    def __init__(self, pipe):
        super().__init__(pipe.fileno())
        self.pipe = pipe

    def end(self):
        try:
            self.pipe.close()
        except BrokenPipeError:
            pass


class _Whole(_Pipe):
    """The whole input at once."""

    def __init__(self, pipe, data):
        super().__init__(pipe)
        self.pending = data


class _Dialogue:
    """A dialogue's steps, taken in order: the expects before an answer,
    then the answer. Its kinds join it to their way in (_Pipe, _Terminal)
    and say when an answer is due."""

    def __init__(self, steps):
        self.steps = list(steps)
        self.expected = b''  # the output the steps so far expect
        self.prompt = b''  # what they expect since the last answer

    def next_answer(self):
        """The send that comes next, once the expects before it have been
        taken in; None once no send is left."""
        while self.steps and self.steps[0].kind == 'expect':
            text = self.steps.pop(0).text
            self.expected += text
            self.prompt += text
        return self.steps[0].text if self.steps else None

    def take_answer(self):
        self.prompt = b''
        return self.steps.pop(0).text

    def end_due(self, session):
        return not self.steps


class _PipedDialogue(_Dialogue, _Pipe):
    """Through a pipe, strict: each answer is written once the output
    expected before it has arrived; one that differs, or a prompt that has
    not arrived PROMPT_WAIT after the answer before it (at once where the
    probe sees the program wait for input), stops the run."""

    def __init__(self, pipe, steps, probe):
        _Dialogue.__init__(self, steps)
        _Pipe.__init__(self, pipe)
        self.probe = probe
        self.waiting_since = None  # when the next answer began to wait for its prompt

    def due(self, session):
        answer = self.next_answer()
        if answer is None:
            return b''
        now = time.monotonic()
        if self.waiting_since is None:
            self.waiting_since = now
        waits = self.probe is not None and session.waits_for_input(self.probe)
        # All that a comparison with the expected output needs: a copy of the
        # whole at every turn would make the run's cost the square of its output.
        received = bytes(session.out[:len(self.expected) + 1])
        if len(received) >= len(self.expected):
            if not received.startswith(self.expected):
                session.stop('before sending %r the output was %r, not %r'
                             % (answer, bytes(session.out), self.expected))
                return b''
            self.waiting_since = None
            return self.take_answer()
        if waits or now - self.waiting_since > PROMPT_WAIT:
            session.stop('prompt still waits in a buffer: before sending %r the output was %r, not %r'
                         % (answer, bytes(session.out), self.expected))
        return b''


class _Terminal(_Input):
    """The other end of the program's terminal: an answer is typed, and the
    end of the input is Control-D at the start of a line."""
    chunk = 4096

    def __init__(self, fd):
        super().__init__(fd)
        self.last_byte = b'\n'
        self.written_at = float('-inf')  # when an answer was last written

    def wrote(self, data):
        self.last_byte = data[-1:]
        self.written_at = time.monotonic()

    def end(self):
        try:  # a first Control-D ends a partial line
            os.write(self.fd, CONTROL_D if self.last_byte == b'\n' else CONTROL_D * 2)
        except OSError:
            pass


class _TerminalDialogue(_Dialogue, _Terminal):
    """On a terminal without a probe: an answer is typed once the output
    is as long as the steps expect, or once the program has been quiet for
    QUIET_WAIT (neither output nor input), so a prompt that never comes
    shows as a difference in the output, not as a time-out."""

    def __init__(self, fd, steps):
        _Dialogue.__init__(self, steps)
        _Terminal.__init__(self, fd)

    def due(self, session):
        if self.next_answer() is None:
            return b''
        quiet = time.monotonic() - max(session.output_at, self.written_at) > QUIET_WAIT
        if len(session.out) >= len(self.expected) or quiet:
            return self.take_answer()
        return b''


class _DialogueAtReads(_Dialogue, _Terminal):
    """On a terminal with a probe: an answer is typed once the program
    reads, and the output written by then recorded (reads); where that does
    not end with the prompt, PROMPT_TRANSIT later, as a prompt may still be
    on its way. The end of the input is typed once the program has ended
    its reads of the last answer and reads again (recorded too); a program
    that ends first closes the outputs, which ends the run."""

    def __init__(self, fd, steps, probe):
        _Dialogue.__init__(self, steps)
        _Terminal.__init__(self, fd)
        self.probe = probe
        self.reads = []
        self.unprompted_since = None  # when the program was first seen reading before its prompt
        self.answered_at = None  # when the last answer was taken

    def due(self, session):
        if self.next_answer() is None:
            return b''
        now = time.monotonic()
        if not session.waits_for_input(self.probe):
            return b''
        # On a terminal the output may hold what is no text (a console
        # clear): the prompt has come once the output ends with it.
        if not session.out.endswith(self.prompt):
            if self.unprompted_since is None:
                self.unprompted_since = now
            if now - self.unprompted_since < PROMPT_TRANSIT:
                return b''
        self.reads.append(len(session.out))
        self.unprompted_since = None
        self.answered_at = time.monotonic()
        return self.take_answer()

    def end_due(self, session):
        if not super().end_due(session):
            return False
        now = time.monotonic()
        if self.answered_at is None:
            self.answered_at = now
        if now - self.answered_at < PROMPT_TRANSIT or not session.waits_for_input(self.probe):
            return False
        self.reads.append(len(session.out))
        return True


def limit_obstacle(case, launcher, program):
    """Why a limit the case sets (address space, stack) would not bind the
    program alone, or None."""
    if case.address_space_limit is None and case.stack_limit is None:
        return None
    if launcher:
        return 'a limit would bind %s, which runs the program' % os.path.basename(launcher[0])
    if case.address_space_limit is not None:
        with open(program, 'rb') as binary:
            if b'__asan_init' in binary.read():
                return 'the sanitizers reserve shadow memory far beyond any such limit'
    return None


def limits_of(case, time_scale=1):
    return Limits(timeout=case.timeout * time_scale, address_space_mib=case.address_space_limit,
                  stack_kib=case.stack_limit)
