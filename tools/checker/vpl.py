"""The exercise cases in the test-case language of VPL's evaluators
(vpl_evaluate.cases), one file per program.

What the language does, and so what the writer keeps to:
- lines of "statement = value"; "case = NAME" starts a case;
- an input or output value runs over the following lines up to the next line
  that begins with a known statement, and each of its lines ends with a line
  break: an input always ends with one. A case without an input statement
  gets an empty input;
- an output in double quotes is compared as exact text (one final line break
  more in the program's output is accepted where the text has none); several
  outputs in a case are alternatives. Outputs are never written without
  quotes, which would compare numbers or words only;
- "multiline end = TOKEN" ends a value at a line holding TOKEN, for a value
  with a line that would read as a statement;
- VPL runs the program on a pseudo-terminal.
Whether blanks right after "input =" belong to the value is not settled, so
an input is written right after the "=", and one that begins with a blank is
left out. Comments stand before the first case, where no value can take them
in. A case the language cannot hold exactly is left out, with the reason.
"""

import os
import re

from . import cases

STATEMENTS = ('case', 'input', 'output', 'grade reduction', 'fail message', 'program to run',
              'program arguments', 'expected exit code', 'variation', 'multiline end')
STATEMENT_LINE = re.compile(r'^[ \t]*(?:%s)[ \t]*=' % '|'.join(s.replace(' ', '[ \t]+') for s in STATEMENTS),
                            re.IGNORECASE | re.MULTILINE)
# Bytes a text file of cases carries as they are: printable ASCII, tab, line break.
TEXT = re.compile(rb'[^\t\n\x20-\x7e]')
TOKEN = 'END_OF_VALUE'


def export_all(folder):
    written = exported = left_out = 0
    for name in cases.program_names():
        text, counts = export(name, cases.exercise_cases(name))
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        with open(os.path.join(folder, name, 'vpl_evaluate.cases'), 'w', encoding='ascii', newline='\n') as file:
            file.write(text)
        written += 1
        exported += counts[0]
        left_out += counts[1]
    return 'wrote %d files under %s: %d cases, %d left out (each named, with its reason, in its file)' % (
        written, folder, exported, left_out)


def export(name, exercise_cases):
    """The file's text for one program, and (cases written, cases left out)."""
    kept, reasons = [], {}
    for case in exercise_cases:
        reason = why_not(name, case)
        if reason:
            reasons.setdefault(reason, []).append(case.name)
        else:
            kept.append(case)
    outputs = [output for case in kept for output in case.accepted_outputs]
    values = [case.stdin for case in kept] + outputs
    token = TOKEN
    while any(token.encode() in value for value in values):
        token += '_'
    if not any(STATEMENT_LINE.search(value.decode('ascii')) for value in values):
        token = None
    lines = ['# %s: the exercise cases of Programas/%s/cases.txt, written by ./check --export-vpl.' % (name, name),
             '# Each output is exact text in double quotes.']
    if any(case.or_stdout for case in kept):
        lines.append("# Where a case has two outputs, either passes (another C library's rounding of an exact tie).")
    if any(not output.endswith(b'\n') for output in outputs):
        lines.append('# VPL also accepts one final line break more than an output that ends without one.')
    for reason, names in reasons.items():
        lines += wrapped('# left out %s: %s' % (', '.join(names), reason))
    for case in kept:
        lines.append('case = ' + case.name)
        if case.stdin:
            lines += value_lines('input =', case.stdin.decode('ascii'), token)
        for output in case.accepted_outputs:
            lines += value_lines('output = ', '"%s"' % output.decode('ascii'), token)
    return '\n'.join(lines) + '\n', (len(kept), sum(len(names) for names in reasons.values()))


def wrapped(comment, width=100):
    words = comment.split(' ')
    lines = [words.pop(0)]
    for word in words:
        if len(lines[-1]) + 1 + len(word) > width:
            lines.append('#  ')
        lines[-1] += ' ' + word
    return lines


def value_lines(statement, value, token):
    """The lines that hold one value: each of its lines ends with a line
    break, so that of an input is the file's own."""
    if value.endswith('\n') and not value.startswith('"'):
        value = value[:-1]
    if token is None:
        return [statement + value]
    return ['multiline end = ' + token, statement + value, token]


def why_not(name, case):
    """Why the language cannot hold the case exactly, or None."""
    if 'limpaTela' in cases.source_of(name):
        return ('the program clears the console, and VPL runs it on a pseudo-terminal, so what the '
                'clear writes is part of the output compared: this suite writes ESC[H ESC[2J there, a '
                'student\'s system("cls") whatever the shell of VPL\'s jail writes; no exact text holds both')
    stdin = case.stdin
    for what, data in [('input', stdin)] + [('output', output) for output in case.accepted_outputs]:
        odd = TEXT.search(data)
        if odd:
            byte = odd.group()
            return 'its %s holds the byte %s, which a line of a cases file cannot carry as it is' % (
                what, {b'\r': 'CR', b'\0': 'NUL'}.get(byte, '0x%02x' % byte[0]))
    if stdin and not stdin.endswith(b'\n'):
        return 'its input does not end with a line break, and every input VPL gives ends with one'
    if stdin[:1] in (b' ', b'\t'):
        return 'its input begins with a blank, which VPL may take as the blank after "input ="'
    return None
