"""The suite's own judgment of a run against its case: every byte of
standard output, the status, the standard error, what counts as a
sanitizer report; and the environment a student's program runs with. A
student's program is judged by tools/judgment/, for ./check and the page.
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
