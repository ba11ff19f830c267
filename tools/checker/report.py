"""Shows a case's result to a person, a first-year student among them:
outputs written as the strings of a cases file (so a missing or extra line
break, a trailing blank, a tab, a CR or a NUL can be seen) with accented
letters as themselves, the first differing byte marked, a signal or a limit
named in words, a sanitizer report cut to its first lines, what went to
standard error, the case's own comment on why its output is what it is; and
the notes a whole submission earns (a Windows habit in its source, accents
in its output, ...); the compiler's warnings cut to their first ones. Each
step takes time in proportion to the output at most: a failed case may
hold a megabyte of it."""

import re
import signal
import unicodedata

from suite import driver, verdict
from suite.cases import escape

from .text import printable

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
# Bytes of a line enough for more than WIDTH characters of its string: the
# part of a long line a report shows comes from these around its mark.
MARGIN = 4 * WIDTH + 8
# A character of UTF-8 beyond ASCII, well formed.
UTF8_CHARACTER = re.compile(rb'[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}'
                            rb'|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}'
                            rb'|\xf4[\x80-\x8f][\x80-\xbf]{2}')
LOST = ('the program was stopped, and what it had written that still waited in its buffer (not yet '
        'flushed) was lost with it')
WARNINGS_SHOWN = 10
# Lines that say where the warning after them is: in a function, in an
# included file.
WARNING_CONTEXT = re.compile(r'In file included from |\s+from |\S[^:]*: (?:In|At) ')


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
    return [printable(line) for line in kept or report.splitlines()[:8]]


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


def _boundary(data, index):
    """A byte at or at most 3 before index where a piece of _pieces(data)
    begins: a multi-byte character's bytes after its first are 0x80-0xbf,
    and it has at most 3 of them."""
    for back in range(4):
        if index - back <= 0 or not 0x80 <= data[index - back] < 0xc0:
            return max(index - back, 0)
    return index


def _marked_line(line, column):
    """A line's string as a report shows it with a mark at byte column, at
    most WIDTH characters around the mark, and the caret's line under it;
    only the bytes near the mark are looked at."""
    start = _boundary(line, max(0, column - MARGIN))
    stop = _boundary(line, column + MARGIN) if column + MARGIN < len(line) else len(line)
    text = ('"' if start == 0 else '') + shown(line[start:stop]) + ('"' if stop == len(line) else '')
    caret = (1 if start == 0 else 0) + _width_before(line[start:stop], column - start)
    # Past MARGIN bytes from the start, the mark is beyond WIDTH // 2 characters.
    cut = caret - WIDTH // 2 if start else max(0, caret - WIDTH // 2) if len(text) > WIDTH else 0
    before = '...' if start or cut else ''
    return (before + text[cut:cut + WIDTH] + ('...' if len(text) > cut + WIDTH else ''),
            ' ' * (caret - cut + len(before)) + '^')


def _line_head(line):
    """A line's string as a report shows it, cut at WIDTH characters."""
    if len(line) <= MARGIN:
        text = '"%s"' % shown(line)
    else:
        text = '"' + shown(line[:_boundary(line, MARGIN)])
    return text[:WIDTH] + '... (%d bytes in this line)' % len(line) if len(text) > WIDTH else text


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
        if number == marked_line:
            text_lines += [indent + text for text in _marked_line(lines[number], column)]
        else:
            text_lines.append(indent + _line_head(lines[number]))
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
    return b''.join(_without_no_cls(line) for line in _lines(stderr))


def _without_no_cls(line):
    """The line but for the shell's "cls: not found" in it: from its start
    to the last "not found" after a word "cls: ", and the line break
    right after."""
    found = CLS.search(line)
    end = line.rfind(b'not found', found.end()) if found else -1
    if end < 0:
        return line
    rest = line[end + len(b'not found'):]
    return rest[1:] if rest.startswith(b'\n') else rest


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
        text.append('  not run: the jail could not be made (%s)' % printable(result['jail_failure'], one_line=True))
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


def warning_lines(text, most=WARNINGS_SHOWN):
    """The compiler's warnings as lines of a report: the first most of
    them with their lines, then how many more were left out."""
    lines = printable(text.rstrip('\n')).split('\n')
    starts = [number for number, line in enumerate(lines) if not line[:1].isspace() and ': warning: ' in line]
    if len(starts) <= most:
        return lines
    cut = starts[most]
    while cut > starts[most - 1] + 1 and WARNING_CONTEXT.match(lines[cut - 1]):
        cut -= 1
    rest = lines[cut:]
    # Where the middle of the messages was not kept, the count is of those kept.
    dropped = [int(found.group(1)) for found in map(driver.LEFT_OUT_LINE.match, rest) if found]
    more = '... %d more warnings left out (%d lines)' % (len(starts) - most, len(rest) - len(dropped))
    if dropped:
        more += ', and %d bytes of the messages among them not kept' % sum(dropped)
    return lines[:cut] + [more]


# What a source holds that works only on Windows' old compilers.
FFLUSH_STDIN = re.compile(rb'\bfflush\s*\(\s*stdin\s*\)')
CONIO = [(re.compile(rb'#\s*include\s*[<"]conio\.h[>"]'), 'conio.h'),
         (re.compile(rb'\b_?getche?\s*\('), 'getch()'),
         (re.compile(rb'\bsystem\s*\(\s*"pause"\s*\)', re.I), 'system("pause")')]
COMMENT = re.compile(rb'//[^\n]*|/\*.*?\*/', re.S)
NON_ASCII = re.compile(r'[^\x00-\x7f]')
WORD_CHARACTERS = re.compile(r'\w*')
CLS = re.compile(rb'\bcls: ')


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
    word = next(filter(None, (accented_word(result['actual'].decode('utf-8', 'replace'))
                              for result in results if not result['passed'])), None)
    if word:
        plain = ''.join(c for c in unicodedata.normalize('NFD', word) if not unicodedata.combining(c))
        notes.append('the output holds accented letters ("%s"): the exercise\'s texts are written without '
                     'accents ("%s"), so each accented letter is a difference'
                     % (printable(word, one_line=True), printable(plain, one_line=True)))
    extra = [result['name'] for result in results if result['passed'] and result['extra_line_break']]
    if extra:
        notes.append('one line break more at the end than the expected output passed (%s), as VPL and most '
                     'graders accept it; ./check --exact fails it'
                     % (', '.join(extra) if len(extra) <= 3 else '%d cases' % len(extra)))
    return notes


def accented_word(text):
    """The first match of \\w*[^\\x00-\\x7f]\\w* in text that holds no U+FFFD
    (an undecodable byte), or None; found in time in proportion to the
    text, where the pattern itself retries every start of a long word."""
    position = 0
    while found := NON_ASCII.search(text, position):
        first = found.start()
        # The match begins with the word characters right before the first
        # character beyond ASCII and runs over the word characters from
        # there; where one beyond ASCII that is no word character follows
        # them, over it and the word characters after it too.
        start = first - _word_tail(text[position:first])
        end = WORD_CHARACTERS.match(text, start).end()
        if end < len(text) and NON_ASCII.match(text, end):
            end = WORD_CHARACTERS.match(text, end + 1).end()
        word = text[start:end]
        if '\ufffd' not in word:
            return word
        position = end
    return None


def _word_tail(text):
    """How many word characters text ends with."""
    return WORD_CHARACTERS.match(text[::-1]).end()
