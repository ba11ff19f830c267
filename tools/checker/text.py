"""Text that ./check shows but did not write itself (a compiler's messages,
file and folder names, what a program wrote beside its output): every
character that could move the cursor, recolour or clear the screen, or
reorder or hide what follows it shows as an escape, as a program's output
does in a report. A name's bytes that are no UTF-8 (os.fsdecode keeps them
as lone surrogates) show as the bytes they are."""

import re

# C0 controls, DEL, the C1 controls, the bidirectional overrides and
# isolates, and lone surrogates; tab and line feed are text in a block of
# lines, and escapes in a one-line field.
_HIDDEN = '\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\ud800-\udfff'
BLOCK = re.compile('[%s]' % _HIDDEN)
ONE_LINE = re.compile('[\t\n%s]' % _HIDDEN)
NAMED = {'\t': '\\t', '\n': '\\n', '\r': '\\r'}


def _escape(found):
    character = found.group()
    code = ord(character)
    if character in NAMED:
        return NAMED[character]
    if 0xdc80 <= code <= 0xdcff:  # an undecodable byte, as surrogateescape keeps it
        return '\\x%02x' % (code - 0xdc00)
    return '\\x%02x' % code if code < 0x100 else '\\u%04x' % code


def printable(text, one_line=False):
    """text with what a terminal would act on escaped (\\x1b, \\u202e, ...);
    one_line escapes a line break and a tab too. Applied twice, it changes
    nothing more."""
    return (ONE_LINE if one_line else BLOCK).sub(_escape, text)
