"""Shows a case's result to a person, a first-year student among them:
outputs written as the strings of a cases file (so a missing or extra line
break, a trailing blank, a tab, a CR or a NUL can be seen) with accented
letters as themselves, the first differing byte marked, a signal or a limit
named in words, a sanitizer report cut to its first lines, what went to
standard error, the case's own comment on why its output is what it is; and
the notes a whole submission earns (a Windows habit in its source, accents
in its output, ...)."""

import re
import signal
import unicodedata

from suite import verdict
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
    signal.SIGXFSZ: 'file size limit exceeded',
}
# Frames of the sanitizer's own code and of the C library's start: the
# program's own frames say more.
SANITIZER_FRAME = re.compile(r'/libsanitizer/|__interceptor_|/sysdeps/|/csu/|in _start ')
LINES_SHOWN = 30
WIDTH = 100
# A character of UTF-8 beyond ASCII, well formed.
UTF8_CHARACTER = re.compile(rb'[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}'
                            rb'|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}'
                            rb'|\xf4[\x80-\x8f][\x80-\xbf]{2}')
LOST = ('the program was stopped, and what it had written that still waited in its buffer (not yet '
        'flushed) was lost with it')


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


def _pieces(data):
    """(start, end, text) of each character of data as a report shows it: a
    printable character of UTF-8 as itself, every other byte as a cases
    file writes it."""
    pieces = []
    index = 0
    while index < len(data):
        found = UTF8_CHARACTER.match(data, index) if data[index] >= 0x80 else None
        if found and found.group().decode().isprintable():
            pieces.append((index, found.end(), found.group().decode()))
            index = found.end()
        else:
            pieces.append((index, index + 1, escape(data[index:index + 1])))
            index += 1
    return pieces


def shown(data):
    """The bytes as the inside of a quoted string of the report."""
    return ''.join(text for _, _, text in _pieces(data))


def _width_before(data, index):
    """The length of what shown(data) shows of its bytes before index (of
    a character that index cuts, nothing)."""
    return sum(len(text) for start, end, text in _pieces(data) if end <= index)


def _byte(data, index):
    ahead = data[index:index + 4]
    piece = next((ahead[start:end] for start, end, _ in _pieces(ahead) if start == 0), b'')
    if not piece:
        return 'the end of the output'
    return '"%s"%s' % (shown(piece), ' (%s)' % NAMES[piece] if piece in NAMES else '')


