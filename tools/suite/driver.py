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
    return _start(launch, limits, output_full, lambda process: _Session(
        process, launch, limits, input_fd=process.stdin.fileno(), to_write=stdin))


def run_dialogue(launch, limits, steps, output_full=False):
    """steps: the case's Step records. Each send is written once the
    expects before it have arrived; a different output, or a prompt that
    waits in a buffer, stops the run with its failure."""
    return _start(launch, limits, output_full, lambda process: _Session(
        process, launch, limits, input_fd=process.stdin.fileno(), steps=steps, strict=not output_full,
        watch_output=not output_full))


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
        return _Session(process, launch, limits, input_fd=primary, output_fd=primary, steps=steps,
                        terminal=True, probe=probe).finish()
    finally:
        os.close(primary)


def _start(launch, limits, output_full, session):
    if output_full:
        with open('/dev/full', 'wb') as full:
            process = _popen(launch, limits, stdin=subprocess.PIPE, stdout=full)
    else:
        process = _popen(launch, limits, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    return session(process).finish()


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
    def __init__(self, process, launch, limits, input_fd, output_fd=None, to_write=b'', steps=None,
                 strict=False, watch_output=True, terminal=False, probe=None):
        self.process = process
        self.launch = launch
        self.probe = probe if probe is not None else launch.waits_for_input
        self.limits = limits
        self.input_fd = input_fd
        self.output_fd = output_fd if output_fd is not None else (
            process.stdout.fileno() if process.stdout else None)
        self.to_write = to_write
        self.steps = list(steps) if steps is not None else None
        self.strict = strict
        self.watch_output = watch_output
        self.terminal = terminal
        self.started = time.monotonic()
        self.deadline = self.started + limits.timeout
        self.expected = b''  # the output the steps so far expect
        self.prompt = b''  # what the steps expect since the last answer
        self.reads = [] if terminal and self.probe is not None else None
        self.unprompted_since = None  # when the program was first seen waiting without its prompt
        self.answered_at = None  # when the last answer had been typed
        self.waiting_since = None  # when the pending answer began to wait for its prompt
        self.last_byte_sent = b'\n'
        self.quiet_since = self.started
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
                       stderr_left_out=self.err_dropped, reads=self.reads)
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

    def _stop(self, failure, timed_out=False, limited=False):
        self.failure = failure
        self.timed_out = timed_out
        self.limited = limited

    def _communicate(self):
        """Feeds the input and collects the output until both outputs close,
        or the run is stopped."""
        outputs = [(self.process.stderr.fileno(), self.err)]
        if self.output_fd is not None:
            outputs.insert(0, (self.output_fd, self.out))
        for fd, sink in outputs:
            os.set_blocking(fd, False)
            self.selector.register(fd, selectors.EVENT_READ, sink)
        os.set_blocking(self.input_fd, False)
        writing = True
        ended_at = None
        while self.selector.get_map() and not self.failure:
            now = time.monotonic()
            if now > self.deadline:
                self._stop('no end within %g s' % self.limits.timeout, timed_out=True)
                break
            if writing:
                writing = self._write()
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
                self.quiet_since = time.monotonic()
                if self.limits.output_bytes is not None and len(self.out) > self.limits.output_bytes:
                    del self.out[self.limits.output_bytes:]
                    self._stop('more than %d bytes of output' % self.limits.output_bytes, limited=True)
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

    def _write(self):
        """Writes the input that is due; False once it has all been given."""
        if not self.to_write and self.steps:
            self._take_answer()
            if self.failure:
                return False
        if self.to_write:
            try:
                written = os.write(self.input_fd, self.to_write[:4096 if self.terminal else CHUNK])
            except BlockingIOError:
                return True
            except OSError:  # the program no longer reads: not a fault
                self.to_write = b''
                self.steps = []
                return self._end_input()
            self.last_byte_sent = self.to_write[written - 1:written]
            self.to_write = self.to_write[written:]
            self.quiet_since = time.monotonic()
            return True
        if self.steps or not self._read_after_last_answer():
            return True
        return self._end_input()

    def _take_answer(self):
        """Takes the next answer once the output expected before it has
        arrived (in a strict dialogue, fails the run if it never does or
        differs); on a terminal also once the program waits without it."""
        while self.steps and self.steps[0].kind == 'expect':
            text = self.steps.pop(0).text
            self.expected += text
            self.prompt += text
        if not self.steps:
            return
        now = time.monotonic()
        if self.waiting_since is None:
            self.waiting_since = now
        waits = self._waits_for_input(now)
        if self.reads is not None:
            return self._answer_at_read(waits, now)
        output = self.out
        # All that a comparison with the expected output needs: a copy of the
        # whole at every turn would make the run's cost the square of its output.
        received = bytes(output[:len(self.expected) + 1])
        if not self.watch_output or len(received) >= len(self.expected):
            if self.strict and not received.startswith(self.expected):
                return self._stop('before sending %r the output was %r, not %r'
                                  % (self.steps[0].text, bytes(output), self.expected))
        elif self.strict:
            if waits or now - self.waiting_since > PROMPT_WAIT:
                self._stop('prompt still waits in a buffer: before sending %r the output was %r, not %r'
                           % (self.steps[0].text, bytes(output), self.expected))
            return
        elif not waits:
            return
        self._answer()

    def _answer(self):
        self.to_write = self.steps.pop(0).text
        self.waiting_since = None
        self.unprompted_since = None
        self.prompt = b''
        self.answered_at = time.monotonic()

    def _prompt_came(self):
        """On a terminal the output may hold what is no text (a console
        clear): the prompt has come once the output ends with it."""
        return self.out.endswith(self.prompt)

    def _answer_at_read(self, waits, now):
        """With a probe: the answer is typed once the program reads, and the
        output written by then recorded; where that does not end with the
        prompt, a moment later, as a prompt may still be on its way."""
        if not waits:
            return
        if not self._prompt_came():
            if self.unprompted_since is None:
                self.unprompted_since = now
            if now - self.unprompted_since < PROMPT_TRANSIT:
                return
        self.reads.append(len(self.out))
        self._answer()

    def _read_after_last_answer(self):
        """Whether the end of the input is due: at once without a probe;
        with one, once the program has ended its reads of the last answer
        and reads again (recorded), the end of the input then its answer.
        A program that ends first closes the outputs, which ends the run."""
        if self.reads is None:
            return True
        now = time.monotonic()
        if self.answered_at is None:
            self.answered_at = now
        if now - self.answered_at < PROMPT_TRANSIT or not self._waits_for_input(now):
            return False
        self.reads.append(len(self.out))
        return True

    def _waits_for_input(self, now):
        """Whether the program waits for input now, as the probe says or, on
        a terminal without one, as its silence does."""
        if self.probe is not None:
            if not self.probe(self.process.pid):
                return False
            self._read(0)  # what it wrote before it began to wait
            return True
        return self.terminal and now - self.quiet_since > QUIET_WAIT

    def _end_input(self):
        if self.terminal:
            # A terminal's end of input: Control-D at the start of a line (a
            # first one ends a partial line).
            try:
                os.write(self.input_fd, CONTROL_D if self.last_byte_sent == b'\n' else CONTROL_D * 2)
            except OSError:
                pass
        elif self.process.stdin:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
            self.process.stdin = None
        return False

    def _wait_for_end(self):
        """After the outputs have closed: the program's end, within its time."""
        while not self._has_ended():
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                self._stop('no end within %g s' % self.limits.timeout, timed_out=True)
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
