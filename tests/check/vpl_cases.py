"""Reads a vpl_evaluate.cases file as VPL's evaluators read it, and no more
leniently, so that a file which reads back as its cases holds them:
- every line that holds "=" is a statement, a comment line too, outside a
  value that "multiline end" bounds; one whose name is not a statement of
  the language makes the whole file fail (Malformed);
- "statement = value" lines, statement names in any case, blanks around
  them free; "case = NAME" starts a case;
- an input or output value runs from after the "=" over the following lines
  up to the next statement, or, after "multiline end = TOKEN", up to a line
  that is TOKEN; each of its lines ends with a line break. Of the blanks
  after an input's "=", exactly one is not part of it;
- an output is exact text in double quotes (what lies between them), or a
  regular expression between slashes, flags i and m after the closing one:
  its text trimmed and its C escapes turned into characters, as VPL does
  before it compiles it as a POSIX extended regular expression;
- "fail message" is kept with its case.
Comment lines (#) and blank lines stand only before the first statement.

A regular expression is compiled here with Python's re (Regex): close
enough to POSIX's for what the export writes, the common subset of both
(bracket expressions, groups, |, ?, ^); where they differ, re is told to
do as POSIX does: "." matches a line break too, and $ only at the very end
of the output, unless the m flag asks for lines.
"""

import re
import warnings

STATEMENTS = ('case', 'input', 'output', 'grade reduction', 'fail message', 'program to run',
              'program arguments', 'expected exit code', 'variation', 'multiline end')
STATEMENT = re.compile(r'^[ \t]*(%s)[ \t]*=(.*)$' % '|'.join(s.replace(' ', '[ \t]+') for s in STATEMENTS),
                       re.IGNORECASE)
REGEX = re.compile(r'^[ \t]*/(.*)/([im]*)[ \t]*\n$', re.S)
C_ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '\\': '\\', '"': '"', "'": "'"}


class Malformed(Exception):
    pass


class Regex:
    """An output given as a regular expression."""

    def __init__(self, text, flags):
        self.text = text
        self.flags = flags
        pattern = re.sub(r'(?<!\\)\$$', r'\\Z', text)  # POSIX: $ at the end of the output only
        options = (re.I if 'i' in flags else 0) | (re.M if 'm' in flags else re.S)
        with warnings.catch_warnings():
            warnings.simplefilter('ignore', FutureWarning)  # re's note on "[[]", a plain bracket in POSIX
            self.compiled = re.compile(pattern, options)

    def matches(self, output):
        return self.compiled.search(output.decode('latin-1')) is not None

    def __repr__(self):
        return 'Regex(%r, %r)' % (self.text, self.flags)


def c_unescaped(text):
    return re.sub(r'\\(.)', lambda found: C_ESCAPES.get(found.group(1), found.group()), text)


def read(text):
    """Returns (cases, comments): cases as dicts of name, input (bytes),
    outputs (a list of bytes, for exact text, or Regex) and, where given,
    fail_message; comments as the text of each comment, its continued lines
    joined."""
    if text and not text.endswith('\n'):
        raise Malformed('the last line has no line break')
    cases, comments = [], []
    value = None  # [statement, lines] of the value being read
    token = None

    def close():
        nonlocal value
        if value is None:
            return
        statement, lines = value
        content = ''.join(line + '\n' for line in lines)
        case = cases[-1]
        if statement == 'input':
            if 'input' in case:
                raise Malformed('%s: two inputs' % case['name'])
            case['input'] = (content[1:] if content.startswith(' ') else content).encode('ascii')
        elif REGEX.match(content):
            found = REGEX.match(content)
            case['outputs'].append(Regex(c_unescaped(found.group(1)).strip(), found.group(2)))
        else:
            content = content.strip(' \t')
            if not (len(content) >= 3 and content.startswith('"') and content.endswith('"\n')):
                raise Malformed('%s: an output neither in double quotes nor between slashes: %r'
                                % (case['name'], content))
            case['outputs'].append(content[1:-2].encode('ascii'))
        value = None

    for line in text.split('\n')[:-1]:
        if value is not None and token is not None:
            if line == token:
                close()
            else:
                value[1].append(line)
            continue
        match = STATEMENT.match(line)
        if not match:
            if '=' in line:
                raise Malformed('a line holding "=" that is no statement VPL knows: %r' % line)
            if value is not None:
                value[1].append(line)
            elif cases:
                raise Malformed('a line outside any value: %r' % line)
            elif line.startswith('#  ') and comments:
                comments[-1] += line[3:]
            elif line.startswith('#'):
                comments.append(line[1:].strip())
            elif line.strip():
                raise Malformed('text before the first case: %r' % line)
            continue
        close()
        statement = re.sub(r'[ \t]+', ' ', match.group(1).lower())
        rest = match.group(2)
        if statement == 'case':
            cases.append({'name': rest.strip(), 'outputs': []})
        elif statement == 'multiline end':
            token = rest.strip()
        elif statement in ('input', 'output'):
            if not cases:
                raise Malformed('%s before the first case' % statement)
            value = [statement, [rest]]
        elif statement == 'fail message':
            if not cases:
                raise Malformed('a fail message before the first case')
            cases[-1]['fail_message'] = rest.strip()
        else:
            raise Malformed('a statement the export does not write: %r' % line)
    if value is not None and token is not None:
        raise Malformed('the file ends before the token %r' % token)
    close()
    for case in cases:
        case.setdefault('input', b'')
        if not case['outputs']:
            raise Malformed('%s: no output' % case['name'])
    return cases, comments