def describe_difference(expected, actual, index, stopped=False):
    line = expected[:index].count(b'\n') + 1
    column = index - (expected.rfind(b'\n', 0, index) + 1) + 1
    text = 'first difference at byte %d (line %d, column %d): expected %s, actual %s' % (
        index + 1, line, column, _byte(expected, index), _byte(actual, index))
    hint = None
    if index == len(actual) and stopped:
        hint = 'the output ends early: ' + LOST
    elif index == len(actual) and expected[index:] == b'\n':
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
    text_lines = []
    if first:
        text_lines.append(indent + '... %d lines before' % first)
    for number in range(first, last):
        text = '"%s"' % shown(lines[number])
        if number == marked_line:
            caret = 1 + _width_before(lines[number], column)
            cut = max(0, caret - WIDTH // 2) if len(text) > WIDTH else 0
            text = ('...' if cut else '') + text[cut:cut + WIDTH] + ('...' if len(text) > cut + WIDTH else '')
            text_lines.append(indent + text)
            text_lines.append(indent + ' ' * (caret - cut + (3 if cut else 0)) + '^')
        else:
            if len(text) > WIDTH:
                text = text[:WIDTH] + '... (%d bytes in this line)' % len(lines[number])
            text_lines.append(indent + text)
    if last < len(lines):
        text_lines.append(indent + '... %d lines after' % (len(lines) - last))
    return text_lines


def own_stderr(result):
    """What the program itself wrote on standard error: a sanitizer's
    report and the shell's word on system("cls") left out."""
    stderr = result['stderr']
    report = verdict.SANITIZER_REPORT.search(stderr)
    if report:
        stderr = stderr[:report.start()]
    return re.sub(rb'(?m)^[^\n]*\bcls: [^\n]*not found\n?', b'', stderr)


def case_text(result):
    """The lines that show one case's result."""
    where = ' (on a terminal)' if result['terminal'] else ''
    if result['passed']:
        extra = ' (with one line break more at the end than expected)' if result['extra_line_break'] else ''
        return ['ok   %s%s%s' % (result['name'], where, extra)]
    text = ['FAIL %s%s' % (result['name'], where)]
    if result['comment']:
        text.append('  about this case:')
        text += ['    ' + line for line in result['comment'].split('\n')]
    text.append('  input%s:' % (' (the answers typed)' if result['terminal'] else ''))
    text += block(result['input'], lines_shown=10) if result['input'] else ['    (none)']
    if result['jail_failure']:
        text.append('  not run: the jail could not be made (%s)' % result['jail_failure'])
        return text
    stopped = bool(result['timed_out'] or result['output_limit_reached'] or result['signal']
                   or result['limit_reached'])
    if result['timed_out']:
        text.append('  stopped: no end within %g s (an endless loop, or a read waiting for input '
                    'the case does not give)' % result['time_limit'])
    if result['output_limit_reached']:
        text.append('  stopped: more than %d bytes of output (an endless loop that writes?)'
                    % result['output_limit'])
    if result['signal']:
        text.append('  ended by a signal: ' + result['signal'])
    if result['limit_reached']:
        text.append('  stopped at %s' % result['limit_reached'])
    if result['sanitizer_report']:
        text.append('  sanitizer report (its first lines):')
        text += ['    ' + line for line in sanitizer_summary(result['sanitizer_report'])]
    if result['unprompted_read']:
        prompt, written = result['unprompted_read']
        text.append('  read before its prompt: the program waited for input before it had written "%s" '
                    '(a person at the console would see no question); write each prompt before the read '
                    'of its answer' % shown(prompt))
        text.append('  written when it began to wait:')
        text += block(written) if written else ['    (nothing)']
    expected, actual, index = result['closest_expected'], result['actual'], result['first_difference']
    if index is not None:
        others = len(result['expected']) - 1
        text.append('  expected output%s:' % (' (the closest of %d accepted)' % (others + 1) if others else ''))
        text += block(expected, index)
        text.append('  actual output:')
        text += block(actual, index)
        text.append('  ' + describe_difference(expected, actual, index, stopped))
    elif stopped:
        text.append('  the output is the expected one, but the program did not end by itself')
    stderr = own_stderr(result)
    if stderr.strip() and len(actual) < len(expected):
        text.append('  standard error (not compared; what the program wrote there):')
        text += block(stderr, lines_shown=10)
    if result['status'] not in (0, None) and not result['sanitizer_report']:
        text.append('  exit status %d' % result['status'])
    return text


# What a source holds that works only on Windows' old compilers.
FFLUSH_STDIN = re.compile(rb'\bfflush\s*\(\s*stdin\s*\)')
CONIO = [(re.compile(rb'#\s*include\s*[<"]conio\.h[>"]'), 'conio.h'),
         (re.compile(rb'\b_?getche?\s*\('), 'getch()'),
         (re.compile(rb'\bsystem\s*\(\s*"pause"\s*\)', re.I), 'system("pause")')]
COMMENT = re.compile(rb'//[^\n]*|/\*.*?\*/', re.S)
ACCENTED_WORD = re.compile(r'\w*[^\x00-\x7f]\w*')


def source_notes(source):
    """Notes on what a source (bytes) holds."""
    code = COMMENT.sub(b'', source)
    notes = []
    if FFLUSH_STDIN.search(code):
        notes.append('fflush(stdin) is a Windows habit: C leaves fflush of an input stream undefined, and '
                     'here it does nothing. To skip the line break an earlier scanf left, put a blank '
                     'before the conversion (scanf(" %c", &letra), scanf(" %[^\\n]", nome)); to drop the '
                     'rest of a line, read it: int c; while ((c = getchar()) != \'\\n\' && c != EOF) {}')
    found = [name for pattern, name in CONIO if pattern.search(code)]
    if found:
        notes.append(conio_note(found))
    return notes


def conio_note(found):
    return ('%s: not standard C, from old Windows compilers; the grader has none of it (no conio.h, no '
            'pause command). Leave it out: the program ends by itself once it has written its result. '
            'Where it must wait for a key, getchar() of <stdio.h> is the standard one; for getch() '
            'reading a letter, scanf(" %%c", &letra)' % ', '.join(found))


def compile_notes(source, compiler_text):
    notes = source_notes(source) if source is not None else []
    if 'conio.h' in compiler_text and not any(note.startswith('conio.h') for note in notes):
        notes.append(conio_note(['conio.h']))
    return notes


def result_notes(results):
    notes = []
    cleared = [result['name'] for result in results if result['console_clear_left_out']]
    if cleared:
        notes.append('the console clear the program wrote (ESC[H ESC[2J) is a screen effect, not text: '
                     'it was left out of the comparison (%s)' % ', '.join(cleared))
    if any(b'cls: ' in result['stderr'] and b'not found' in result['stderr'] for result in results):
        notes.append('system("cls") did nothing here: Linux has no cls command, and the shell said so on '
                     'standard error ("sh: 1: cls: not found"); that fails nothing, as only standard '
                     'output is compared')
    # Only an output with a byte beyond ASCII can hold one: the search backtracks
    # through every run of word characters, which is quadratic in a long one
    # (a flood of digits up to the output limit).
    accented = [word for result in results if not result['passed'] and not result['actual'].isascii()
                for word in ACCENTED_WORD.findall(result['actual'].decode('utf-8', 'replace'))
                if '\ufffd' not in word]
    if accented:
        word = accented[0]
        plain = ''.join(c for c in unicodedata.normalize('NFD', word) if not unicodedata.combining(c))
        notes.append('the output holds accented letters ("%s"): the exercise\'s texts are written without '
                     'accents ("%s"), so each accented letter is a difference' % (word, plain))
    extra = [result['name'] for result in results if result['passed'] and result['extra_line_break']]
    if extra:
        notes.append('one line break more at the end than the expected output passed (%s), as VPL and most '
                     'graders accept it; ./check --exact fails it'
                     % (', '.join(extra) if len(extra) <= 3 else '%d cases' % len(extra)))
    return notes
