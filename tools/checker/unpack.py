"""The forms a Moodle download gives a program in besides a source file:
a ZIP archive, unpacked here with bounds, and an online text
(onlinetext.html), whose HTML is turned back into the program's text.
Both are the student's input: neither may write outside the folder it is
given, nor hold the grader for long."""

import os
import re
import stat
import zipfile
from html.parser import HTMLParser

from .words import say

# What an archive may hold: a course's project with its build files is a
# few dozen files and a few MiB; a bigger one is no submission to unpack.
MOST_FILES = 500
MOST_BYTES = 64 * 1024 * 1024
CHUNK = 1024 * 1024
MOST_TEXT_BYTES = 4 * 1024 * 1024  # an online text is a page of typing
# Tags that end a line in the editor's HTML.
LINE_TAGS = {'br', 'p', 'div', 'pre', 'li', 'tr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6'}
# Tags whose text is no part of what the student typed.
UNSEEN_TAGS = {'head', 'title', 'style', 'script'}
# A C or C++ program holds a main; a C++ one, one of these.
MAIN = re.compile(rb'\bmain\s*\(')
CPLUSPLUS = re.compile(r'#\s*include\s*<(iostream|string|vector|iomanip|fstream|sstream|algorithm|cmath|cstdio|'
                       r'cstdlib|cstring)>|\bstd::|\busing\s+namespace\b|\bcout\b|\bcin\b')
COMMENT_OR_TEXT = re.compile(rb'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


class Refused(Exception):
    """An archive that is not unpacked: why, in a few words."""


def defines_main(path):
    """Whether a source defines main (outside its comments and strings),
    as far as its first MOST_TEXT_BYTES tell."""
    try:
        with open(path, 'rb') as file:
            text = file.read(MOST_TEXT_BYTES)
    except OSError:
        return False
    return MAIN.search(COMMENT_OR_TEXT.sub(b' ', text)) is not None


def unzip(archive, folder):
    """Unpacks archive into folder: its files only, at most
    MOST_FILES of them and MOST_BYTES in all, as counted while they are
    written (an entry's declared size is the archive's word only). Raises
    Refused for a path that would leave folder (absolute, with ..), a link,
    an encrypted entry, or an archive that cannot be read."""
    if os.path.getsize(archive) > MOST_BYTES:
        raise Refused(say('unpackLarger', mib=MOST_BYTES // (1024 * 1024)))
    try:
        with zipfile.ZipFile(archive) as opened:
            entries = [entry for entry in opened.infolist() if not entry.is_dir()]
            if len(entries) > MOST_FILES:
                raise Refused(say('unpackTooManyFiles', count=MOST_FILES))
            left = MOST_BYTES
            for entry in entries:
                left -= _unpack_one(opened, entry, folder, left)
    except (zipfile.BadZipFile, NotImplementedError, EOFError, ValueError) as error:
        raise Refused(say('unpackCannot', reason=error)) from None


def _unpack_one(opened, entry, folder, left):
    """Writes one entry under folder; the bytes written."""
    parts = entry.filename.replace('\\', '/').split('/')
    if entry.filename.startswith(('/', '\\')) or re.match(r'^[A-Za-z]:', entry.filename) or '..' in parts:
        raise Refused(say('unpackLeavesFolder', path=entry.filename))
    if stat.S_ISLNK(entry.external_attr >> 16):
        raise Refused(say('unpackLink', path=entry.filename))
    if entry.flag_bits & 0x1:
        raise Refused(say('unpackEncrypted'))
    parts = [part for part in parts if part not in ('', '.')]
    if not parts:
        return 0
    target = os.path.join(folder, *parts)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    written = 0
    with opened.open(entry) as source, open(target, 'xb') as file:
        while True:
            chunk = source.read(min(CHUNK, left - written + 1))
            if not chunk:
                return written
            written += len(chunk)
            if written > left:
                raise Refused(say('unpackTooManyBytes', mib=MOST_BYTES // (1024 * 1024)))
            file.write(chunk)


class _Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self._unseen = 0
        self._preformatted = 0
        self._broke = False  # the last thing was a <br>: a block ending here ends no other line

    def _break(self):
        self.parts.append('\n')

    def handle_starttag(self, tag, attrs):
        if tag in UNSEEN_TAGS:
            self._unseen += 1
        elif tag == 'br':
            self._break()
            self._broke = True
        elif tag in LINE_TAGS:
            if tag == 'pre':
                self._preformatted += 1
            if self.parts and not self.parts[-1].endswith('\n'):
                self._break()
            self._broke = False

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag != 'br':
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in UNSEEN_TAGS:
            self._unseen = max(0, self._unseen - 1)
        elif tag in LINE_TAGS and tag != 'br':
            if tag == 'pre':
                self._preformatted = max(0, self._preformatted - 1)
            if not self._broke:
                self._break()
            self._broke = False

    def handle_data(self, data):
        # The editor's own line breaks between its tags are no text.
        if self._unseen or (not self._preformatted and not data.strip() and '\n' in data):
            return
        self.parts.append(data)
        self._broke = False


def online_text(path):
    """The text an onlinetext.html holds: tags stripped (a <br> and the
    end of a <p> a line break), entities decoded, a non-breaking space a
    space, as the student typed it."""
    with open(path, 'rb') as file:
        markup = file.read(MOST_TEXT_BYTES + 1)
    if len(markup) > MOST_TEXT_BYTES:
        raise Refused(say('unpackLarger', mib=MOST_TEXT_BYTES // (1024 * 1024)))
    markup = markup.decode('utf-8', 'replace')
    parser = _Text()
    parser.feed(markup)
    parser.close()
    text = ''.join(parser.parts).replace('\xa0', ' ').replace('\r\n', '\n')
    return text.strip('\n') + '\n'


def source_name(text):
    """The name an online text's program is compiled under: C++ where it
    uses C++'s library, C otherwise."""
    return 'onlinetext.cpp' if CPLUSPLUS.search(text) else 'onlinetext.c'
