"""Reads a vpl_evaluate.cases file as VPL's evaluators read it, and no more
leniently, so that a file which reads back as its cases holds them:
- "statement = value" lines, statement names in any case, blanks around
  them free; "case = NAME" starts a case;
- an input or output value runs from after the "=" (blanks there skipped)
  over the following lines up to the next line that begins with a known
  statement, or, after "multiline end = TOKEN", up to a line that is TOKEN;
  each of its lines ends with a line break;
- an output must be in double quotes: its text is what lies between them.
Comment lines (#) and blank lines stand only before the first statement.
"""

import re

STATEMENTS = ('case', 'input', 'output', 'grade reduction', 'fail message', 'program to run',
              'program arguments', 'expected exit code', 'variation', 'multiline end')
STATEMENT = re.compile(r'^[ \t]*(%s)[ \t]*=[ \t]*(.*)$' % '|'.join(s.replace(' ', '[ \t]+') for s in STATEMENTS),
                       re.IGNORECASE)


class Malformed(Exception):
    pass


def read(text):
    """Returns (cases, comments): cases as dicts of name, input (bytes) and
    outputs (a list of bytes); comments as the text of each comment, its
    continued lines joined."""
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
            case['input'] = content.encode('ascii')
        else:
            if not (len(content) >= 3 and content.startswith('"') and content.endswith('"\n')):
                raise Malformed('%s: an output not in double quotes: %r' % (case['name'], content))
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
