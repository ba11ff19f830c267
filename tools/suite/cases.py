"""The case format: what a program is given and what it must answer.

A cases file holds one block per case:

    case name_of_case
      stdin   "bytes typed"           the whole standard input (default: none)
      stdout  "exact output"          the whole standard output
      status  0                       the exit status (default 0)
      stderr  "fragment"              must appear on standard error; without
                                      it standard error must stay empty
      timeout 10                      seconds for the run (default 10)
      max-memory 64                   MiB the run may hold at most
      address-space-limit 256         MiB of address space the run is given
                                      (RLIMIT_AS); the case is skipped, with
                                      the reason, where that cannot bind the
                                      program alone: under a launcher (Wine,
                                      node) or in a sanitize build, whose
                                      shadow memory needs terabytes of it
      stack-limit 8192                KiB of stack the run is given
                                      (RLIMIT_STACK, as `ulimit -s 8192`);
                                      skipped, with the reason, under a
                                      launcher, whose own stack it would be
      output-full                     standard output is /dev/full
      console-clear                   the program clears the console in
                                      this case: on a terminal it writes
                                      the clear's escape sequence, through
                                      a pipe nothing (the exports read it
                                      from a program's sample case)
      expect  "prompt"                a dialogue: output that must have
      send    "answer"                arrived before the next send
      exercise                        any correct solution of the exercise
                                      passes this case: well-formed input,
                                      where the course's plain C program
                                      writes the same bytes (./check and the
                                      grader export use only these)
      or-stdout "other output"        another whole output that a correct
                                      solution may write (another C
                                      library's rounding of an exact tie);
                                      only ./check and the export accept it
      only    wasm                    runs only in the builds named
                                      (native, windows, wasm); default: all

Strings take C escapes (\\n \\r \\t \\0 \\e \\v \\f \\a \\\\ \\" \\xHH); a string
ends on its own line. Strings in a row are joined, over several lines too,
and "text" * N repeats one. A case with expect/send steps has as its input
the sends and as its output the expects, in order. A line whose first
character other than a blank is # is a comment; the comment lines right
above a case describe it, in English. Among them, the lines that begin
"# pt:" (and the comment lines right after one, up to the next line that
is not a comment) say the same in Brazilian Portuguese, in UTF-8: the
case's comment_pt, which a report in Portuguese shows instead.

A file that breaks these rules is refused with `<file>:<line>: <what is
wrong>`, quoting the line (CaseFormatError).
"""

import re
from dataclasses import dataclass, field

BUILDS = ('native', 'windows', 'wasm')
DEFAULT_TIMEOUT = 10
# Bytes one string may come to after its repeats: far beyond any case, and
# short of what would exhaust the reader's memory.
STRING_LIMIT = 256 << 20

ESCAPES = {b'n': b'\n', b'r': b'\r', b't': b'\t', b'0': b'\0', b'\\': b'\\', b'"': b'"',
           b'v': b'\v', b'f': b'\f', b'a': b'\a', b'e': b'\x1b'}
# How the writer shows a byte: the escapes above but for those a reader
# takes for another character (\v \f \a), the rest of ASCII's printable
# characters as they are, every other byte as \xHH.
WRITTEN = {ord(text): '\\' + code.decode() for code, text in ESCAPES.items() if code not in (b'v', b'f', b'a')}
WORD = re.compile(rb'[^\s"#*]+')
BLANKS = re.compile(rb'[ \t\r\f\v]*')
# What opens the Portuguese lines of a case's comment.
PORTUGUESE = 'pt:'


class CaseFormatError(Exception):
    """A cases file that breaks the format: where, what, and the line."""

    def __init__(self, path, line, message, text):
        super().__init__('%s:%d: %s (the line: %s)' % (path, line, message, text.strip()))
        self.path = path
        self.line = line
        self.message = message


@dataclass(frozen=True)
class Step:
    kind: str  # 'expect' (output that must have arrived) or 'send' (an answer)
    text: bytes


