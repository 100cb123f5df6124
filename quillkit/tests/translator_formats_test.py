#!/usr/bin/env python3
"""quillkit's formats for the translators' other tools, end to end: sheet and
unsheet judged by openpyxl, tmx and xliff judged by xmllint and
translate-toolkit, on small tables built here.

Usage: translator_formats_test.py QUILLKIT
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile
from unittest import mock

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_stf, run_in_little_memory, stf, under_sanitizers  # noqa: E402
import judges  # noqa: E402

QUILLKIT = None

# What a spreadsheet would retype, line breaks, placeholders, Japanese.
SOURCE = [(1, b"ok", "OK"), (2, b"ver", "Version 1.10"), (3, b"msg", "Hello\r\n%s!"),
          (4, b"num", "0012"), (5, b"half", "1/2"), (6, b"sum", "=1+1"), (7, b"big", "12345678901234567890"),
          (8, b"pct", "50%"), (9, b"btn\\1", "{0} of {name}")]
TRANSLATION = [(1, b"ok", "了解 "), (2, b"ver", "バージョン 1.10"), (3, b"msg", "こんにちは\r\n%s!"),
               (5, b"half", "2分の1"), (9, b"btn\\1", "{name}の{0}")]


class TranslatorFormatsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillkit-formats")
        self.write("en.stf", stf(SOURCE))
        self.write("ja.stf", stf(TRANSLATION))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_kit(self, *args, status=0):
        done = subprocess.run([QUILLKIT, *args], capture_output=True, cwd=self.dir)
        err = done.stderr.decode(errors="replace")  # a message may quote the bytes at fault
        self.assertEqual(status, done.returncode, err)
        return done.stdout.decode(), err

    # --- sheet and unsheet ---

    def sheet(self):
        self.run_kit("sheet", "en.stf", "ja.stf", "-o", "s.xlsx")
        return openpyxl.load_workbook(self.path("s.xlsx"))

    def test_every_cell_of_the_sheet_is_the_text_as_a_string_cell(self):
        sheet = self.sheet().worksheets[0]
        self.assertEqual("A2", sheet.freeze_panes)
        rows = list(sheet.iter_rows(values_only=False))
        self.assertEqual(["番号", "名前", "原文", "訳", "状態", "問題", "メモ", "書いた訳"], [c.value for c in rows[0]])
        self.assertTrue(sheet.column_dimensions["H"].hidden)
        translated = {i: t for i, _, t in TRANSLATION}
        for (index, name, text), row in zip(SOURCE, rows[1:]):
            cells = {c.column: c for c in row}
            # openpyxl shows a CR in the workbook's own _x000D_ form (see workbook_judge.py).
            expected = [str(index), name.decode().replace("\\", "\\\\"), text.replace("\r", "_x000D_"),
                        translated.get(index, "").replace("\r", "_x000D_") or None]
            self.assertEqual(expected, [cells[c].value for c in (1, 2, 3, 4)], index)
            for c in (1, 2, 3, 4, 5):
                if cells[c].value is not None:
                    self.assertEqual("s", cells[c].data_type, (index, c))
                self.assertEqual("@", cells[c].number_format, (index, c))
                self.assertTrue(cells[c].alignment.wrap_text, (index, c))
            self.assertEqual("翻訳済み" if index in translated else "未翻訳", cells[5].value)
        problems = {int(r[0].value): r[5].value for r in rows[1:]}
        self.assertTrue(problems[1].startswith("trailing-space: "), problems[1])
        self.assertEqual({1}, {i for i, p in problems.items() if p is not None})

    def test_a_translated_sheet_comes_back_as_the_table(self):
        book = self.sheet()
        sheet = book.worksheets[0]
        by_index = {int(r[0].value): r for r in sheet.iter_rows(min_row=2)}
        by_index[4][3].value = "0012"          # typed as text in a text cell
        by_index[6][3].value = "=1+1 です"
        by_index[6][3].data_type = "s"         # typed into a text cell: no formula
        by_index[6][4].value = "未翻訳"        # the status column left as it was
        by_index[2][3].value = "バージョン 1.1"
        by_index[2][4].value = "要確認"        # marked for review: not shipped
        book.save(self.path("s.xlsx"))
        for extra, expected_ver in (([], ""), (["--use-fuzzy"], "バージョン 1.1"), (["--fill"], "Version 1.10")):
            self.run_kit("unsheet", "s.xlsx", "-o", "back.stf", "--source", "en.stf", *extra)
            back = {i: (n, t) for i, n, t in read_stf(self.read("back.stf"))}
            self.assertEqual([i for i, _, _ in SOURCE], sorted(back), extra)
            self.assertEqual((b"num", "0012"), back[4])
            self.assertEqual("=1+1 です", back[6][1])
            self.assertEqual("こんにちは\r\n%s!", back[3][1], "a CR LF comes back whole")
            self.assertEqual((b"btn\\1", "{name}の{0}"), back[9])
            self.assertEqual(expected_ver, back[2][1], extra)
            self.assertEqual("2分の1", back[5][1])
            self.assertEqual("50%" if extra == ["--fill"] else "", back[8][1])
            # A translation still to be reviewed that is used is marked so beside the table.
            review = self.read("back.stf.review").decode() if os.path.exists(self.path("back.stf.review")) else ""
            self.assertEqual(extra == ["--use-fuzzy"], "needs-review\t2\tver\tVersion 1.10\n" in review, review)
            self.assertEqual(1 if extra == ["--use-fuzzy"] else 0, review.count("needs-review\t"), review)

    def test_what_a_spreadsheet_retyped_or_another_version_is_refused_with_its_row(self):
        cases = [
            ("a number typed into the translation", lambda rows: setattr(rows[4][3], "value", 12), "5 行目", []),
            ("a date", lambda rows: setattr(rows[5][3], "value", __import__("datetime").date(2024, 1, 2)), "6 行目", []),
            ("a formula", lambda rows: setattr(rows[6][3], "value", "=1+1"), "7 行目", []),
            ("a source that changed since", lambda rows: setattr(rows[2][2], "value", "Version 1.2"), "3 行目",
             ["--source", "en.stf"]),
            ("a name the source lacks", lambda rows: setattr(rows[1][1], "value", "gone"), "2 行目",
             ["--source", "en.stf"]),
            ("an unknown status", lambda rows: setattr(rows[9][4], "value", "done"), "10 行目", []),
        ]
        for what, change, row, extra in cases:
            book = self.sheet()
            rows = list(book.worksheets[0].iter_rows())
            change(rows)
            book.save(self.path("s.xlsx"))
            self.write("back.stf", b"old")
            _, err = self.run_kit("unsheet", "s.xlsx", "-o", "back.stf", *extra, status=2)
            self.assertIn("s.xlsx: " + row, err, what)
            self.assertEqual(b"old", self.read("back.stf"), what)

    def test_an_office_suite_keeps_every_text_as_text_but_a_cr(self):
        # A real spreadsheet program, without a window, reads our workbook and
        # saves it again as xlsx. (The workbook's time fixed, so that a run
        # on the same bytes is the program's answer kept: see judges.py.)
        os.makedirs(self.path("office/saved"))
        with mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": "1700000000"}):
            self.run_kit("sheet", "en.stf", "ja.stf", "-o", "office/s.xlsx")
        done = judges.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", "saved", "s.xlsx"],
                          self.path("office"), timeout=300, env=dict(os.environ, HOME=self.path("home")))
        self.assertEqual(0, done.returncode, done.stderr.decode(errors="replace"))
        rows = list(openpyxl.load_workbook(self.path("office/saved/s.xlsx")).worksheets[0].iter_rows(min_row=2))
        translated = {i: t for i, _, t in TRANSLATION}
        for (index, name, text), row in zip(SOURCE, rows):
            # It keeps LF of a CR LF and drops the CR.
            expected = [str(index), name.decode().replace("\\", "\\\\"), text.replace("\r\n", "\n"),
                        translated.get(index, "").replace("\r\n", "\n") or None]
            self.assertEqual(expected, [c.value for c in row[:4]], index)
            self.assertEqual(["s"] * 3, [c.data_type for c in row[:3]], index)
        self.assertEqual(len(SOURCE), len(rows))
        # What it changed is not taken for the text that was written.
        _, err = self.run_kit("unsheet", "office/saved/s.xlsx", "-o", "back.stf", "--source", "en.stf", status=2)
        self.assertIn("s.xlsx: 4 行目: 原文が", err)
        # The cause is named, and the row can be taken back with the source's breaks.
        self.assertIn("改行が CR LF から LF に変わっています", err)
        self.run_kit("unsheet", "office/saved/s.xlsx", "-o", "back.stf", "--source", "en.stf", "--breaks-as-source")
        self.assertEqual("こんにちは\r\n%s!", {i: t for i, _, t in read_stf(self.read("back.stf"))}[3])

    def test_breaks_a_spreadsheet_turned_to_lf_are_named_and_taken_back_in_the_sources_form(self):
        # As an office suite saves the workbook: row 4 (index 3) has LF where the source has CR LF.
        book = self.sheet()
        rows = list(book.worksheets[0].iter_rows())
        for cell in rows[3][2:4]:  # (a CR reads as "_x000D_" with some versions of the judge)
            cell.value = cell.value.replace("_x000D_", "").replace("\r", "")
        book.save(self.path("lf.xlsx"))
        _, err = self.run_kit("unsheet", "lf.xlsx", "-o", "back.stf", "--source", "en.stf", status=2)
        self.assertIn("lf.xlsx: 4 行目: 原文が en.stf のテキストと違います: 改行が CR LF から LF に変わっています", err)
        self.assertIn("--breaks-as-source", err)
        self.run_kit("unsheet", "lf.xlsx", "-o", "back.stf", "--source", "en.stf", "--breaks-as-source")
        back = {i: t for i, _, t in read_stf(self.read("back.stf"))}
        self.assertEqual("こんにちは\r\n%s!", back[3])
        self.assertEqual({i: t for i, _, t in TRANSLATION}, {i: t for i, t in back.items() if t})
        # Without the source the LF is taken, and check names it.
        self.run_kit("unsheet", "lf.xlsx", "-o", "back.stf")
        self.assertEqual("こんにちは\n%s!", {i: t for i, _, t in read_stf(self.read("back.stf"))}[3])
        done = subprocess.run([QUILLKIT, "check", "en.stf", "back.stf", "--kinds", "line-break-style"],
                              capture_output=True, cwd=self.dir)
        self.assertEqual(1, done.returncode)
        self.assertEqual("line-break-style\t3\tmsg\t原文の改行は CR LF、訳には LF があります\n", done.stdout.decode())
        _, err = self.run_kit("unsheet", "lf.xlsx", "-o", "back.stf", "--breaks-as-source", status=2)
        self.assertIn("--source", err)

    def test_a_source_cell_a_spreadsheet_retyped_as_text_is_named_so(self):
        # (source cell as saved, what the message says)
        cases = [("12", "表計算ソフトが書き換えたセルのようです (\"0012\" → \"12\")"),  # index 4 on row 5
                 ("13", "(別の版のシートですか)")]
        for saved, said in cases:
            book = self.sheet()
            list(book.worksheets[0].iter_rows())[4][2].value = saved
            book.save(self.path("r.xlsx"))
            _, err = self.run_kit("unsheet", "r.xlsx", "-o", "back.stf", "--source", "en.stf", status=2)
            self.assertIn("r.xlsx: 5 行目: 原文が en.stf のテキストと違います", err)
            self.assertIn(said, err)

    def test_a_file_that_is_no_sheet_of_ours_is_refused(self):
        self.run_kit("dump", "en.stf", "--format", "csv")
        self.write("t.xlsx", b"index,name,text\r\n")
        _, err = self.run_kit("unsheet", "t.xlsx", "-o", "back.stf", status=2)
        self.assertIn("ZIP", err)
        book = openpyxl.Workbook()
        book.active.append(["index", "name", "text"])
        book.save(self.path("t.xlsx"))
        _, err = self.run_kit("unsheet", "t.xlsx", "-o", "back.stf", status=2)
        self.assertIn("1 行目: 見出し", err)
        self.assertFalse(os.path.exists(self.path("back.stf")))

    def test_a_hostile_workbook_is_read_within_bounds_or_refused_with_its_file(self):
        self.write("small.stf", stf([(1, b"a", "x")]))
        self.write("small-ja.stf", stf([(1, b"a", "y")]))
        self.run_kit("sheet", "small.stf", "small-ja.stf", "-o", "small.xlsx")
        with zipfile.ZipFile(self.path("small.xlsx")) as small:
            parts = {name: small.read(name) for name in small.namelist()}
        sheet, shared = parts["xl/worksheets/sheet1.xml"], parts["xl/sharedStrings.xml"]
        self.assertEqual(1, sheet.count(b"</sheetData>"))

        def rewrite(name, sheet_data=b"", shared_strings=None, doubled=False):
            with zipfile.ZipFile(self.path(name), "w", zipfile.ZIP_DEFLATED) as out:
                for part, data in parts.items():
                    if part == "xl/worksheets/sheet1.xml":
                        data = data.replace(b"</sheetData>", sheet_data + b"</sheetData>")
                    if part == "xl/sharedStrings.xml" and shared_strings:
                        data = data.replace(b"</sst>", shared_strings + b"</sst>")
                    out.writestr(part, data)
                if doubled:
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore")  # the duplicate name is the point
                        out.writestr("xl/worksheets/sheet1.xml", sheet)

        strings = shared.count(b"<si>")
        # Read as the file holds them, in an address space of a hundred
        # megabytes: a cell far to the right in each of twenty thousand rows
        # (once gigabytes), and two million empty rows.
        rewrite("far.xlsx", b"".join(b'<row r="%d"><c r="ZZZ%d" t="s"><v>0</v></c></row>' % (r, r)
                                     for r in range(3, 20003)))
        rewrite("empty.xlsx", b"<row/>" * 2000000)
        for name in ("far.xlsx", "empty.xlsx"):
            with self.subTest(name):
                done = run_in_little_memory(QUILLKIT, ["unsheet", name, "-o", "out.stf"], self.dir)
                self.assertEqual(0 if name == "empty.xlsx" else 2, done.returncode, done.stderr.decode())
                if name == "far.xlsx":  # read whole, then its rows refused for what they hold
                    self.assertIn("far.xlsx: 3 行目:", done.stderr.decode())
        # Refused with the file and the cause, and nothing written.
        self.write("out.stf", b"keep me")
        rewrite("copies.xlsx", b'<row r="3">' + b'<c t="s"><v>%d</v></c>' % strings * 20000 + b"</row>",
                b"<si><t>" + b"w" * 30000 + b"</t></si>")
        rewrite("index.xlsx", b'<row r="7"><c r="D7" t="s"><v>9.5</v></c></row>')
        rewrite("doubled.xlsx", doubled=True)
        for name, message in (("copies.xlsx", "3 行目: セルのテキストが合わせて"),
                              ("index.xlsx", "7 行目: 共有文字列の番号 \"9.5\""),
                              ("doubled.xlsx", "ZIP に同じ名前の項目が 2 つあります: xl/worksheets/sheet1.xml")):
            with self.subTest(name):
                _, err = self.run_kit("unsheet", name, "-o", "out.stf", status=2)
                self.assertTrue(err.startswith("quillkit: " + name + ": "), err)
                self.assertIn(message, err)
                self.assertEqual(b"keep me", self.read("out.stf"))

    # --- xliff, unxliff and tmx ---

    # Texts a CAT tool must leave alone: breaks of every kind, placeholders,
    # markup characters, a control character (no XML can hold it as it is).
    TRICKY = [(1, b"lb", "one\r\ntwo\rthree\nfour"), (2, b"ph", "%1$s has %d of {0} & <{name}> 100%"),
              (3, b"ctl", "esc\x1b\x01end"), (4, b"new", "Brand new"), (5, b"chg", "Close the door"),
              (6, b"sp", "  spaced  "), (7, b"btn", "OK"), (8, b"btn", "OK")]
    TRICKY_JA = [(1, b"lb", "一\r\n二\r三\n四"), (2, b"ph", "%1$s は {0} の %d 個 & <{name}>"),
                 (3, b"ctl", "エスケープ\x1b\x01終"), (5, b"chg", "扉を開ける"), (6, b"sp", "  空白  "),
                 (7, b"btn", "了解"), (8, b"btn", "はい")]
    TRICKY_OLD = [(5, b"chg", "Open the door"), (7, b"btn", "OK"), (8, b"btn", "OK")]

    def xliff(self):
        self.write("s.stf", stf(self.TRICKY))
        self.write("t.stf", stf(self.TRICKY_JA))
        self.write("o.stf", stf(self.TRICKY_OLD))
        out, _ = self.run_kit("xliff", "s.stf", "t.stf", "--old", "o.stf")
        self.write("f.xlf", out.encode())
        return out

    def test_xliff_is_well_formed_and_translate_toolkit_reads_its_units_and_states(self):
        self.xliff()
        subprocess.run(["xmllint", "--noout", self.path("f.xlf")], check=True)
        subprocess.run(["xliff2po", "--progress=none", self.path("f.xlf"), self.path("f.po")], check=True,
                       capture_output=True)
        from translate.storage import po
        units = [u for u in po.pofile.parsefile(self.path("f.po")).units if not u.isheader()]
        self.assertEqual(len(self.TRICKY), len(units))
        by_ref = {u.getlocations()[0]: u for u in units}
        self.assertEqual("one\r\ntwo\rthree\nfour", by_ref["1"].source)
        self.assertEqual("一\r\n二\r三\n四", by_ref["1"].target)
        self.assertEqual("%1$s has %d of {0} & <{name}> 100%", by_ref["2"].source)
        fuzzy = {ref for ref, u in by_ref.items() if u.isfuzzy()}
        # 4 is new (its target pre-filled with the source), 5 changed since OLD.
        self.assertEqual({"4", "5"}, fuzzy)
        self.assertEqual("Brand new", by_ref["4"].target)
        self.assertEqual("扉を開ける", by_ref["5"].target)

    def test_unxliff_gives_back_every_text_and_honours_the_states(self):
        self.xliff()
        cases = [([], {4: "", 5: ""}), (["--fill"], {4: "Brand new", 5: "Close the door"}),
                 (["--use-fuzzy"], {4: "", 5: "扉を開ける"}), (["--fill", "--use-fuzzy"], {4: "Brand new", 5: "扉を開ける"})]
        for options, changing in cases:
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf", *options)
            back = read_stf(self.read("b.stf"))
            expected = {i: t for i, _, t in self.TRICKY_JA}
            expected.update(changing)
            self.assertEqual([(i, n, expected[i]) for i, n, _ in self.TRICKY], back, options)
            # A translation still to be reviewed that is used is marked so beside the table.
            review = self.read("b.stf.review").decode() if os.path.exists(self.path("b.stf.review")) else ""
            marked = [line for line in review.splitlines() if line.startswith("needs-review\t")]
            self.assertEqual(["needs-review\t5\tchg\tClose the door"] if "--use-fuzzy" in options else [], marked)

    def test_a_cat_tools_edit_comes_back_with_its_codes(self):
        text = self.xliff()
        # As a CAT tool saves it: the new unit translated around its kept codes.
        edited = text.replace('state="new">Brand new</target>', 'state="translated">真新しい</target>')
        edited = edited.replace('>一<ph id="1" ctype="lb" ts="crlf">', '>壱<ph id="1" ctype="lb" ts="crlf">')
        # One tool writes &#13; back as a bare CR, which XML reads as LF.
        for what, saved in (("as written", edited), ("with bare CRs", edited.replace("&#13;", "\r"))):
            self.write("f.xlf", saved.encode())
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf")
            back = {i: t for i, _, t in read_stf(self.read("b.stf"))}
            self.assertEqual("真新しい", back[4], what)
            self.assertEqual("壱\r\n二\r三\n四", back[1], what)
            self.assertEqual("エスケープ\x1b\x01終", back[3], what)

    def test_unxliff_refuses_what_it_cannot_read_whole_with_the_line(self):
        head = '<?xml version="1.0"?>\n<xliff version="1.2"><file><body>\n'
        unit = '<trans-unit id="{}" resname="a">\n<source>S</source><target>T</target></trans-unit>\n'
        tail = "</body></file></xliff>\n"
        cases = [
            ("malformed", head + '<trans-unit id="1" resname="a">\n<source>S</target>' + tail, ":4:"),
            ("no source", head + unit.format(1) + '<trans-unit id="2" resname="b">\n<target>T</target>\n</trans-unit>' + tail,
             ":5:"),
            ("a repeated id", head + unit.format(1) + unit.format(1), ":5:"),
            ("a document type", '<?xml version="1.0"?>\n<!DOCTYPE xliff [<!ENTITY e "x">]>\n<xliff/>', ":2:"),
            ("an id without an index", head + unit.format("abc"), ":3:"),
            ("a code that cannot be restored", head + '<trans-unit id="1" resname="a">\n<source>S<x id="1"/></source>'
             "</trans-unit>" + tail, ":4:"),
            ("not XLIFF", '<?xml version="1.0"?>\n<tmx/>', ":2:"),
        ]
        for what, data, line in cases:
            self.write("bad.xlf", data.encode())
            self.write("b.stf", b"old")
            _, err = self.run_kit("unxliff", "bad.xlf", "-o", "b.stf", status=2)
            self.assertIn("bad.xlf" + line, err, what)
            self.assertEqual(b"old", self.read("b.stf"), what)

    def test_tmx_holds_the_translated_pairs_as_translate_toolkit_reads_them(self):
        self.write("s.stf", stf(self.TRICKY))
        self.write("t.stf", stf(self.TRICKY_JA))
        out, _ = self.run_kit("tmx", "s.stf", "t.stf", "--source-lang", "en-US", "--target-lang", "ja")
        self.write("f.tmx", out.encode())
        subprocess.run(["xmllint", "--noout", self.path("f.tmx")], check=True)
        from translate.storage import tmx
        units = tmx.tmxfile.parsefile(self.path("f.tmx")).units
        translated = {i: t for i, _, t in self.TRICKY_JA}
        expected = [(n.decode(), s, translated[i]) for i, n, s in self.TRICKY if i in translated and i != 3]
        # translate-toolkit drops the content-less code of a control character.
        got = [(u.getid(), u.source, u.target) for u in units if u.getid() != "ctl"]
        self.assertEqual(expected, got)
        self.assertIn('srclang="en-US"', out)
        _, err = self.run_kit("tmx", "s.stf", "t.stf", "--target-lang", 'ja" x="1', status=2)
        self.assertIn("言語タグ", err)

    def translate_in_cat_tool(self):
        """A real CAT tool, without a window: a project whose source folder
        holds our XLIFF and whose memory (tm/auto, applied on load) our TMX."""
        project = self.path("project")
        for folder in ("source", "target", "tm/auto", "glossary", "dictionary", "omegat"):
            os.makedirs(os.path.join(project, folder))
        self.write("s.stf", stf(self.TRICKY))
        self.write("t.stf", stf(self.TRICKY_JA))
        self.write("project/source/s.xlf", self.run_kit("xliff", "s.stf")[0].encode())
        self.write("project/tm/auto/t.tmx", self.run_kit("tmx", "s.stf", "t.stf")[0].encode())
        self.write("project/omegat.project", OMEGAT_PROJECT)
        # (Run once for these bytes: see judges.py.)
        done = judges.run(["java", "-Djava.awt.headless=true", "-jar", OMEGAT_JAR, ".",
                           "--mode=console-translate"], project, timeout=300,
                          env=dict(os.environ, HOME=self.path("home")))
        self.assertEqual(0, done.returncode, done.stdout.decode(errors="replace")[-2000:])

    def test_a_cat_tool_translates_from_our_memory_and_every_code_comes_back(self):
        self.translate_in_cat_tool()
        written = self.read("project/target/s.xlf").decode()
        self.assertIn("\r", written, "the tool writes &#13; back as a bare CR, which XML reads as LF")
        self.run_kit("unxliff", "project/target/s.xlf", "-o", "back.stf", "--fill")
        back = {(i, n): t for i, n, t in read_stf(self.read("back.stf"))}
        translation = {(i, n): t for i, n, t in self.TRICKY_JA}
        # The tool takes a memory's unit only where its text has no code and
        # no space at either end (it trims those); the others keep the
        # pre-filled source, every break and placeholder as it was. A source
        # text it sees twice gets one translation (the memory's last).
        taken = {(5, b"chg"): translation[(5, b"chg")], (7, b"btn"): "はい", (8, b"btn"): "はい"}
        expected = {(i, n): taken.get((i, n), t) for i, n, t in self.TRICKY}
        self.assertEqual(expected, back)

    def test_merge_takes_suggestions_from_the_memories_a_cat_tool_exports(self):
        self.translate_in_cat_tool()
        # Entries TR does not have: their suggestions can only come from the memory.
        self.write("n.stf", stf([(1, b"shut", "Close the door"), (2, b"yes", "OK"), (3, b"shut2", "Close the doors"),
                                 (4, b"new", "Brand new")]))
        # The tool's exports of the project's memory: TMX 1.1 (lang=) and 1.4 (xml:lang=), each naming its DTD.
        for memory in ("project-omegat.tmx", "project-level1.tmx", "project-level2.tmx"):
            with self.subTest(memory):
                self.run_kit("merge", "n.stf", "t.stf", "--tm", "project/" + memory, "-o", "m.stf", "--report", "r.tsv")
                rows = [line.split("\t") for line in self.read("r.tsv").decode().splitlines()[1:]]
                origin = ["", "", "project/" + memory]
                # "Close the doors" from "Close the door": characters 28/29, words 2/3.
                self.assertEqual([["扉を開ける", "1.00"] + origin, ["はい", "1.00"] + origin,
                                  ["扉を開ける", "0.82"] + origin, [""] * 5], [row[6:] for row in rows])

    # --- markup and codes that a tool moves ---

    # Placeholders reordered and repeated, tags nested, lone and crossing,
    # a key name that is prose, tags with line breaks.
    MARKUP = [(1, b"tags", "<b>Bold</b> and [color=red]red[/color]"), (2, b"lb", "<i>one</i>\r\n[b]two[/b]\n"),
              (3, b"key", "Press [Enter] to %s"), (4, b"lone", "<br>Open [/color] %2$s %1$d"),
              (5, b"rep", "%s or %s"), (6, b"nest", "<b>all <i>of</i> it</b> & <color=#f00>x</color>"),
              (7, b"cross", "<b><i>x</b></i>")]
    MARKUP_JA = [(1, b"tags", "[color=red]赤[/color]と<b>太字</b>"), (2, b"lb", "[b]二[/b]\r\n<i>一</i>\n"),
                 (3, b"key", "%s するには [Enter]"), (4, b"lone", "%1$d %2$s<br>開く [/color]"),
                 (5, b"rep", "%s か %s"), (6, b"nest", "<color=#f00>x</color> & <b><i>全</i>部</b>"),
                 (7, b"cross", "<b><i>x</b></i>")]

    def markup_xliff(self, *more):
        self.write("s.stf", stf(self.MARKUP))
        self.write("t.stf", stf(self.MARKUP_JA))
        out, _ = self.run_kit("xliff", "s.stf", "t.stf", *more)
        self.write("f.xlf", out.encode())
        return out

    def test_translate_toolkit_reads_every_tag_and_placeholder_of_our_xliff_and_tmx_intact(self):
        import xml.etree.ElementTree as ElementTree
        text = self.markup_xliff()
        subprocess.run(["xmllint", "--noout", self.path("f.xlf")], check=True)
        # Every tag is in a code the tool protects; only "[Enter]" stays prose.
        for element in ElementTree.fromstring(text).iter("{urn:oasis:names:tc:xliff:document:1.2}source"):
            prose = (element.text or "") + "".join(code.tail or "" for code in element)
            self.assertNotIn("<", prose.replace("[Enter]", ""))
            self.assertNotIn("[", prose.replace("[Enter]", ""))
        subprocess.run(["xliff2po", "--progress=none", self.path("f.xlf"), self.path("f.po")], check=True,
                       capture_output=True)
        from translate.storage import po, tmx
        units = [u for u in po.pofile.parsefile(self.path("f.po")).units if not u.isheader()]
        self.assertEqual([(str(i), s, t) for (i, _, s), (_, _, t) in zip(self.MARKUP, self.MARKUP_JA)],
                         [(u.getlocations()[0], u.source, u.target) for u in units])
        self.write("f.tmx", self.run_kit("tmx", "s.stf", "t.stf")[0].encode())
        subprocess.run(["xmllint", "--noout", self.path("f.tmx")], check=True)
        units = tmx.tmxfile.parsefile(self.path("f.tmx")).units
        self.assertEqual([(s, t) for (_, _, s), (_, _, t) in zip(self.MARKUP, self.MARKUP_JA)],
                         [(u.source, u.target) for u in units])

    def test_codes_a_tool_pairs_by_id_come_back_where_the_tool_placed_them(self):
        import xml.etree.ElementTree as ElementTree
        text = self.markup_xliff()
        space = "{urn:oasis:names:tc:xliff:document:1.2}"
        root = ElementTree.fromstring(text)
        for unit in root.iter(space + "trans-unit"):
            codes = {}
            for element in unit.find(space + "source"):
                codes[(element.tag, element.get("id"))] = element.text
                if element.tag != space + "ph":
                    self.assertEqual(element.get("id"), element.get("rid"), unit.get("resname"))
            # Each code of the target is the source's code of its id.
            for element in unit.find(space + "target"):
                self.assertEqual(codes[(element.tag, element.get("id"))], element.text, unit.get("resname"))
        # A tool that rebuilds a target from the source's codes by id, in
        # the order its translator placed them.
        edited = text.replace(
            '<target xml:lang="ja" state="translated"><ph id="1" ctype="x-printf">%s</ph> か '
            '<ph id="2" ctype="x-printf">%s</ph>',
            '<target xml:lang="ja" state="translated"><ph id="2" ctype="x-printf">%s</ph>、'
            '<ph id="1" ctype="x-printf">%s</ph>')
        edited = edited.replace('<ph id="4" ctype="x-printf">%1$d</ph> <ph id="3" ctype="x-printf">%2$s</ph>',
                                '<ph id="3" ctype="x-printf">%2$s</ph>:<ph id="4" ctype="x-printf">%1$d</ph>')
        self.assertNotEqual(text, edited)
        self.write("f.xlf", edited.encode())
        self.run_kit("unxliff", "f.xlf", "-o", "b.stf")
        expected = dict((i, t) for i, _, t in self.MARKUP_JA)
        expected.update({5: "%s、%s", 4: "%2$s:%1$d<br>開く [/color]"})
        self.assertEqual(expected, {i: t for i, _, t in read_stf(self.read("b.stf"))})

    def test_a_changed_entry_shows_its_old_source_and_translation_that_unxliff_never_takes(self):
        self.write("o.stf", stf([(1, b"tags", "<b>Bold</b> and [color=blue]blue[/color]"), (5, b"rep", "%s or %s")]))
        text = self.markup_xliff("--old", "o.stf")
        subprocess.run(["xmllint", "--noout", self.path("f.xlf")], check=True)
        self.assertEqual(1, text.count("<alt-trans>"), "only the entry whose source changed")
        import xml.etree.ElementTree as ElementTree
        space = "{urn:oasis:names:tc:xliff:document:1.2}"
        unit = ElementTree.fromstring(text).find(".//%strans-unit[@resname='tags']" % space)
        alt = unit.find(space + "alt-trans")
        self.assertEqual(["<b>", "</b>", "[color=blue]", "[/color]"],
                         [e.text for e in alt.find(space + "source")])
        self.assertEqual("".join(alt.find(space + "target").itertext()), self.MARKUP_JA[0][2])
        self.assertEqual("needs-review-translation", unit.find(space + "target").get("state"))
        # The alt-trans's texts never become the table's: unit 1 needs review
        # (empty without --use-fuzzy, its own target with it).
        at = text.index("<alt-trans>")
        self.write("f.xlf", (text[:at] + text[at:].replace("赤", "青")).encode())
        for options, first in (([], ""), (["--use-fuzzy"], self.MARKUP_JA[0][2])):
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf", *options)
            back = read_stf(self.read("b.stf"))
            self.assertEqual([(1, b"tags", first)] + self.MARKUP_JA[1:], back, options)
        subprocess.run(["xliff2po", "--progress=none", self.path("f.xlf"), self.path("f.po")], check=True,
                       capture_output=True)
        from translate.storage import po
        units = {u.getlocations()[0]: u for u in po.pofile.parsefile(self.path("f.po")).units if not u.isheader()}
        self.assertEqual((self.MARKUP[0][2], self.MARKUP_JA[0][2]), (units["1"].source, units["1"].target))
        self.assertTrue(units["1"].isfuzzy())

    def test_a_cat_tool_translates_the_prose_between_our_codes_and_keeps_each_in_place(self):
        # The tool cuts the codes at either end of a text off its segment and
        # puts them back around the translation; memories give the segments.
        project = self.path("project")
        for folder in ("source", "target", "tm/auto", "glossary", "dictionary", "omegat"):
            os.makedirs(os.path.join(project, folder))
        self.write("s.stf", stf(self.MARKUP))
        self.write("m.stf", stf([(1, b"a", "Open"), (2, b"b", "or"), (3, b"c", "Press [Enter] to")]))
        self.write("mt.stf", stf([(1, b"a", "開く"), (2, b"b", "か"), (3, b"c", "[Enter] を押して")]))
        self.write("project/source/s.xlf", self.run_kit("xliff", "s.stf")[0].encode())
        self.write("project/tm/auto/m.tmx", self.run_kit("tmx", "m.stf", "mt.stf")[0].encode())
        self.write("project/omegat.project", OMEGAT_PROJECT)
        done = subprocess.run(["java", "-Djava.awt.headless=true", "-jar", OMEGAT_JAR, project,
                               "--mode=console-translate"], capture_output=True, timeout=300,
                              env=dict(os.environ, HOME=self.path("home")))
        self.assertEqual(0, done.returncode, done.stdout.decode(errors="replace")[-2000:])
        self.run_kit("unxliff", "project/target/s.xlf", "-o", "back.stf", "--fill")
        expected = {i: t for i, _, t in self.MARKUP}
        expected.update({3: "[Enter] を押して %s", 4: "<br>開く [/color] %2$s %1$d", 5: "%s か %s"})
        self.assertEqual(expected, {i: t for i, _, t in read_stf(self.read("back.stf"))})

    def test_a_unit_to_review_that_a_cat_tool_edits_comes_back_reviewed(self):
        # The tool translates what a target holds; its memory turns the
        # translation made for the old source into a new one, as a translator
        # would. It leaves the state as it was (needs-review-translation).
        project = self.path("project")
        for folder in ("source", "target", "tm/auto", "glossary", "dictionary", "omegat"):
            os.makedirs(os.path.join(project, folder))
        self.write("s.stf", stf([(1, b"door", "Close the door"), (2, b"title", "Title"), (3, b"ok", "OK")]))
        self.write("t.stf", stf([(1, b"door", "扉を開ける"), (2, b"title", "題"), (3, b"ok", "OK")]))
        self.write("t.stf.review", b"# quillkit review 1\nneeds-review\t1\tdoor\tOpen the door\n"
                                   b"needs-review\t2\ttitle\tTitle\n")
        self.write("m.stf", stf([(1, b"door", "扉を開ける")]))
        self.write("mt.stf", stf([(1, b"door", "扉を閉める")]))
        self.write("project/source/s.xlf", self.run_kit("xliff", "s.stf", "t.stf")[0].encode())
        self.write("project/tm/auto/m.tmx", self.run_kit("tmx", "m.stf", "mt.stf")[0].encode())
        self.write("project/omegat.project", OMEGAT_PROJECT)
        done = judges.run(["java", "-Djava.awt.headless=true", "-jar", OMEGAT_JAR, ".",
                           "--mode=console-translate"], project, timeout=300,
                          env=dict(os.environ, HOME=self.path("home")))
        self.assertEqual(0, done.returncode, done.stdout.decode(errors="replace")[-2000:])
        written = self.read("project/target/s.xlf").decode()
        self.assertIn('state="needs-review-translation">扉を閉める</target>', written)
        self.run_kit("unxliff", "project/target/s.xlf", "-o", "back.stf")
        # The edited one is taken and marked reviewed for its source; the one
        # left as it was is still to be reviewed, so not taken without --use-fuzzy.
        self.assertEqual([(1, b"door", "扉を閉める"), (2, b"title", ""), (3, b"ok", "OK")], read_stf(self.read("back.stf")))
        review = self.read("back.stf.review").decode()
        self.assertEqual(["reviewed\t1\tdoor\tClose the door"], [l for l in review.splitlines() if l[:1] != "#"])
        self.run_kit("unxliff", "project/target/s.xlf", "-o", "back.stf", "--use-fuzzy")
        review = self.read("back.stf.review").decode()
        self.assertEqual(["reviewed\t1\tdoor\tClose the door", "needs-review\t2\ttitle\tTitle"],
                         [l for l in review.splitlines() if l[:1] != "#"])

    def test_a_status_changed_in_a_sheet_an_office_suite_saved_comes_back_reviewed(self):
        self.write("ja.stf.review", b"# quillkit review 1\nneeds-review\t2\tver\tVersion 1.0\n"
                                    b"needs-review\t5\thalf\t1/2\nneeds-review\t9\tbtn\\\\1\t{0} of {name}\n")
        book = self.sheet()
        rows = {int(r[0].value): r for r in book.worksheets[0].iter_rows(min_row=2)}
        self.assertEqual(["要確認"] * 3, [rows[i][4].value for i in (2, 5, 9)])
        rows[2][4].value = "翻訳済み"            # confirmed as it stands
        rows[5][3].value = "半分"                # edited, the status left as it was
        rows[9][6].value = "ボタンの文字"        # a note on one left to review
        os.makedirs(self.path("office/saved"))
        book.save(self.path("office/s.xlsx"))
        # The office suite keeps the hidden column of what was written.
        done = judges.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", "saved", "s.xlsx"],
                          self.path("office"), timeout=300, env=dict(os.environ, HOME=self.path("home")))
        self.assertEqual(0, done.returncode, done.stderr.decode(errors="replace"))
        self.run_kit("unsheet", "office/saved/s.xlsx", "-o", "back.stf")
        back = {i: t for i, _, t in read_stf(self.read("back.stf"))}
        self.assertEqual(("バージョン 1.10", "半分", ""), (back[2], back[5], back[9]))
        review = [l for l in self.read("back.stf.review").decode().splitlines() if l[:1] != "#"]
        self.assertEqual(["reviewed\t2\tver\tVersion 1.10", "reviewed\t5\thalf\t1/2", "note\t9\tbtn\\\\1\tボタンの文字"],
                         review)

    # --- the rules every command that writes a table keeps ---

    def test_a_file_without_a_unit_or_a_row_is_refused_unless_allowed(self):
        # Each would replace a table with nothing.
        self.write("e.stf", stf([]))
        self.write("e.xlf", self.run_kit("xliff", "e.stf")[0].encode())
        self.run_kit("sheet", "e.stf", "-o", "e.xlsx")
        for command, name in (("unxliff", "e.xlf"), ("unsheet", "e.xlsx")):
            with self.subTest(command):
                self.write("out.stf", b"keep me")
                _, err = self.run_kit(command, name, "-o", "out.stf", status=2)
                self.assertIn("quillkit: %s: 項目がひとつもありません" % name, err)
                self.assertEqual(b"keep me", self.read("out.stf"))
                self.run_kit(command, name, "-o", "out.stf", "--allow-empty")
                self.assertEqual(self.read("e.stf"), self.read("out.stf"))

    def test_an_output_that_is_an_input_is_refused(self):
        self.run_kit("sheet", "en.stf", "ja.stf", "-o", "s.xlsx")
        self.write("f.xlf", self.run_kit("xliff", "en.stf", "ja.stf")[0].encode())
        os.symlink("ja.stf", self.path("link.stf"))
        os.mkdir(self.path("sub"))
        cases = [["sheet", "en.stf", "-o", "./en.stf"], ["sheet", "en.stf", "ja.stf", "-o", "link.stf"],
                 ["unsheet", "s.xlsx", "-o", "sub/../s.xlsx"], ["unsheet", "s.xlsx", "--source", "en.stf", "-o", "en.stf"],
                 ["unxliff", "f.xlf", "-o", "./f.xlf"]]
        before = {name: self.read(name) for name in ("en.stf", "ja.stf", "s.xlsx", "f.xlf")}
        for args in cases:
            with self.subTest(args):
                _, err = self.run_kit(*args, status=2)
                self.assertIn("と同じファイルには書けません", err)
                self.assertEqual(before, {name: self.read(name) for name in before})

    def test_out_of_memory_exits_2_and_leaves_the_output(self):
        # 64 MB of text against an address space (or, under the sanitizers,
        # an allocation size) that cannot hold it; the native program's limits.
        if under_sanitizers(QUILLKIT):  # (before the inputs are made)
            self.skipTest("out of memory under the sanitizers: the native stage runs this case")
        big = "x" * (64 << 20)
        self.write("big.xlf", ('<?xml version="1.0" encoding="UTF-8"?>\n<xliff version="1.2" '
                               'xmlns="urn:oasis:names:tc:xliff:document:1.2"><file original="b" datatype="plaintext" '
                               'source-language="en"><body><trans-unit id="1" resname="a"><source>' + big +
                               '</source></trans-unit></body></file></xliff>\n').encode())
        self.write("small.stf", stf([(1, b"a", "x")]))
        self.write("small-ja.stf", stf([(1, b"a", "y")]))
        self.run_kit("sheet", "small.stf", "small-ja.stf", "-o", "small.xlsx")
        # The translation's shared string made big (deflated to a few hundred kilobytes).
        with zipfile.ZipFile(self.path("small.xlsx")) as small, \
                zipfile.ZipFile(self.path("big.xlsx"), "w", zipfile.ZIP_DEFLATED) as out:
            for name in small.namelist():
                data = small.read(name)
                if name == "xl/sharedStrings.xml":
                    self.assertEqual(1, data.count(b"<t>y</t>"))
                    data = data.replace(b"<t>y</t>", b"<t>" + big.encode() + b"</t>")
                out.writestr(name, data)
        self.write("out.stf", b"keep me")
        for args in (["unxliff", "big.xlf", "-o", "out.stf"], ["unsheet", "big.xlsx", "-o", "out.stf"]):
            with self.subTest(args):
                done = run_in_little_memory(QUILLKIT, args, self.dir)
                self.assertEqual(2, done.returncode, done.stderr.decode("utf-8", "replace"))
                self.assertIn("メモリーが足りません", done.stderr.decode())
                self.assertEqual(b"keep me", self.read("out.stf"))

    # --- import of a CSV that went through a spreadsheet ---

    def test_dump_with_source_has_the_sheets_columns_and_import_takes_the_translation(self):
        out, _ = self.run_kit("dump", "ja.stf", "--with-source", "en.stf")
        self.assertTrue(out.startswith("\ufeffindex,name,source,translation,status,problems,notes,written\r\n"), out[:80])
        rows = list(csv.reader(io.StringIO(out[1:], newline="")))
        translated = {i: t for i, _, t in TRANSLATION}
        expected = [[str(i), n.decode().replace("\\", "\\\\"), t, translated.get(i, ""),
                     "翻訳済み" if i in translated else "未翻訳"] for i, n, t in SOURCE]
        self.assertEqual(expected, [r[:5] for r in rows[1:]])
        self.assertTrue(rows[1][5].startswith("trailing-space: "), rows[1])
        self.assertEqual([""] * (len(SOURCE) - 1), [r[5] for r in rows[2:]])
        self.write("w.csv", out.encode())
        self.run_kit("import", "w.csv", "-o", "back.stf")
        self.assertEqual([(i, n, translated.get(i, "")) for i, n, _ in SOURCE], read_stf(self.read("back.stf")))
        # A row that lost a column is named by its line.
        self.write("w.csv", out.replace(",Version 1.10,", ",").encode())
        _, err = self.run_kit("import", "w.csv", "-o", "never.stf", status=2)
        self.assertIn("w.csv:3: 欄が 8 つ", err)
        _, err = self.run_kit("dump", "ja.stf", "--with-source", "en.stf", "--format", "json", status=2)
        self.assertIn("CSV", err)

    def test_import_warns_of_texts_a_spreadsheet_retyped_and_not_of_real_edits(self):
        # (dumped text, text as the spreadsheet saved it, warned)
        cases = [("0012", "12", True), ("1.10", "1.1", True), ("=1+1", "2", True), ("50%", "50.00%", True),
                 ("1/2", "2024-01-02", True), ("12345678901234567890", "1.23457E+19", True),
                 ("x\r\ny", "x\ny", True),
                 ("3", "4", False), ("1.10", "1.2", False), ("hello", "hi", False), ("12", "12", False),
                 ("0012", "13", False), ("50%", "60.00%", False)]
        self.write("t.stf", stf([(i, b"n%d" % i, old) for i, (old, _, _) in enumerate(cases)]))
        rows = "".join('%d,n%d,"%s"\r\n' % (i, i, new.replace('"', '""')) for i, (_, new, _) in enumerate(cases))
        self.write("e.csv", ("\ufeffindex,name,text\r\n" + rows).encode())
        _, err = self.run_kit("import", "e.csv", "-o", "t.stf")
        warned = {int(line.split("番号 ")[1].split(" ")[0]) for line in err.splitlines() if "番号 " in line}
        self.assertEqual({i for i, (_, _, w) in enumerate(cases) if w}, warned, err)
        self.assertIn("7 件", err)
        self.assertEqual([new for _, new, _ in cases], [t for _, _, t in read_stf(self.read("t.stf"))])

    def test_import_warns_of_retyped_texts_of_a_dump_with_source_into_a_new_table(self):
        out, _ = self.run_kit("dump", "ja.stf", "--with-source", "en.stf")
        rows = list(csv.reader(io.StringIO(out[1:], newline="")))
        # As a spreadsheet saves it: each (source, translation) as retyped, and whether it is warned.
        # Without the table it replaces, only what a row shows is known: a cell
        # typed in as the source's number, or a form only a spreadsheet writes.
        retyped = {"num": ("0012", "12", True), "half": ("2024-01-02", "2024-01-02", True),
                   "big": ("1.23457E+19", "", True), "ok": ("OK", "1.00E+00", True),
                   "ver": ("Version 1.10", "Version 1.2", False), "sum": ("2", "", False)}
        for row in rows[1:]:
            if row[1] in retyped:
                row[2], row[3] = retyped[row[1]][:2]
        text = io.StringIO(newline="")
        csv.writer(text, lineterminator="\r\n").writerows(rows)
        self.write("w.csv", ("\ufeff" + text.getvalue()).encode())
        _, err = self.run_kit("import", "w.csv", "-o", "new.stf")
        warned = {line.split("(")[1].split(")")[0]: line for line in err.splitlines() if "番号 " in line}
        self.assertEqual({name for name, (_, _, w) in retyped.items() if w}, set(warned), err)
        line_of, line = {}, 2  # a record's first line: a text with a line break takes two
        for row in rows[1:]:
            line_of[row[1]] = line
            line += 1 + sum(field.count("\n") for field in row)
        for name, warning in warned.items():
            self.assertTrue(warning.startswith("quillkit: w.csv:%d: 番号 " % line_of[name]), warning)
        self.assertIn('"0012" (原文の欄) → "12"', warned["num"])
        self.assertIn("4 件", err)
        self.assertTrue(os.path.exists(self.path("new.stf")))

    def test_import_names_the_encoding_when_the_header_is_garbled(self):
        text = "\ufeffindex,name,text\r\n1,ok,了解\r\n"
        cases = [
            ("UTF-16", text.encode("utf-16"), 1, "UTF-16"),
            ("the BOM read as Windows-1252", text.encode("utf-8").decode("cp1252").encode("utf-8"), 1, "Windows-1252"),
            ("the BOM read as Shift-JIS", text.encode("utf-8").decode("cp932", "replace").encode("utf-8"), 1, "BOM"),
            ("saved as Shift-JIS", text[1:].replace("ok", "決定").encode("cp932"), 2, "Shift-JIS"),
        ]
        for what, data, line, cause in cases:
            self.write("g.csv", data)
            _, err = self.run_kit("import", "g.csv", "-o", "never.stf", status=2)
            self.assertIn("g.csv:%d:" % line, err, what)
            self.assertIn(cause, err.splitlines()[-1], what)
        self.assertFalse(os.path.exists(self.path("never.stf")))

OMEGAT_JAR = "/usr/share/omegat/OmegaT.jar"
OMEGAT_PROJECT = b"""<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<omegat>
  <project version="1.0">
    <source_dir>__DEFAULT__</source_dir>
    <target_dir>__DEFAULT__</target_dir>
    <tm_dir>__DEFAULT__</tm_dir>
    <glossary_dir>__DEFAULT__</glossary_dir>
    <glossary_file>__DEFAULT__</glossary_file>
    <dictionary_dir>__DEFAULT__</dictionary_dir>
    <source_lang>EN</source_lang>
    <target_lang>JA</target_lang>
    <source_tok>org.omegat.tokenizer.LuceneEnglishTokenizer</source_tok>
    <target_tok>org.omegat.tokenizer.LuceneJapaneseTokenizer</target_tok>
    <sentence_seg>false</sentence_seg>
    <support_default_translations>true</support_default_translations>
    <remove_tags>false</remove_tags>
  </project>
</omegat>
"""


def main():
    global QUILLKIT
    QUILLKIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)


if __name__ == "__main__":
    main()
