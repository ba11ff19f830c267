"""The exercise cases in the test-case language of VPL's evaluators
(vpl_evaluate.cases), one file per program.

What the language does, as VPL's evaluator was seen to do it, and so what
the writer keeps to:
- every line that holds "=" is read as a statement, a comment line too, and
  a statement it does not know makes the whole file fail: no comment holds
  "=", and a value with a line holding "=" is ended by "multiline end";
- "case = NAME" starts a case; an input or output value runs over the
  following lines up to the next statement, and each of its lines ends with
  a line break: an input always ends with one. A case without an input
  statement gets an empty input;
- of the blanks after "input =", exactly one is taken away: an input is
  written after "input = ", and one that begins with a blank keeps it;
- an output in double quotes is compared as exact text (one final line break
  more in the program's output is accepted where the text has none); several
  outputs in a case are alternatives. Outputs are never written without
  quotes, which would compare numbers or words only;
- an output between slashes (flags i and m may follow the closing one) is a
  POSIX extended regular expression, searched for anywhere in the output:
  its text is trimmed and its C escapes (\\n, \\t) are turned into
  characters before it is compiled. It holds the output of a program that
  clears the console, which VPL runs on a pseudo-terminal: there the clear
  is part of the output compared, the escape sequence this suite writes or,
  for a student's system("cls"), the line of the jail's shell that says it
  has no cls. The rest of the output is matched exactly, anchored with ^
  and $, every other character that means something to a regular
  expression written as a bracket expression ([.]), which needs no
  backslash;
- "fail message = TEXT" is what a student sees when the case fails: the
  case's own comment, where it has one.
A case the language cannot hold exactly is left out, with the reason.
"""

import os
import re

from . import exercises
from .words import say

# The files are ASCII, as VPL's statements are, whatever language ./check
# speaks: their comments are English.
EXPORTED = 'en'
STATEMENTS = ('case', 'input', 'output', 'grade reduction', 'fail message', 'program to run',
              'program arguments', 'expected exit code', 'variation', 'multiline end')
# Bytes a text file of cases carries as they are: printable ASCII, tab, line break.
TEXT = re.compile(rb'[^\t\n\x20-\x7e]')
TOKEN = 'END_OF_VALUE'
# Characters of a regular expression's own, each matched as itself by a
# bracket expression; ^ and \ have none that holds them alone without a
# backslash, and / would end the expression early for a reader that looks
# for the first one.
BRACKETED = {c: '[%s]' % c for c in '.[()*+?{}|$'}
BRACKETED[']'] = '[]]'
UNBRACKETABLE = '^\\/'
# The console clear, as VPL's terminal shows it, or nothing: this suite's
# escape sequence (ESC [H ESC [2J, and ESC [3J after them from a clear
# command), each ESC matched by "." (any character); or the line of the
# jail's shell for a student's system("cls") ("sh: 1: cls: not found").
CLEAR = r'(.[[]H.[[]2J(.[[]3J)?|[^\n]*cls[^\n]*\n)?'


def export_all(folder):
    written = exported = left_out = 0
    for name in exercises.program_names():
        text, counts = export(name, exercises.exercise_cases(name))
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        with open(os.path.join(folder, name, 'vpl_evaluate.cases'), 'w', encoding='ascii', newline='\n') as file:
            file.write(text)
        written += 1
        exported += counts[0]
        left_out += counts[1]
    return say('checkVplWritten', files=written, folder=folder, cases=exported, left=left_out)