@dataclass
class Case:
    name: str
    stdin: bytes = b''
    stdout: bytes = b''
    or_stdout: list = field(default_factory=list)  # other accepted outputs (bytes)
    stderr: bytes | None = None  # a fragment of standard error; None: it stays empty
    status: int = 0
    timeout: float = DEFAULT_TIMEOUT
    max_memory: int | None = None  # MiB
    address_space_limit: int | None = None  # MiB
    stack_limit: int | None = None  # KiB
    output_full: bool = False
    console_clear: bool = False  # on a terminal; through a pipe it writes nothing
    steps: list = field(default_factory=list)  # Step records, for a dialogue
    exercise: bool = False
    only: tuple = BUILDS
    comment: str | None = None
    comment_pt: str | None = None  # the comment in Brazilian Portuguese
    line: int = 0  # where its block starts in its file

    @property
    def accepted_outputs(self):
        return [self.stdout] + self.or_stdout

    def runs_in(self, build):
        return build in self.only


@dataclass
class _Token:
    kind: str  # 'word', 'string' or 'times'
    value: object
    line: int


def read_file(path):
    with open(path, 'rb') as file:
        return parse(file.read(), path)


def parse(data, path='<cases>'):
    """The cases of a file's bytes, in order; CaseFormatError if malformed."""
    lines = data.split(b'\n')
    tokens, comments = _tokenize(lines, path)
    return _Parser(tokens, comments, lines, path).cases()


def _tokenize(lines, path):
    """The tokens of every line, and the text of each comment line by number."""
    tokens, comments = [], {}
    for number, text in enumerate(lines, 1):
        position = BLANKS.match(text).end()
        if text[position:position + 1] == b'#':
            comments[number] = text[position + 1:].strip().decode('latin-1')
            continue
        while True:
            position = BLANKS.match(text, position).end()
            if position == len(text) or text[position:position + 1] == b'#':
                break
            if text[position:position + 1] == b'"':
                end = _string_end(text, position + 1)
                if end is None:
                    raise CaseFormatError(path, number, 'a string is not closed on its line', _shown(text))
                tokens.append(_Token('string', _unescape(text[position + 1:end], path, number, text), number))
                position = end + 1
            elif text[position:position + 1] == b'*':
                tokens.append(_Token('times', None, number))
                position += 1
            else:
                word = WORD.match(text, position)
                tokens.append(_Token('word', word.group().decode('latin-1'), number))
                position = word.end()
    return tokens, comments


def _string_end(text, start):
    index = start
    while index < len(text):
        byte = text[index:index + 1]
        if byte == b'"':
            return index
        index += 2 if byte == b'\\' else 1
    return None


def _unescape(raw, path, number, line):
    parts = []
    index = 0
    while index < len(raw):
        slash = raw.find(b'\\', index)
        if slash < 0:
            parts.append(raw[index:])
            break
        parts.append(raw[index:slash])
        code = raw[slash + 1:slash + 2]
        if code == b'x':
            digits = raw[slash + 2:slash + 4]
            if not re.fullmatch(rb'[0-9a-fA-F]{2}', digits):
                raise CaseFormatError(path, number, '\\x takes two hexadecimal digits', _shown(line))
            parts.append(bytes([int(digits, 16)]))
            index = slash + 4
        elif code in ESCAPES:
            parts.append(ESCAPES[code])
            index = slash + 2
        else:
            raise CaseFormatError(path, number, 'unknown escape \\%s' % code.decode('latin-1'), _shown(line))
    return b''.join(parts)


def _shown(line):
    return line.decode('latin-1')


