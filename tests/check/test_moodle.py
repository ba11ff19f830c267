#!/usr/bin/env python3
"""./check from Moodle's download back to Moodle: the grading worksheet
filled in, read back here as Moodle's importer reads it (columns by their
exact headers, "Participant N" the participant of the folder numbered N,
the grade with the site's decimal separator), every other byte as it was;
the zip of feedback files; and each form a download gives a program in."""

import csv
import html
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from decimal import ROUND_HALF_UP, Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'check')
SOLUTION = os.path.join(HERE, 'solutions', 'timesplit.c')
READS_FIRST = os.path.join(HERE, 'mistakes', 'timesplit_reads_before_its_prompt.c')
WORKSHEETS = os.path.join(HERE, 'moodle')
# What these tests read is English, whatever the machine's locale (./check
# speaks it under a C locale).
os.environ['LC_ALL'] = 'C.UTF-8'
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from checker import exercises, unpack  # noqa: E402

# timesplit's exercise cases, as its cases file has them.
CASES = len(exercises.exercise_cases('timesplit'))


def check(*arguments):
    return subprocess.run([CHECK, 'timesplit', *arguments], capture_output=True, text=True, timeout=600)


def read(path):
    with open(path, 'rb') as file:
        return file.read()


def as_online_text(source):
    """A source pasted into Moodle's editor, as the download's onlinetext.html holds it."""
    with open(source) as file:
        lines = file.read().split('\n')
    body = ''.join('<p>%s</p>\n' % html.escape(line).replace('  ', '&nbsp; ') for line in lines)
    return ('<!DOCTYPE html><html><head><meta charset="UTF-8"><title>onlinetext</title></head><body>%s</body></html>'
            % body).encode()


