"""The judgment of a run against its case: the suite's own (every byte of
standard output, the status, the standard error), and the one a student's
program gets from ./check (standard output among the accepted ones, and no
crash). Both share what counts as a sanitizer report.
"""

import re
from dataclasses import dataclass

# The exit statuses of a report in the sanitize build (cmake/sanitizer_options.cpp);
# a student's program, built by ./check, keeps the sanitizers' own.
SANITIZE_BUILD_STATUSES = {86: 'AddressSanitizer', 87: 'UndefinedBehaviorSanitizer'}
# The first line of a report: AddressSanitizer's and LeakSanitizer's
# "ERROR: ...Sanitizer", a fatal signal or an internal failure of one, or
# UndefinedBehaviorSanitizer's "file:line:column: runtime error: ...". A
# warning alone ("WARNING: AddressSanitizer failed to allocate ...", room
# that could not be had) is none.
SANITIZER_REPORT = re.compile(
    rb'^(?:==\d+==)?(?:ERROR: [A-Za-z]+Sanitizer|[A-Za-z]+Sanitizer(?::DEADLYSIGNAL| CHECK failed))'
    rb'|^[^\n]*runtime error: ', re.MULTILINE)
# The clear of a console on a terminal: this suite's console layer writes
# ESC[H ESC[2J, the clear command of an xterm the same and then ESC[3J. On
# a screen it is an effect, not text, so a student's output is compared
# without it.
CONSOLE_CLEAR = re.compile(rb'\x1b\[H\x1b\[2J(?:\x1b\[3J)?')
STDERR_SHOWN = 2000  # bytes of standard error a failure shows


def student_sanitizer_options():
    """The environment a student's program built by ./check runs with. It
    differs from the sanitize build's own options (cmake/sanitizer_options.cpp)
    where a student's program needs it, and only there:
      reports on standard error, the sanitizers' default: a jail's folders
                 go with it, and ./check keeps the end of standard error,
                 where a report stands, however much the program wrote
      detect_leaks=0  an exercise asks for the output, not that every
                 block be released: a correct plain C solution leaks
      no exitcode  ./check does not compare the status, so none of the
                 build's own (86, 87) is needed to tell a report from the
                 program's status 1
      color=never  the report is shown as text
    Both keep allocator_may_return_null (room that cannot be had is a null
    address, as without sanitizers) and halt_on_error with a stack trace."""
    return {'ASAN_OPTIONS': 'detect_leaks=0:allocator_may_return_null=1:color=never',
            'UBSAN_OPTIONS': 'print_stacktrace=1:halt_on_error=1:color=never'}


def sanitizer_report(text):
    """The report a sanitizer wrote into text (bytes), from its first line
    on, or None."""
    found = SANITIZER_REPORT.search(text)
    return text[found.start():] if found else None


def sanitize_build_fault(status, stderr):
    """The sanitizer whose report ended a run of the sanitize build, or None."""
    if status in SANITIZE_BUILD_STATUSES:
        return SANITIZE_BUILD_STATUSES[status]
    report = sanitizer_report(stderr)
    if report is None:
        return None
    found = re.search(rb'[A-Za-z]+Sanitizer', report)
    return found.group().decode() if found else 'UndefinedBehaviorSanitizer'


@dataclass
class Outcome:
    """What a run gave, whoever ran it (the driver, a browser page)."""
    stdout: bytes
    stderr: bytes
    status: int | None  # the exit status, minus the signal that ended it, None if unknown
    failure: str | None = None  # why the run was stopped, or the dialogue broken off
    max_rss_kib: int | None = None  # the memory it held, the launcher's own left out
    seconds: float | None = None