class _Parser:
    NUMBERS = {
        # field: (attribute, whole numbers only, largest, what it takes); each
        # is above 0 but the status, which may be 0
        'status': ('status', True, 255, 'an exit status, a whole number from 0 to 255'),
        'timeout': ('timeout', False, None, 'a number of seconds above 0'),
        'max-memory': ('max_memory', True, None, 'a whole number of MiB above 0'),
        'address-space-limit': ('address_space_limit', True, None, 'a whole number of MiB above 0'),
        'stack-limit': ('stack_limit', True, None, 'a whole number of KiB above 0'),
    }
    STRINGS = {'stdin': 'stdin', 'stdout': 'stdout', 'stderr': 'stderr'}
    FLAGS = {'output-full': 'output_full', 'console-clear': 'console_clear', 'exercise': 'exercise'}

    def __init__(self, tokens, comments, lines, path):
        self.tokens = tokens
        self.comments = comments
        self.lines = lines
        self.path = path
        self.index = 0

    def fail(self, line, message):
        raise CaseFormatError(self.path, line, message, _shown(self.lines[line - 1]))

    def peek(self, kind=None):
        if self.index < len(self.tokens):
            token = self.tokens[self.index]
            if kind is None or token.kind == kind:
                return token
        return None

    def cases(self):
        cases = []
        given = {}  # name -> the fields its block gave
        while self.index < len(self.tokens):
            token = self.tokens[self.index]
            self.index += 1
            if token.kind != 'word':
                self.fail(token.line, 'a string outside a field' if token.kind == 'string'
                          else '"*" repeats a string, and none comes before it')
            if token.value == 'case':
                case = self.start_case(token, cases)
                cases.append(case)
                given[case.name] = set()
                continue
            if not cases:
                self.fail(token.line, 'field "%s" before the first case' % token.value)
            self.field(cases[-1], token, given[cases[-1].name])
        for case in cases:
            self.complete(case, given[case.name])
        return cases

    def start_case(self, token, cases):
        name = self.peek('word')
        if name is None or name.line != token.line:
            self.fail(token.line, '"case" needs a name after it, on its line')
        self.index += 1
        for other in cases:
            if other.name == name.value:
                self.fail(token.line, 'two cases are named %s (the first on line %d)' % (name.value, other.line))
        comment = []
        number = token.line - 1
        while number in self.comments:
            comment.insert(0, self.comments[number])
            number -= 1
        marked = next((index for index, line in enumerate(comment) if line.startswith(PORTUGUESE)), None)
        english, portuguese = comment, []
        if marked is not None:
            english = comment[:marked]
            portuguese = [comment[marked][len(PORTUGUESE):].strip()] + comment[marked + 1:]
            portuguese = [line.encode('latin-1').decode('utf-8', errors='replace') for line in portuguese]
        return Case(name=name.value, line=token.line, comment='\n'.join(english) if english else None,
                    comment_pt='\n'.join(portuguese) if portuguese else None)

    def field(self, case, token, given):
        word = token.value
        if word in self.STRINGS or word in self.NUMBERS or word in self.FLAGS or word == 'only':
            if word in given:
                self.fail(token.line, '"%s" is given twice in case %s' % (word, case.name))
            given.add(word)
        if word in self.STRINGS:
            setattr(case, self.STRINGS[word], self.strings(token))
        elif word in ('expect', 'send'):
            case.steps.append(Step(word, self.strings(token)))
        elif word == 'or-stdout':
            case.or_stdout.append(self.strings(token))
        elif word in self.NUMBERS:
            attribute, whole, largest, what = self.NUMBERS[word]
            setattr(case, attribute, self.number(token, whole, largest, what))
        elif word in self.FLAGS:
            setattr(case, self.FLAGS[word], True)
        elif word == 'only':
            builds = []
            while self.peek('word') and self.peek().line == token.line:
                builds.append(self.tokens[self.index].value)
                self.index += 1
            unknown = [build for build in builds if build not in BUILDS]
            if not builds or unknown:
                self.fail(token.line, '"only" names builds of %s, not %s' % (
                    ', '.join(BUILDS), ', '.join('"%s"' % build for build in unknown) or 'none'))
            case.only = tuple(builds)
        else:
            self.fail(token.line, 'unknown field "%s" in case %s' % (word, case.name))

    def strings(self, token):
        parts = []
        size = 0
        while self.peek('string'):
            text = self.tokens[self.index].value
            self.index += 1
            star = self.peek('times')
            if star:
                self.index += 1
                count = self.peek('word')
                if count is None or count.line != star.line or not count.value.isdigit():
                    self.fail(star.line, '"*" needs a count after it, a whole number')
                self.index += 1
                if size + len(text) * int(count.value) > STRING_LIMIT:
                    self.fail(star.line, 'the string comes to more than %d MiB' % (STRING_LIMIT >> 20))
                text *= int(count.value)
            size += len(text)
            parts.append(text)
        if not parts:
            self.fail(token.line, '"%s" needs a string after it' % token.value)
        return b''.join(parts)

    def number(self, token, whole, largest, what):
        value = self.peek('word')
        if value is None or value.line != token.line:
            self.fail(token.line, '"%s" needs %s after it' % (token.value, what))
        self.index += 1
        text = value.value
        number = None
        if re.fullmatch(r'[0-9]+', text):
            number = int(text)
        elif not whole and re.fullmatch(r'[0-9]*\.[0-9]+|[0-9]+\.[0-9]*', text):
            number = float(text)
        if (number is None or (number == 0 and token.value != 'status')
                or (largest is not None and number > largest)):
            self.fail(token.line, '"%s" takes %s, not "%s"' % (token.value, what, text))
        return number

    def complete(self, case, given):
        if case.steps:
            if given & {'stdin', 'stdout'}:
                self.fail(case.line, 'case %s: a dialogue gives its input and output as steps' % case.name)
            case.stdin = b''.join(step.text for step in case.steps if step.kind == 'send')
            case.stdout = b''.join(step.text for step in case.steps if step.kind == 'expect')
        elif 'stdout' not in given and not case.output_full:
            self.fail(case.line, 'case %s gives no stdout' % case.name)
        if case.or_stdout and not case.exercise:
            self.fail(case.line, 'case %s: or-stdout belongs to an exercise case' % case.name)