def zipped(files):
    """A ZIP of {name: bytes}, and links as {name: target}."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for name, content in files.items():
            if isinstance(content, tuple):  # ('link', target)
                entry = zipfile.ZipInfo(name)
                entry.external_attr = 0o120777 << 16
                archive.writestr(entry, content[1])
            else:
                archive.writestr(name, content)
    return buffer.getvalue()


def make_download(top, students):
    """A download in folders: {'Name_N_assignsubmission_plugin_': {file: bytes} or a link's target}."""
    download = os.path.join(top, 'download')
    os.mkdir(download)
    for entry, files in students.items():
        path = os.path.join(download, entry)
        if isinstance(files, str):
            os.symlink(files, path)
            continue
        os.mkdir(path)
        for name, content in files.items():
            with open(os.path.join(path, name), 'wb') as file:
                file.write(content)
    return download


CLASS = {
    # A file and an online text: one row, from the file.
    'Ana Lima_101_assignsubmission_file_': {'tempo.c': read(SOLUTION)},
    'Ana Lima_101_assignsubmission_onlinetext_': {'onlinetext.html': b'<p>segue o arquivo</p>'},
    'Bia Reis_102_assignsubmission_onlinetext_': {'onlinetext.html': as_online_text(SOLUTION)},
    'Caio Prado_103_assignsubmission_file_': {'trab.zip': zipped({'trab/main.c': read(READS_FIRST)})},
    'Eva Nunes_105_assignsubmission_file_': {'prog.exe': b'MZ\x90\x00' + bytes(60)},
    'Fábio Dias_106_assignsubmission_file_': {'a.c': read(SOLUTION), 'b.c': read(SOLUTION)},
    'Gil Mota_107_assignsubmission_file_': {'g.c': read(SOLUTION)},  # not in the worksheet
}
# The importer's strings, by worksheet: the identifier, its prefix, the grade, the last modification of the
# grade, the feedback; the decimal separator.
IMPORTER = {
    'worksheet_en.csv': ('Identifier', 'Participant ', 'Grade', 'Last modified (grade)', 'Feedback comments', '.'),
    'worksheet_pt_br.csv': ('Identificador', 'Participante ', 'Nota', 'Última modificação (nota)',
                            'Comentários de feedback', ','),
}


def all_but_one(maximum, separator):
    """The grade of a submission that fails one case, as the worksheet
    writes it: two decimals, rounded half up."""
    exact = Decimal(maximum) * (CASES - 1) / CASES
    return str(exact.quantize(Decimal('0.01'), rounding=ROUND_HALF_UP)).replace('.', separator)


# What each participant's grade is, of a maximum of 100 (English) or 10 (Portuguese), as written.
GRADES = {
    'worksheet_en.csv': {'101': '100.00', '102': '100.00', '103': all_but_one(100, '.'), '104': '', '105': '0.00',
                         '106': '0.00'},
    'worksheet_pt_br.csv': {'101': '10,00', '102': '10,00', '103': all_but_one(10, ','), '104': '', '105': '0,00',
                            '106': '0,00'},
}


def moodle_import(data, strings):
    """What Moodle's importer takes from a worksheet: {participant: (grade, feedback)}, and the rows."""
    identifier, prefix, grade, modified, comments, separator = strings
    rows = list(csv.reader(io.StringIO(data.decode('utf-8-sig'), newline='')))
    header = rows[0]
    for needed in (identifier, grade, modified):
        assert needed in header, needed
    taken = {}
    for row in rows[1:]:
        assert row[header.index(identifier)].startswith(prefix)
        number = row[header.index(identifier)][len(prefix):]
        cell = row[header.index(grade)]
        taken[number] = (float(cell.replace(separator, '.')) if cell else None, row[header.index(comments)])
    return taken, rows


class MoodleWorksheetReadsBackAsMoodleImportsIt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='test-moodle-')
        cls.download = make_download(cls.top, CLASS)
        cls.runs = {}
        for name in IMPORTER:
            out = os.path.join(cls.top, 'filled_' + name)
            feedback = os.path.join(cls.top, 'feedback_%s.zip' % name)
            reports = os.path.join(cls.top, 'reports_' + name)
            result = check(cls.download, '--worksheet', os.path.join(WORKSHEETS, name), '--worksheet-out', out,
                           '--feedback-zip', feedback, '--reports', reports)
            cls.runs[name] = (result, out, feedback, reports)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def test_the_importer_finds_each_participants_grade_and_every_other_byte_is_as_downloaded(self):
        for name, strings in IMPORTER.items():
            with self.subTest(worksheet=name):
                result, out, _, _ = self.runs[name]
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn('1 participant graded is not in', result.stderr)  # 107
                self.assertIn("the feedback comments of 1 participant are the instructor's own, and kept: 106",
                              result.stderr)
                before, after = read(os.path.join(WORKSHEETS, name)), read(out)
                taken, rows = moodle_import(after, strings)
                _, rows_before = moodle_import(before, strings)
                expected = GRADES[name]
                self.assertEqual({number: grade for number, (grade, _) in taken.items()},
                                 {number: float(grade.replace(',', '.')) if grade else None
                                  for number, grade in expected.items()})
                # Written as the worksheet writes numbers: its separator, its decimals.
                grade_column = rows[0].index(strings[2])
                self.assertEqual({row[0][len(strings[1]):]: row[grade_column] for row in rows[1:]}, expected)
                feedback = {number: comment for number, (_, comment) in taken.items()}
                self.assertEqual(feedback['101'], '%d of %d cases passed.' % (CASES, CASES))
                # An earlier check's summary is replaced; the instructor's own words are kept.
                self.assertEqual(feedback['103'], '%d of %d cases passed. First failing case: sample: it waited for '
                                                  'input before it had written "Informe os segundos: ".'
                                 % (CASES - 1, CASES))
                self.assertRegex(feedback['105'], r'^No program was graded: Eva Nunes_105_assignsubmission_file_ '
                                                  r'holds no C or C\+\+ source \(it holds prog.exe\): prog.exe is a '
                                                  r'Windows program')
                self.assertEqual(feedback['106'], '<p>Entregue só um programa.</p>')
                self.assertEqual(feedback['104'], '')
                changed = {(row, grade_column) for row in range(1, 7) if expected[rows[row][0][len(strings[1]):]]}
                changed |= {(row, rows[0].index(strings[4])) for row in (1, 2, 3, 5)}
                for row, (cells, cells_before) in enumerate(zip(rows, rows_before)):
                    self.assertEqual(len(cells), len(cells_before))
                    for column, (cell, cell_before) in enumerate(zip(cells, cells_before)):
                        if (row, column) not in changed:
                            self.assertEqual(cell, cell_before, (row, column))
                # The bytes around the cells: mark, line ends, the rows not graded, the header.
                self.assertEqual(after.startswith(b'\xef\xbb\xbf'), before.startswith(b'\xef\xbb\xbf'))
                self.assertEqual(after.count(b'\r\n'), before.count(b'\r\n'))
                self.assertEqual(after.count(b'\n'), before.count(b'\n'))
                for line in before.split(b'\n'):
                    if b'Davi Rocha' in line or line.startswith((b'Ident', b'\xef\xbb\xbfIdent')):
                        self.assertIn(line, after.split(b'\n'))

    def test_the_feedback_zip_holds_a_folder_per_participant_named_as_in_the_download(self):
        for name in IMPORTER:
            with self.subTest(worksheet=name):
                _, _, feedback, reports = self.runs[name]
                with zipfile.ZipFile(feedback) as archive:
                    entries = sorted(archive.namelist())
                    texts = {entry: archive.read(entry).decode() for entry in entries}
                participants = sorted(entry for entry in CLASS if '_101_assignsubmission_onlinetext_' not in entry)
                self.assertEqual(entries, [entry + '/report.txt' for entry in participants])
                self.assertIn('check: timesplit, Caio Prado_103_assignsubmission_file_/trab.zip/trab/main.c: '
                              'compiled as C with', texts['Caio Prado_103_assignsubmission_file_/report.txt'])
                self.assertIn('check: timesplit, Bia Reis_102_assignsubmission_onlinetext_/onlinetext.html: '
                              'compiled as C with', texts['Bia Reis_102_assignsubmission_onlinetext_/report.txt'])
                self.assertTrue(texts['Ana Lima_101_assignsubmission_file_/report.txt'].endswith(
                    '%d passed, 0 failed\n' % CASES))
                handed = list(texts.values())
                for report in os.listdir(reports):
                    with open(os.path.join(reports, report), encoding='utf-8') as file:
                        handed.append(file.read())
                for text in handed:
                    for path in (self.top, tempfile.gettempdir() + '/', os.path.expanduser('~') + '/', ROOT):
                        self.assertNotIn(path, text)


