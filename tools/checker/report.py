"""Shows a case's result to a person: outputs written as the strings of a
cases file (so a missing or extra line break, a trailing blank, a tab, a CR
or a NUL can be seen), the first differing byte marked, a signal named in
words, a sanitizer report cut to its first lines."""

import re
import signal

from suite.cases import escape

NAMES = {b'\n': 'a line break', b' ': 'a blank', b'\t': 'a tab', b'\r': 'a CR', b'\0': 'a NUL'}
SIGNALS = {
    signal.SIGSEGV: 'segmentation fault (a read or write outside the program\'s memory)',
    signal.SIGABRT: 'aborted',
    signal.SIGFPE: 'arithmetic exception (an integer division by zero?)',
    signal.SIGBUS: 'bus error',
    signal.SIGILL: 'illegal instruction',
    signal.SIGKILL: 'killed',
    signal.SIGTERM: 'terminated',
    signal.SIGPIPE: 'broken pipe',
    signal.SIGXCPU: 'processor time limit exceeded',
}
# Frames of the sanitizer's own code and of the C library's start: the
# program's own frames say more.
SANITIZER_FRAME = re.compile(r'/libsanitizer/|__interceptor_|/sysdeps/|/csu/|in _start ')
LINES_SHOWN = 30
WIDTH = 100


def signal_in_words(number):
    try:
        name = signal.Signals(number).name
    except ValueError:
        return 'signal %d' % number
    return '%s (%s)' % (SIGNALS.get(number, signal.strsignal(number) or name), name)


def sanitizer_summary(report, frames_shown=3):
    """The report's heading, the first frames of its first stack that are
    the program's own, and its summary."""
    kept = []
    stack = None  # None before the first stack, False after it
    frames = 0
    for line in report.splitlines():
        line = re.sub(r'^==\d+==', '', line).rstrip()
        if re.match(r'\s+#\d+ ', line):
            if stack is not False:
                stack = True
                if frames < frames_shown and not SANITIZER_FRAME.search(line):
                    frames += 1
                    kept.append('  ' + line.strip())
            continue
        if stack:
            stack = False
        if 'ERROR:' in line or 'runtime error:' in line or line.startswith('SUMMARY:'):
            kept.append(line.strip())
    return kept or report.splitlines()[:8]


def _byte(data, index):
    one = data[index:index + 1]
    if not one:
        return 'the end of the output'
    return '"%s"%s' % (escape(one), ' (%s)' % NAMES[one] if one in NAMES else '')


def describe_difference(expected, actual, index):
    line = expected[:index].count(b'\n') + 1
    column = index - (expected.rfind(b'\n', 0, index) + 1) + 1
    text = 'first difference at byte %d (line %d, column %d): expected %s, actual %s' % (
        index + 1, line, column, _byte(expected, index), _byte(actual, index))
    hint = None
    if index == len(actual) and expected[index:] == b'\n':
        hint = 'the final line break is missing'
    elif index == len(expected) and actual[index:] == b'\n':
        hint = 'an extra final line break'
    elif index == len(expected):
        hint = 'the output goes on after the expected end'
    elif index == len(actual):
        hint = 'the output ends early'
    elif expected[index:index + 1] == b' ' and expected[index + 1:index + 2] in (b'\n', b''):
        hint = 'a trailing blank is missing'
    elif actual[index:index + 1] == b' ' and actual[index + 1:index + 2] in (b'\n', b''):
        hint = 'an extra trailing blank'
    return text + (': ' + hint if hint else '')


def _lines(data):
    return re.findall(rb'[^\n]*\n|[^\n]+$', data)


def block(data, mark=None, indent='    ', lines_shown=LINES_SHOWN):
    """The bytes as quoted lines, one per line of data; with a caret under
    the byte at index mark (which may be the end of the data)."""
    lines = _lines(data)
    if not lines or (mark == len(data) and data.endswith(b'\n')):
        lines.append(b'')
    marked_line, column = None, 0
    if mark is not None:
        start = 0
        for number, line in enumerate(lines):
            if mark < start + len(line) or number == len(lines) - 1:
                marked_line, column = number, mark - start
                break
            start += len(line)
    first, last = 0, len(lines)
    if len(lines) > lines_shown:
        centre = marked_line if marked_line is not None else 0
        first = max(0, min(centre - lines_shown // 2, len(lines) - lines_shown))
        last = first + lines_shown
    shown = []
    if first:
        shown.append(indent + '... %d lines before' % first)
    for number in range(first, last):
        text = '"%s"' % escape(lines[number])
        if number == marked_line:
            caret = 1 + len(escape(lines[number][:column]))
            cut = max(0, caret - WIDTH // 2) if len(text) > WIDTH else 0
            text = ('...' if cut else '') + text[cut:cut + WIDTH] + ('...' if len(text) > cut + WIDTH else '')
            shown.append(indent + text)
            shown.append(indent + ' ' * (caret - cut + (3 if cut else 0)) + '^')
        else:
            if len(text) > WIDTH:
                text = text[:WIDTH] + '... (%d bytes in this line)' % len(lines[number])
            shown.append(indent + text)
    if last < len(lines):
        shown.append(indent + '... %d lines after' % (len(lines) - last))
    return shown


def case_text(result):
    """The lines that show one case's result."""
    where = ' (on a terminal)' if result['terminal'] else ''
    if result['passed']:
        return ['ok   %s%s' % (result['name'], where)]
    text = ['FAIL %s%s' % (result['name'], where)]
    text.append('  input%s:' % (' (the answers typed)' if result['terminal'] else ''))
    text += block(result['input'], lines_shown=10) if result['input'] else ['    (none)']
    if result['timed_out']:
        text.append('  stopped: no end within %g s (an endless loop, or a read waiting for input '
                    'the case does not give)' % result['time_limit'])
    if result['output_limit_reached']:
        text.append('  stopped: more than %d bytes of output (an endless loop that writes?)'
                    % result['output_limit'])
    if result['signal']:
        text.append('  ended by a signal: ' + result['signal'])
    if result['sanitizer_report']:
        text.append('  sanitizer report (its first lines):')
        text += ['    ' + line for line in sanitizer_summary(result['sanitizer_report'])]
    expected, actual, index = result['closest_expected'], result['actual'], result['first_difference']
    if index is not None:
        others = len(result['expected']) - 1
        text.append('  expected output%s:' % (' (the closest of %d accepted)' % (others + 1) if others else ''))
        text += block(expected, index)
        text.append('  actual output:')
        text += block(actual, index)
        text.append('  ' + describe_difference(expected, actual, index))
    if result['status'] not in (0, None) and not result['sanitizer_report']:
        text.append('  exit status %d' % result['status'])
    return text
