"""Runs a program once for one case: through pipes, or on a pseudo-terminal
for a dialogue. The program runs in its own session (and so its own process
group) with a time limit; the group is killed on time-out, when the output
passes its bound, and once the program has ended, so nothing it started
lives on.
"""

import os
import selectors
import signal
import subprocess
import termios
import time
from dataclasses import dataclass

# An answer waits at most this long after the last output for the prompt the
# case expects before it, so a missing prompt shows as a difference.
STEP_WAIT = 1.0
# Whatever still holds the output this long after the program ended was
# started by it and outlived it.
LINGER = 0.5
STDERR_LIMIT = 64 * 1024
CONTROL_D = b'\x04'


@dataclass
class Run:
    stdout: bytes
    stderr: bytes
    status: int | None  # the exit status, or minus the signal that ended it
    timed_out: bool
    output_limit_reached: bool


def run_through_pipes(command, stdin, timeout, limit, env, cwd):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True, env=env, cwd=cwd)
    return _Session(process, process.stdout.fileno(), process.stdin.fileno(), timeout, limit,
                    to_write=stdin).finish()


def run_on_terminal(command, steps, timeout, limit, env, cwd, shown):
    """steps: the case's ('expect', bytes) and ('send', bytes), in order.
    shown(output) is what of the output counts as text, to tell whether the
    prompt before an answer has arrived. As at a console, the terminal keeps
    at most 4095 bytes of a line the program has not read yet."""
    primary, secondary = os.openpty()
    try:
        try:
            _make_plain(secondary)
            process = subprocess.Popen(command, stdin=secondary, stdout=secondary,
                                       stderr=subprocess.PIPE, start_new_session=True, env=env, cwd=cwd)
        finally:
            os.close(secondary)
        return _Session(process, primary, primary, timeout, limit, steps=steps, shown=shown).finish()
    finally:
        os.close(primary)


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
    def __init__(self, process, output_fd, input_fd, timeout, limit, to_write=b'', steps=None, shown=None):
        self.process = process
        self.output_fd = output_fd
        self.input_fd = input_fd
        self.deadline = time.monotonic() + timeout
        self.limit = limit
        self.to_write = to_write
        self.steps = list(steps) if steps is not None else None
        self.shown = shown
        self.expected = b''  # the output the steps so far expect
        self.last_byte_sent = b'\n'
        self.quiet_since = time.monotonic()
        self.out = bytearray()
        self.err = bytearray()

    def finish(self):
        try:
            timed_out, limited = self._communicate()
            if not (timed_out or limited):
                timed_out = not self._wait_for_end()
            self._kill()
            return Run(bytes(self.out), bytes(self.err), self.process.wait(), timed_out, limited)
        finally:
            if self.process.returncode is None:  # not reaped yet: its group is still ours
                self._kill()
                self.process.wait()
            for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
                if stream:
                    stream.close()

    def _communicate(self):
        """Feeds the input and collects the output until both outputs close.
        Returns (timed out, output limit reached)."""
        selector = selectors.DefaultSelector()
        for fd, sink in ((self.output_fd, self.out), (self.process.stderr.fileno(), self.err)):
            os.set_blocking(fd, False)
            selector.register(fd, selectors.EVENT_READ, sink)
        os.set_blocking(self.input_fd, False)
        writing = True
        ended_at = None
        while selector.get_map():
            now = time.monotonic()
            if now > self.deadline:
                return True, False
            if writing:
                writing = self._write()
            if ended_at is None and self._has_ended():
                ended_at = now
            elif ended_at is not None and now - ended_at > LINGER:
                self._kill()
            for key, _ in selector.select(timeout=0.01 if writing else 0.1):
                try:
                    chunk = os.read(key.fd, 65536)
                except BlockingIOError:
                    continue
                except OSError:  # EIO: every holder of the terminal has closed it
                    chunk = b''
                if not chunk:
                    selector.unregister(key.fd)
                elif key.data is self.out:
                    self.out += chunk
                    self.quiet_since = time.monotonic()
                    if len(self.out) > self.limit:
                        del self.out[self.limit:]
                        return False, True
                else:
                    self.err += chunk[:max(STDERR_LIMIT - len(self.err), 0)]
        return False, False

    def _write(self):
        """Writes the input that is due; False once it has all been given."""
        if not self.to_write and self.steps:
            self._take_answer()
        if self.to_write:
            try:
                written = os.write(self.input_fd, self.to_write[:4096])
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
        if self.steps:
            return True
        return self._end_input()

    def _take_answer(self):
        """Takes the next answer once the output expected before it has
        arrived, or once the program has been quiet for STEP_WAIT."""
        while self.steps and self.steps[0][0] == 'expect':
            self.expected += self.steps.pop(0)[1]
        if not self.steps:
            return
        arrived = len(self.shown(bytes(self.out))) >= len(self.expected)
        if arrived or time.monotonic() - self.quiet_since > STEP_WAIT:
            self.to_write = self.steps.pop(0)[1]

    def _end_input(self):
        if self.steps is not None:
            # A terminal's end of input: Control-D at the start of a line (a
            # first one ends a partial line).
            try:
                os.write(self.input_fd, CONTROL_D if self.last_byte_sent == b'\n' else CONTROL_D * 2)
            except OSError:
                pass
        else:
            self.process.stdin.close()
            self.process.stdin = None
        return False

    def _wait_for_end(self):
        """After the outputs have closed; False if the time ran out first."""
        while not self._has_ended():
            if time.monotonic() > self.deadline:
                return False
            time.sleep(0.01)
        return True

    def _has_ended(self):
        # Without reaping: the program's id, and so its group's, stays
        # reserved until the group has been killed.
        return os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None

    def _kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