def escape(data):
    """The bytes as the inside of a case string."""
    text = []
    for index, byte in enumerate(data):
        if byte == 0 and data[index + 1:index + 2].isdigit():
            text.append('\\x00')  # "\01" would read as an octal escape to a C programmer
        else:
            text.append(WRITTEN.get(byte) or (chr(byte) if 0x20 <= byte < 0x7f else '\\x%02x' % byte))
    return ''.join(text)


def quote(data):
    """The bytes as one case string."""
    return '"%s"' % escape(data)


def _value_lines(field_name, data, width=9):
    """A field and its string, one string per line of the data, each
    continued line under the first."""
    pieces = re.findall(rb'[^\n]*\n|[^\n]+', data) or [b'']
    head = '  %-*s' % (width - 2, field_name) if len(field_name) < width - 2 else '  %s ' % field_name
    return [head + quote(pieces[0])] + [' ' * len(head) + quote(piece) for piece in pieces[1:]]


def write(case):
    """The case as a block of a cases file, fields at their defaults left out;
    parse() reads it back as the same case (but for where it stands)."""
    comment = case.comment.split('\n') if case.comment else []
    if case.comment_pt:
        first, *rest = case.comment_pt.split('\n')
        comment += [PORTUGUESE + ' ' + first, *rest]
    lines = ['# ' + line if line else '#' for line in comment]
    lines.append('case ' + case.name)
    if case.exercise:
        lines.append('  exercise')
    if tuple(case.only) != BUILDS:
        lines.append('  only   ' + ' '.join(case.only))
    if case.steps:
        for step in case.steps:
            lines += _value_lines(step.kind, step.text)
    else:
        if case.stdin:
            lines += _value_lines('stdin', case.stdin)
        if case.stdout or not case.output_full:
            lines += _value_lines('stdout', case.stdout)
    for other in case.or_stdout:
        lines += _value_lines('or-stdout', other)
    if case.status:
        lines.append('  status %d' % case.status)
    if case.stderr is not None:
        lines += _value_lines('stderr', case.stderr)
    for name, value in (('timeout', case.timeout if case.timeout != DEFAULT_TIMEOUT else None),
                        ('max-memory', case.max_memory),
                        ('address-space-limit', case.address_space_limit),
                        ('stack-limit', case.stack_limit)):
        if value is not None:
            lines.append('  %s %s' % (name, ('%g' % value) if isinstance(value, float) else value))
    if case.output_full:
        lines.append('  output-full')
    if case.console_clear:
        lines.append('  console-clear')
    return '\n'.join(lines) + '\n'


def to_json(case):
    """The case as a JSON object: every byte string as the Latin-1 text of
    its bytes, a missing stderr or limit as null."""
    def text(value):
        return None if value is None else value.decode('latin-1')
    return {
        'name': case.name,
        'stdin': text(case.stdin),
        'stdout': text(case.stdout),
        'or_stdout': [text(other) for other in case.or_stdout],
        'stderr': text(case.stderr),
        'status': case.status,
        'timeout': case.timeout,
        'max_memory': case.max_memory,
        'address_space_limit': case.address_space_limit,
        'stack_limit': case.stack_limit,
        'output_full': case.output_full,
        'console_clear': case.console_clear,
        'steps': [[step.kind, text(step.text)] for step in case.steps],
        'exercise': case.exercise,
        'only': list(case.only),
        'comment': case.comment,
        'comment_pt': case.comment_pt,
    }