class MoodleWorksheetRefusalsAreOneLine(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix='test-moodle-')
        self.addCleanup(shutil.rmtree, self.top)
        self.download = make_download(self.top, {'Ana_101_assignsubmission_file_': {'tempo.c': read(SOLUTION)}})

    def worksheet(self, header, rows=('"Participant 101",Ana,"Submitted for grading",,100.00,Yes,-,-,',)):
        handle, path = tempfile.mkstemp(dir=self.top, suffix='.csv')
        os.close(handle)
        with open(path, 'w', encoding='utf-8') as file:
            file.write('\n'.join((header,) + tuple(rows)) + '\n')
        return path

    def test_a_worksheet_that_cannot_be_filled_is_one_line_and_status_2(self):
        out = os.path.join(self.top, 'out.csv')
        good = 'Identifier,"Full name",Status,Grade,"Maximum Grade","Grade can be changed",' \
               '"Last modified (submission)","Last modified (grade)","Feedback comments"'
        cases = [
            (['--worksheet', self.worksheet(good)], '--worksheet and --worksheet-out go together'),
            (['--worksheet', self.worksheet(good.replace('"Last modified (grade)"', 'Modified')), '--worksheet-out',
              out], 'has no column "Last modified (grade)", which the upload of a worksheet needs'),
            (['--worksheet', self.worksheet('a,b,c', ['x,y,z']), '--worksheet-out', out], 'has no identifier column'),
            (['--worksheet', self.worksheet(good), '--worksheet-out', os.path.join(self.top, 'no', 'out.csv')],
             'cannot be written: its folder does not exist'),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                result = check(self.download, *arguments)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertEqual(result.stdout, '')
                self.assertEqual(len(result.stderr.split('\n')), 2, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(out))
        result = check(SOLUTION, '--feedback-zip', os.path.join(self.top, 'f.zip'))
        self.assertEqual(result.returncode, 2)
        self.assertIn('no submission is from a Moodle download', result.stderr)

    def test_headers_of_another_language_are_found_by_moodles_order(self):
        # The identifier's pattern, then the first column of one number in every row after the grade's.
        path = self.worksheet('Identifiant,"Nom complet",Statut,Note,"Note maximale","Note modifiable",'
                              '"Dernière modification (travail remis)","Dernière modification (note)"',
                              ['"Participant 101",Ana,"Remis pour évaluation",,"20,00",Oui,-,-'])
        out = os.path.join(self.top, 'out.csv')
        result = check(self.download, '--worksheet', path, '--worksheet-out', out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(read(out), read(path).replace(b'",,"20,00"', b'","20,00","20,00"'))


class MoodleDownloadFormsAreGradedOrTold(unittest.TestCase):
    def test_each_form_of_a_download_is_graded_or_told(self):
        top = tempfile.mkdtemp(prefix='test-moodle-')
        self.addCleanup(shutil.rmtree, top)
        outside = os.path.join(top, 'outside.c')
        shutil.copyfile(SOLUTION, outside)
        no_main = b'int soma(int a, int b) { return a + b; }\n'
        forms = [
            # (entry, files, what its row says: passed or the reason)
            ('A_1_assignsubmission_onlinetext_', {'onlinetext.html': as_online_text(SOLUTION)}, str(CASES)),
            ('B_2_assignsubmission_onlinetext_', {'onlinetext.html': b'<p>Professor, esqueci o arquivo.</p>'},
             'no source: onlinetext.html is an online text that holds no C or C++ '
             'program (no main)'),
            ('C_3_assignsubmission_file_', {'t.zip': zipped({'p/main.c': read(SOLUTION), 'p/leia.txt': b'oi'})},
             str(CASES)),
            ('D_4_assignsubmission_file_', {'t.zip': zipped({'../../fora.c': read(SOLUTION)})},
             'no source: t.zip is a ZIP archive that is not unpacked: it holds a path '
             'that leaves its folder (../../fora.c)'),
            ('E_5_assignsubmission_file_', {'t.zip': zipped({'main.c': ('link', outside)})},
             'no source: t.zip is a ZIP archive that is not '
             'unpacked: it holds a link (main.c)'),
            ('F_6_assignsubmission_file_', {'t.zip': zipped({'/abs/main.c': read(SOLUTION)})},
             'no source: t.zip is a ZIP archive that is not unpacked: it holds a path '
             'that leaves its folder (/abs/main.c)'),
            ('G_7_assignsubmission_file_', {'t.zip': b'PK\x03\x04 not really'},
             'no source: t.zip is a ZIP archive that is not unpacked: it cannot be '
             'unpacked (File is not a zip file)'),
            ('H_8_assignsubmission_file_', {'main.c': read(READS_FIRST), 'soma.c': no_main}, str(CASES - 1)),
            ('I_9_assignsubmission_file_', {'a.c': no_main, 'b.c': no_main},
             'no source: holds 2 C or C++ sources (a.c, b.c) and none defines main'),
            ('J_10_assignsubmission_file_', {'prog.exe': b'MZ\x90\x00' + bytes(60)},
             'no source: holds no C or C++ source (it holds prog.exe): prog.exe is a Windows program (.exe), which '
             'does not run here: hand in its source (the .c or .cpp file) instead'),
            ('K_11_assignsubmission_file_', outside,
             "no source: is a link, not a file of the student's: it is not followed"),
        ]
        download = make_download(top, {entry: files for entry, files, _ in forms})
        result = check(download)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        rows = result.stdout.rstrip('\n').split('\n')[1:-1]
        self.assertEqual(len(rows), len(forms))
        for row, (entry, _, said) in zip(rows, forms):
            with self.subTest(entry=entry):
                self.assertEqual(row.split()[0], entry)
                rest = row[len(entry):].split(None, 2)
                self.assertEqual(rest[0] if said.isdigit() else rest[2], said)

    def test_a_download_without_folders_gives_one_row_per_participant(self):
        top = tempfile.mkdtemp(prefix='test-moodle-')
        self.addCleanup(shutil.rmtree, top)
        files = {
            'Ana_1_assignsubmission_file_tempo.c': read(SOLUTION),
            'Ana_1_assignsubmission_onlinetext_onlinetext.html': b'<p>segue o arquivo</p>',
            'Bia_2_assignsubmission_onlinetext_onlinetext.html': as_online_text(SOLUTION),
            'Caio_3_assignsubmission_file_main.c': read(READS_FIRST),
            'Caio_3_assignsubmission_file_leia.txt': b'oi\n',
        }
        for name, content in files.items():
            with open(os.path.join(top, name), 'wb') as file:
                file.write(content)
        for arguments in ([top], [os.path.join(top, name) for name in sorted(files)]):
            with self.subTest(given='the folder' if len(arguments) == 1 else 'each file'):
                result = check(*arguments)
                rows = [row.split() for row in result.stdout.rstrip('\n').split('\n')[1:-1]]
                self.assertEqual(rows, [['Ana_1_assignsubmission_file_tempo.c', str(CASES), '0'],
                                        ['Bia_2_assignsubmission_onlinetext_onlinetext.html', str(CASES), '0'],
                                        ['Caio_3_assignsubmission_file_main.c', str(CASES - 1), '1']])

    def test_a_zip_is_unpacked_within_bounds(self):
        top = tempfile.mkdtemp(prefix='test-moodle-')
        self.addCleanup(shutil.rmtree, top)
        archive = os.path.join(top, 'bomb.zip')
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as opened:
            opened.writestr('zeros.c', bytes(unpack.MOST_BYTES + 1))
        with self.assertRaisesRegex(unpack.Refused, 'holds more than 64 MiB'):
            unpack.unzip(archive, os.path.join(top, 'into'))
        self.assertLessEqual(os.path.getsize(os.path.join(top, 'into', 'zeros.c')), unpack.MOST_BYTES)
        with zipfile.ZipFile(archive, 'w') as opened:
            for number in range(unpack.MOST_FILES + 1):
                opened.writestr('%d.c' % number, b'')
        with self.assertRaisesRegex(unpack.Refused, 'holds more than 500 files'):
            unpack.unzip(archive, os.path.join(top, 'many'))

    def test_an_online_text_is_the_program_the_student_typed(self):
        top = tempfile.mkdtemp(prefix='test-moodle-')
        self.addCleanup(shutil.rmtree, top)
        page = os.path.join(top, 'onlinetext.html')
        with open(page, 'wb') as file:
            file.write(b'<html><head><title>t</title><style>p{}</style></head><body>'
                       b'<p>#include &lt;stdio.h&gt;</p>\n<p><br></p><p>int main() {<br>&nbsp; '
                       b'printf(&quot;a &amp; b\\n&quot;);<br />}</p></body></html>')
        self.assertEqual(unpack.online_text(page), '#include <stdio.h>\n\nint main() {\n  printf("a & b\\n");\n}\n')


if __name__ == '__main__':
    unittest.main()