def export(name, exercise_cases, clears=None):
    """The file's text for one program, and (cases written, cases left out).
    clears: whether the program clears the console (default: whether its
    sample case says so)."""
    if clears is None:
        clears = clears_console(name)
    after_clear = clear_line(exercise_cases) if clears else None
    kept, reasons = [], {}
    for case in exercise_cases:
        reason = why_not(case, clears, after_clear)
        if reason:
            reasons.setdefault(reason, []).append(case.name)
        else:
            kept.append(case)
    values = [case.stdin for case in kept] + ([] if clears else
                                              [output for case in kept for output in case.accepted_outputs])
    token = TOKEN
    while any(token.encode() in value for value in values):
        token += '_'
    if not any(b'=' in line for value in values for line in value.split(b'\n')[1:]):
        token = None
    lines = [say('vplHeading', EXPORTED, name=name)]
    if clears:
        lines += wrapped(say('vplClears', EXPORTED))
    else:
        lines.append(say('vplExact', EXPORTED))
    if any(case.or_stdout for case in kept):
        lines.append(say('vplTwoOutputs', EXPORTED))
    if not clears and any(not output.endswith(b'\n') for case in kept for output in case.accepted_outputs):
        lines.append(say('vplFinalLineBreak', EXPORTED))
    for reason, names in reasons.items():
        lines += wrapped(say('vplLeftOut', EXPORTED, cases=names, reason=reason))
    for case in kept:
        lines.append('case = ' + case.name)
        if case.comment:
            lines.append('fail message = ' + ' '.join(_ascii(case.comment).split()))
        if case.stdin:
            lines += value_lines('input = ', case.stdin.decode('ascii'), token)
        for output in case.accepted_outputs:
            if clears:
                lines += value_lines('output = ', '/%s/' % regex(output, output.find(after_clear)), token)
            else:
                lines += value_lines('output = ', '"%s"' % output.decode('ascii'), token)
    if any('=' in line for line in lines if line.startswith('#')):
        raise ValueError(say('vplCommentHoldsEquals', EXPORTED))
    return '\n'.join(lines) + '\n', (len(kept), sum(len(names) for names in reasons.values()))


def clears_console(name):
    """Whether the program clears the console: its sample case says so (the
    case format's console-clear)."""
    return any(case.console_clear for case in exercises.exercise_cases(name) if case.name == 'sample')


def clear_line(exercise_cases):
    """The first line a program writes after it clears the console: that of
    its sample session's output after the last answer (the clear comes
    right after the last read)."""
    sample = next((case for case in exercise_cases if case.name == 'sample' and case.steps), None)
    if sample is None:
        return None
    last_send = max(index for index, step in enumerate(sample.steps) if step.kind == 'send')
    after = b''.join(step.text for step in sample.steps[last_send + 1:])
    return after[:after.find(b'\n') + 1] if b'\n' in after else after or None


def regex(output, clear_at):
    """The output as a regular expression, the clear at clear_at; one line
    break more at its end is let pass where it has none, as with exact text."""
    end = '' if output.endswith(b'\n') else '(\\n)?'
    return '^' + _literal(output[:clear_at]) + CLEAR + _literal(output[clear_at:]) + end + '$'


def _literal(data):
    text = data.decode('ascii')
    return ''.join('\\n' if c == '\n' else '\\t' if c == '\t' else BRACKETED.get(c, c) for c in text)


def _ascii(text):
    return text.encode('ascii', 'replace').decode('ascii')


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


def why_not(case, clears=False, after_clear=None):
    """Why the language cannot hold the case exactly, or None."""
    stdin = case.stdin
    for what, data in [('vplInput', stdin)] + [('vplOutput', output) for output in case.accepted_outputs]:
        odd = TEXT.search(data)
        if odd:
            byte = odd.group()
            return say('vplOddByte', EXPORTED, what=say(what, EXPORTED),
                       byte={b'\r': 'CR', b'\0': 'NUL'}.get(byte, '0x%02x' % byte[0]))
    if stdin and not stdin.endswith(b'\n'):
        return say('vplInputWithoutLineBreak', EXPORTED)
    if clears:
        unknown = clear_unknown(case, after_clear)
        if unknown:
            return unknown
        for output in case.accepted_outputs:
            odd = next((c for c in UNBRACKETABLE if c.encode() in output), None)
            if odd:
                return say('vplUnbracketable', EXPORTED, character=odd)
    return None


def clear_unknown(case, after_clear):
    """Why where the clear comes in the case's outputs is not known (after_clear:
    clear_line's), or None."""
    if after_clear is None:
        return say('vplClearUnplaced', EXPORTED)
    if any(output.find(after_clear) < 0 for output in case.accepted_outputs):
        return say('vplClearLineMissing', EXPORTED)
    return None