def judge_suite(case, outcome, crlf=False, time_limit=None, launcher_kib=0):
    """The problems of one run of a case, in the suite's terms: standard
    output byte for byte (CRLF line ends where the build writes them), the
    status, the stderr fragment or an empty stderr, max-memory and no
    sanitizer report. An empty list: it passed."""
    expected = case.stdout.replace(b'\n', b'\r\n') if crlf else case.stdout
    problems = []
    if outcome.failure:
        problems.append(outcome.failure)
    if time_limit is not None and outcome.seconds is not None and outcome.seconds > time_limit:
        problems.append('took %.1f s, more than %g s' % (outcome.seconds, time_limit))
    if outcome.failure:
        pass  # the run was stopped: its status is the stop's, not the program's
    elif outcome.status is None:
        problems.append('no exit status, expected %d' % case.status)
    elif outcome.status < 0:
        problems.append('ended by signal %d' % -outcome.status)
    elif outcome.status != case.status:
        problems.append('exit status %d, expected %d' % (outcome.status, case.status))
    fault = sanitize_build_fault(outcome.status, outcome.stderr)
    if fault:
        problems.append('sanitizer report (%s)' % fault)
    if not case.output_full and outcome.stdout != expected:
        problems.append('stdout differs:\n  expected %r\n  actual   %r' % (expected, outcome.stdout))
    if case.stderr is not None:
        fragment = case.stderr.replace(b'\n', b'\r\n') if crlf else case.stderr
        if fragment not in outcome.stderr:
            problems.append('stderr lacks %r' % fragment)
    elif outcome.stderr:
        problems.append('unexpected stderr')
    if case.max_memory is not None and outcome.max_rss_kib is not None \
            and outcome.max_rss_kib > case.max_memory * 1024:
        problems.append('held %d KiB, more than %d MiB%s' % (
            outcome.max_rss_kib, case.max_memory,
            " (beside the launcher's %d KiB)" % launcher_kib if launcher_kib else ''))
    if problems and outcome.stderr:
        problems.append('stderr: %r' % outcome.stderr[:STDERR_SHOWN])
    return problems


@dataclass
class StudentVerdict:
    passed: bool
    actual: bytes  # standard output as compared: the console clear left out
    closest_expected: bytes  # the accepted output it comes closest to
    signal: int | None  # the signal that ended it, unless ./check stopped it
    sanitizer_report: str | None
    # it passed with one line break more at the end than an accepted output
    # that ends without one (as VPL accepts it)
    extra_line_break: bool = False
    # (the prompt, what had been written) when it read before that prompt
    unprompted_read: tuple | None = None


def shown_output(stdout):
    """Standard output as a screen shows it as text: the console clear left out."""
    return CONSOLE_CLEAR.sub(b'', stdout)


class ShownOutput:
    """shown_output of standard output as it arrives, in time linear in it:
    each piece is looked at once, but for a tail that may still become a
    console clear, which waits for the next piece."""

    LONGEST_CLEAR = b'\x1b[H\x1b[2J\x1b[3J'

    def __init__(self):
        self.text = bytearray()
        self._held = b''

    def add(self, chunk):
        data = self._held + chunk
        held = next((size for size in range(min(len(data), len(self.LONGEST_CLEAR) - 1), 0, -1)
                     if data.endswith(self.LONGEST_CLEAR[:size])), 0)
        self._held = data[len(data) - held:] if held else b''
        self.text += CONSOLE_CLEAR.sub(b'', data[:len(data) - held])


def judge_student(case, run, report, exact=False):
    """./check's judgment of a student's run (a driver.Run): its standard
    output, the console clear left out, is one of the case's accepted
    outputs, and it ended by itself, without a signal, within the time and
    the output limit, with no sanitizer report (report: the text of one,
    found on standard error, or None), and, on a terminal, wrote each
    prompt before the read it asks for. One line break more at the end than
    an accepted output that ends without one passes too, as VPL's exact
    text does, unless exact. Standard error and the status are not
    compared."""
    accepted = case.accepted_outputs
    actual = shown_output(run.stdout)
    stopped = run.timed_out or run.output_limit_reached  # then the checker killed it
    signal = -run.status if run.status is not None and run.status < 0 and not stopped else None
    closest = max(accepted, key=lambda output: _common_length(output, actual))
    extra = not exact and actual not in accepted and actual.endswith(b'\n') and any(
        actual[:-1] == output and not output.endswith(b'\n') for output in accepted)
    if extra:
        closest = actual[:-1]
    unprompted = getattr(run, 'unprompted_read', None)
    passed = ((actual in accepted or extra) and not stopped and signal is None and report is None
              and unprompted is None)
    return StudentVerdict(passed, actual, closest, signal, report, extra, unprompted)


def first_difference(expected, actual):
    """The index of the first byte where the two differ, None if equal."""
    if expected == actual:
        return None
    return _common_length(expected, actual)


def _common_length(one, other):
    for index, (byte, other_byte) in enumerate(zip(one, other)):
        if byte != other_byte:
            return index
    return min(len(one), len(other))
