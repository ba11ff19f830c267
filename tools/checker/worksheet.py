"""Moodle's grading worksheet ("Download grading worksheet"), filled in
for "Upload grading worksheet": each graded participant's grade, and the
feedback comments where the worksheet has that column.

What Moodle writes and its importer reads:
- the columns, in this order: Identifier ("Participant 123456"), Full
  name, the identity fields, Status, Grade, Maximum Grade, Grade can be
  changed, Last modified (submission), one per submission plugin, Last
  modified (grade), one per feedback plugin's text;
- each header in the site's language, each number with the site's decimal
  separator;
- the importer finds the identifier, the grade and the last modification
  of the grade by their exact headers (and refuses a file without one),
  takes the participant's number as what follows the identifier's prefix,
  and reads the grade as a number with that separator.

The file is edited on its bytes, cell by cell: every byte outside the
cells filled in (encoding, byte order mark, line ends, the quoting of each
cell, every row not graded) stays as it was."""

import os
import re
import tempfile
from dataclasses import dataclass
from decimal import ROUND_HALF_UP, Decimal, InvalidOperation

from .words import say

# Moodle's strings for the columns, by language: the identifier, its
# prefix, the grade, the maximum grade, the last modification of the
# grade, the feedback comments; and the language's decimal separator.
LANGUAGES = {
    'English': {'identifier': 'Identifier', 'prefix': 'Participant ', 'grade': 'Grade', 'maximum': 'Maximum Grade',
                'modified': 'Last modified (grade)', 'feedback': 'Feedback comments', 'separator': '.'},
    'Portuguese (Brazil)': {'identifier': 'Identificador', 'prefix': 'Participante ', 'grade': 'Nota',
                            'maximum': 'Nota máxima', 'modified': 'Última modificação (nota)',
                            'feedback': 'Comentários de feedback', 'separator': ','},
}
BOM = b'\xef\xbb\xbf'
DELIMITERS = (b',', b';', b'\t')
NUMBER = re.compile(r'^\d+(?:[.,]\d+)?$')
IDENTIFIER = re.compile(r'^(\D*?)\s*(\d+)$')
DEFAULT_DECIMALS = 2
MOST_BYTES = 64 * 1024 * 1024  # a class of thousands, with its online texts


class WorksheetError(Exception):
    """A worksheet that cannot be filled: one line."""


@dataclass
class Cell:
    start: int  # its bytes in the file, its quotes included
    end: int
    quoted: bool


@dataclass
class Columns:
    identifier: int
    grade: int
    maximum: int
    feedback: int | None
    prefix: str | None  # the identifier's; None where it is found from the rows
    separator: str | None  # the language's; None where only the numbers tell
    language: str | None


def split_records(data, delimiter):
    """Each record of a CSV file as its cells' spans (RFC 4180; a quote
    inside an unquoted cell is a character of it, as Moodle's reader takes
    it)."""
    quoted = re.compile(rb'"(?:[^"]|"")*"')
    plain = re.compile(rb'[^' + re.escape(delimiter) + rb'\r\n]*')
    records, index, cells = [], 0, []
    while index < len(data):
        if data[index:index + 1] == b'"':
            found = quoted.match(data, index)
            if found is None:
                raise WorksheetError(say('worksheetQuoteNotClosed', line=data.count(b'\n', 0, index) + 1))
            end = plain.match(data, found.end()).end()  # whatever follows a closing quote stays in its cell
            cells.append(Cell(index, end, True))
        else:
            end = plain.match(data, index).end()
            cells.append(Cell(index, end, False))
        index = end
        if data[index:index + 1] == delimiter:
            index += 1
            if index == len(data):
                cells.append(Cell(index, index, False))
            continue
        records.append(cells)
        cells = []
        index += 2 if data[index:index + 2] == b'\r\n' else 1
    return records


class Worksheet:
    """A worksheet as read: its bytes, its records, and where its columns are."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, 'rb') as file:
                data = file.read(MOST_BYTES + 1)
        except OSError as error:
            raise WorksheetError(say('checkPathCannotBeRead', path=path, reason=error.strerror or error)) from None
        if len(data) > MOST_BYTES:
            raise WorksheetError(say('worksheetTooLarge', path=path, mib=MOST_BYTES >> 20))
        if data.startswith((b'\xff\xfe', b'\xfe\xff')) or b'\x00' in data[:4096]:
            raise WorksheetError(say('worksheetUtf16', path=path))
        self.data = data
        self.bom = BOM if data.startswith(BOM) else b''
        self.encoding = _encoding(data[len(self.bom):])
        self.delimiter, self.records = self._records()
        self.columns = self._columns()

    def _records(self):
        """The delimiter, and the records split by it: the one that shows a
        known identifier's header, else the one the first line holds most."""
        first_line = self.data.split(b'\n', 1)[0]
        chosen = None
        for delimiter in DELIMITERS:
            records = split_records(self.data, delimiter)
            headers = [self.text(cell) for cell in records[0]] if records else []
            if any(language['identifier'] in headers for language in LANGUAGES.values()):
                return delimiter, records
            if chosen is None or first_line.count(delimiter) > first_line.count(chosen[0]):
                chosen = (delimiter, records)
        return chosen

    def text(self, cell):
        raw = self.data[cell.start:cell.end]
        if cell.start == 0 and self.bom:
            raw = raw[len(self.bom):]
        if cell.quoted:
            raw = raw[1:raw.rindex(b'"')].replace(b'""', b'"')
        return raw.decode(self.encoding)

    def _columns(self):
        if not self.records:
            raise WorksheetError(say('worksheetEmpty', path=self.path))
        headers = [self.text(cell) for cell in self.records[0]]
        for language, strings in LANGUAGES.items():
            if strings['identifier'] not in headers:
                continue
            missing = [strings[key] for key in ('grade', 'maximum', 'modified') if strings[key] not in headers]
            if missing:
                raise WorksheetError(say('worksheetMissingColumns', path=self.path,
                                         columns=['"%s"' % header for header in missing]))
            feedback = headers.index(strings['feedback']) if strings['feedback'] in headers else None
            return Columns(headers.index(strings['identifier']), headers.index(strings['grade']),
                           headers.index(strings['maximum']), feedback, strings['prefix'], strings['separator'],
                           language)
        return self._columns_by_order()

    def _columns_by_order(self):
        """Where the headers are in a language not known here: the
        identifier is the first column, "<word> <number>" in every row; the
        maximum grade the first column after it with one number in every
        row; the grade the column right before it."""
        rows = self.records[1:]
        if not rows or not all(self._matches(row, 0, IDENTIFIER) for row in rows):
            headers = say('checkOr').join('"%s"' % strings['identifier'] for strings in LANGUAGES.values())
            raise WorksheetError(say('worksheetNoIdentifier', path=self.path, headers=headers))
        width = min(len(row) for row in rows)
        for column in range(2, width):
            values = {self.text(row[column]).strip() for row in rows}
            if len(values) == 1 and NUMBER.match(next(iter(values))) and all(
                    not self.text(row[column - 1]).strip() or self._matches(row, column - 1, NUMBER) for row in rows):
                return Columns(0, column - 1, column, None, None, None, None)
        raise WorksheetError(say('worksheetNoMaximum', path=self.path))

    def _matches(self, row, column, pattern):
        return column < len(row) and pattern.match(self.text(row[column]).strip()) is not None

    def participant(self, record):
        """The participant's number a record's identifier holds, or None."""
        if len(record) <= self.columns.identifier:
            return None
        identifier = self.text(record[self.columns.identifier])
        prefix = self.columns.prefix
        if prefix is not None:
            rest = identifier[len(prefix.rstrip()):] if identifier.startswith(prefix.rstrip()) else ''
            return rest.strip() if rest.strip().isdigit() and rest.strip().isascii() else None
        found = IDENTIFIER.match(identifier.strip())
        return found.group(2) if found else None

    def filled(self, grades, replaceable):
        """The worksheet's bytes with the grades in: grades maps a
        participant's number to (passed, total, feedback text). A feedback
        comment already there is replaced only where replaceable(its text)
        (an earlier check's): the instructor's own words stay. Returns the
        bytes, the numbers of the participants filled in, and of those whose
        comment was kept."""
        columns = self.columns
        edits, done, kept = [], [], []
        for record in self.records[1:]:
            number = self.participant(record)
            if number not in grades or len(record) <= max(columns.grade, columns.maximum):
                continue
            passed, total, feedback = grades[number]
            edits.append((record[columns.grade], self._grade(record, passed, total)))
            if columns.feedback is not None and columns.feedback < len(record):
                comment = self.text(record[columns.feedback]).strip()
                if comment and not replaceable(comment):
                    kept.append(number)
                else:
                    edits.append((record[columns.feedback], feedback))
            done.append(number)
        pieces, index = [], 0
        for cell, value in sorted(edits, key=lambda edit: edit[0].start):
            pieces += [self.data[index:cell.start], self._cell(cell, value)]
            index = cell.end
        return b''.join(pieces) + self.data[index:], done, kept

    def _grade(self, record, passed, total):
        """passed of total cases as a grade of the record's maximum, rounded
        half up to the decimals the maximum is written with, in its
        separator (or the language's, where it shows none)."""
        written = self.text(record[self.columns.maximum]).strip().replace(' ', '').replace('\xa0', '')
        separator = ',' if ',' in written else '.' if '.' in written else self.columns.separator or '.'
        decimals = len(written.rpartition(separator)[2]) if separator in written else DEFAULT_DECIMALS
        try:
            maximum = Decimal(written.replace(',', '.'))
        except InvalidOperation:
            raise WorksheetError(say('worksheetMaximumNotNumber', path=self.path, written=written)) from None
        exact = maximum * passed / total if total else Decimal(0)
        grade = exact.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
        return '{:f}'.format(grade).replace('.', separator)

    def _cell(self, cell, value):
        raw = value.encode(self.encoding, 'replace')
        if cell.start == 0 and self.bom:
            raise WorksheetError(say('worksheetFirstColumnNoGrade'))
        if cell.quoted or any(byte in raw for byte in (self.delimiter, b'"', b'\r', b'\n')):
            return b'"' + raw.replace(b'"', b'""') + b'"'
        return raw

    def write(self, path, data):
        """data to path, whole or not at all."""
        folder = os.path.dirname(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(dir=folder, prefix='.worksheet-')
        try:
            with os.fdopen(handle, 'wb') as file:
                file.write(data)
            os.replace(temporary, path)
        except BaseException:
            if os.path.exists(temporary):
                os.unlink(temporary)
            raise


def _encoding(data):
    """UTF-8 as Moodle writes it; else the Windows code page a spreadsheet
    saves in, which Latin-1 stands in for where a byte has no letter there."""
    for encoding in ('utf-8', 'cp1252'):
        try:
            data.decode(encoding)
            return encoding
        except UnicodeDecodeError:
            pass
    return 'latin-1'
