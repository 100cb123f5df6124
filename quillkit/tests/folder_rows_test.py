#!/usr/bin/env python3
"""quillkit's exchange files of a whole folder: tmx of the project (one memory,
judged by xmllint and translate-toolkit), sheet and unsheet with a table column
(judged by openpyxl), dump and import with a table column, end to end; and
paths of the two kinds mixed, refused.

Usage: folder_rows_test.py QUILLKIT [--runner CMD]
"""
import os
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import folders_test  # noqa: E402
from folders_test import FoldersTest, rows  # noqa: E402

OLD_A = [(1, b"ok", "OK"), (2, b"ok", "Okay"), (3, b"quit", "Quit"), (4, b"door", "Open the door")]
SRC_A = [(1, b"ok", "OK"), (2, b"ok", "Okay"), (3, b"quit", "Quit now"), (4, b"door", "Open the door")]
TR_A = [(1, b"ok", "了解"), (2, b"ok", "オーケー"), (3, b"quit", "終了"), (4, b"door", "扉を開ける")]
SRC_B = [(1, b"ok", "Open"), (7, b"zero", "0012")]
TR_B = [(1, b"ok", "開く"), (7, b"zero", "0012")]


class FolderExchangeTest(FoldersTest):
    def make_project(self):
        """src/ and tr/ of a.stf and ui/b.stf; tr/a.stf from merge, so that
        "quit" (its source changed since old) is marked needs-review."""
        self.put("old/a.stf", OLD_A)
        self.put("src/a.stf", SRC_A)
        self.put("src/ui/b.stf", SRC_B)
        self.put("src/only_source.stf", [(1, b"s", "Alone")])
        self.put("tr0/a.stf", TR_A)
        self.put("tr/ui/b.stf", TR_B)
        self.put("tr/only_translation.stf", [(1, b"t", "原文なし")])
        self.run_qk("merge", "src/a.stf", "tr0/a.stf", "--old", "old/a.stf", "-o", "tr/a.stf")
        self.assertTrue(os.path.exists(self.path("tr/a.stf.review")))

    def path(self, name):
        return os.path.join(self.dir, name)

    def files_below(self, folder):
        found = []
        for top, _, names in os.walk(self.path(folder)):
            found += [os.path.relpath(os.path.join(top, n), self.path(folder)).replace(os.sep, "/") for n in names]
        return sorted(found)

    def snapshot(self, folder):
        files = {}
        for name in self.files_below(folder):
            with open(os.path.join(self.path(folder), name), "rb") as f:
                files[name] = f.read()
        return files

    def stored_indexes(self, name):
        """The indexes of a table's text records, in the order the file stores them."""
        with open(self.path(name), "rb") as f:
            data = f.read()
        count, at, found = struct.unpack_from("<I", data, 9)[0], 13, []
        for _ in range(count):
            index, _, units = struct.unpack_from("<III", data, at)
            found.append(index)
            at += 12 + 2 * units
        return found


class TmxOfFolderTest(FolderExchangeTest):
    def test_one_memory_of_every_paired_table_with_unique_tuids(self):
        self.make_project()
        self.write_memory()
        subprocess.run(["xmllint", "--noout", self.path("m.tmx")], check=True)
        from translate.storage import tmx
        units = tmx.tmxfile.parsefile(self.path("m.tmx")).units
        # every translated pair of the project; "quit" awaits review, and tables on one side give nothing
        self.assertEqual([("OK", "了解"), ("Okay", "オーケー"), ("Open the door", "扉を開ける"), ("Open", "開く"),
                          ("0012", "0012")], [(u.source, u.target) for u in units])
        with open(self.path("m.tmx"), encoding="utf-8") as f:
            text = f.read()
        tuids = re.findall(r'<tu tuid="([^"]*)"', text)
        # the same name twice in one table and once in another: unique all the same
        self.assertEqual(["a.stf:ok", "a.stf:ok#2", "a.stf:door", "ui/b.stf:ok", "ui/b.stf:zero"], tuids)
        self.assertEqual(2, text.count('<prop type="x-table">ui/b.stf</prop>'))

    def write_memory(self):
        out = self.run_qk("tmx", "src", "tr").stdout
        with open(self.path("m.tmx"), "wb") as f:
            f.write(out)

    def test_two_files_keep_the_names_as_tuids(self):
        self.make_project()
        out = self.run_qk("tmx", "src/ui/b.stf", "tr/ui/b.stf").stdout.decode()
        self.assertIn('<tu tuid="ok"><prop type="x-index">1</prop>', out)
        self.assertNotIn("x-table", out)


class SheetOfFolderTest(FolderExchangeTest):
    def test_round_trip_with_the_table_column_and_review_marks(self):
        import openpyxl
        self.make_project()
        self.run_qk("sheet", "src", "tr", "-o", "b.xlsx")
        book = openpyxl.load_workbook(self.path("b.xlsx"))
        sheet = book.worksheets[0]
        values = [list(r) for r in sheet.iter_rows(values_only=True)]
        self.assertEqual(["テーブル", "番号", "名前", "原文", "訳", "状態", "問題", "メモ", "書いた訳"], values[0])
        self.assertEqual([["a.stf", "1", "ok", "OK", "了解", "翻訳済み"],
                          ["a.stf", "2", "ok", "Okay", "オーケー", "翻訳済み"],
                          ["a.stf", "3", "quit", "Quit now", "終了", "要確認"],
                          ["a.stf", "4", "door", "Open the door", "扉を開ける", "翻訳済み"],
                          ["only_source.stf", "1", "s", "Alone", None, "未翻訳"],
                          ["ui/b.stf", "1", "ok", "Open", "開く", "翻訳済み"],
                          ["ui/b.stf", "7", "zero", "0012", "0012", "翻訳済み"]], [r[:6] for r in values[1:]])
        # every cell a text cell, the header frozen, the hidden column the last
        self.assertTrue(all(c.data_type == "s" for r in sheet.iter_rows(min_row=2, max_col=6) for c in r if c.value))
        self.assertEqual("A2", sheet.freeze_panes)
        self.assertTrue(sheet.column_dimensions["I"].hidden)
        # the translator confirms "quit" with a new text and writes a note
        sheet["E4"] = "今すぐ終了"
        sheet["H5"] = "あとで"
        book.save(self.path("edited.xlsx"))
        self.run_qk("unsheet", "edited.xlsx", "-o", "back", "--source", "src")
        self.assertEqual(["a.stf", "a.stf.review", "only_source.stf", "ui/b.stf"],
                         self.files_below("back"))
        self.assertEqual([["1", "ok", "了解"], ["2", "ok", "オーケー"], ["3", "quit", "今すぐ終了"],
                          ["4", "door", "扉を開ける"]], rows(self.run_qk("dump", "back/a.stf").stdout)[1:])
        self.assertEqual([["7", "zero", "0012"]], rows(self.run_qk("dump", "back/ui/b.stf").stdout)[2:])
        # the edited mark comes back reviewed, the note kept: as the sheet of the tables says it
        again = self.run_qk("dump", "back", "--with-source", "src").stdout.decode("utf-8-sig").split("\r\n")
        self.assertTrue(again[0].startswith("table,index,name,source,translation,status"))
        self.assertIn("a.stf,3,quit,Quit now,今すぐ終了,確認済み,,,", again)
        self.assertIn("a.stf,4,door,Open the door,扉を開ける,翻訳済み,,あとで,", again)

    def test_two_files_keep_the_six_columns_first(self):
        import openpyxl
        self.make_project()
        self.run_qk("sheet", "src/ui/b.stf", "tr/ui/b.stf", "-o", "one.xlsx")
        header = next(openpyxl.load_workbook(self.path("one.xlsx")).worksheets[0].iter_rows(values_only=True))
        self.assertEqual(("番号", "名前", "原文", "訳", "状態", "問題", "メモ", "書いた訳"), header)

    def test_a_refused_row_leaves_every_table_as_it_was(self):
        import openpyxl
        self.make_project()
        self.run_qk("sheet", "src", "tr", "-o", "b.xlsx")
        before = self.snapshot("tr")
        cases = [
            # (cell, value, what the message says)
            ("E7", 12, "7 行目: 訳の列が文字列ではなく"),
            ("A7", "../escape.stf", "7 行目: テーブルの名前 \"../escape.stf\""),
            ("A7", "ui/new.txt", "7 行目: テーブルの名前"),
            ("A7", "ui/new.stf", "7 行目: 番号 1 の ok は src/ui/new.stf にありません"),
            ("D8", "0013", "8 行目: 原文が src/ui/b.stf のテキストと違います"),
        ]
        for cell, value, message in cases:
            with self.subTest(cell=cell, value=value):
                book = openpyxl.load_workbook(self.path("b.xlsx"))
                book.worksheets[0][cell] = value
                book.save(self.path("bad.xlsx"))
                result = self.run_qk("unsheet", "bad.xlsx", "-o", "tr", "--source", "src", "--use-fuzzy", expect=2)
                self.assertIn("quillkit: bad.xlsx: " + message, result.stderr.decode())
                self.assertEqual(before, self.snapshot("tr"))
                self.assertFalse(os.path.exists(self.path("escape.stf")))


class DumpImportOfFolderTest(FolderExchangeTest):
    def test_every_format_round_trips_with_the_table_column(self):
        self.make_project()
        headers = {"tsv": "table\tindex\tname\ttext\n", "csv": "\ufefftable,index,name,text\r\n",
                   "json": '[\n  {"table": "a.stf", "index": 1, "name": "ok", "text": "OK"}'}
        for form, start in headers.items():
            with self.subTest(form=form):
                out = self.run_qk("dump", "src", "--format", form).stdout
                self.assertTrue(out.decode("utf-8").startswith(start), out[:80])
                with open(self.path("all." + form), "wb") as f:
                    f.write(out)
                self.run_qk("import", "all." + form, "-o", "back-" + form)
                self.assertEqual(["a.stf", "only_source.stf", "ui/b.stf"], self.files_below("back-" + form))
                for name in ("a.stf", "ui/b.stf"):
                    self.assertEqual(self.run_qk("dump", "src/" + name).stdout,
                                     self.run_qk("dump", "back-%s/%s" % (form, name)).stdout)
                self.assertEqual(out, self.run_qk("dump", "back-" + form, "--format", form).stdout)

    def test_each_table_keeps_the_files_order_and_the_translation_state_comes_back(self):
        self.make_project()
        with open(self.path("moved.tsv"), "w", encoding="utf-8") as f:
            f.write("table\tindex\tname\ttext\nui/b.stf\t7\tzero\tゼロ\nnew/c.stf\t2\tb\tB\nui/b.stf\t1\tok\t開く\n")
        self.run_qk("import", "moved.tsv", "-o", "tr")
        self.assertEqual([7, 1], self.stored_indexes("tr/ui/b.stf"))
        self.assertEqual([["1", "ok", "開く"], ["7", "zero", "ゼロ"]], rows(self.run_qk("dump", "tr/ui/b.stf").stdout)[1:])
        self.assertEqual([["2", "b", "B"]], rows(self.run_qk("dump", "tr/new/c.stf").stdout)[1:])
        # dump --with-source's CSV of a folder: the status column into each table's review file
        csv = self.run_qk("dump", "tr", "--with-source", "src").stdout.decode("utf-8-sig")
        self.assertIn("a.stf,3,quit,Quit now,終了,要確認,", csv)
        with open(self.path("state.csv"), "w", encoding="utf-8-sig", newline="") as f:
            f.write(csv.replace("a.stf,3,quit,Quit now,終了,要確認,", "a.stf,3,quit,Quit now,終了,翻訳済み,"))
        self.run_qk("import", "state.csv", "-o", "tr")
        again = self.run_qk("dump", "tr", "--with-source", "src").stdout.decode("utf-8-sig")
        self.assertIn("a.stf,3,quit,Quit now,終了,確認済み,", again)

    def test_a_refused_row_leaves_every_table_as_it_was(self):
        self.make_project()
        before = self.snapshot("tr")
        good = "ui/b.stf\t1\tok\t変えた\n"
        for bad, message in [
            ("../up.stf\t1\tx\ty\n", "テーブルの名前 \"../up.stf\""),
            ("/abs.stf\t1\tx\ty\n", "テーブルの名前 \"/abs.stf\""),
            ("a\\\\b.stf\t1\tx\ty\n", "テーブルの名前"),
            ("ui//b.stf\t1\tx\ty\n", "テーブルの名前"),
            ("notes.txt\t1\tx\ty\n", "テーブルの名前 \"notes.txt\""),
            ("a.stf\tone\tx\ty\n", ""),
            ("a.stf\t1\tx\n", "タブで区切った 4 つの欄"),
        ]:
            with self.subTest(bad=bad):
                with open(self.path("bad.tsv"), "w", encoding="utf-8") as f:
                    f.write("table\tindex\tname\ttext\n" + good + bad)
                err = self.run_qk("import", "bad.tsv", "-o", "tr", expect=2).stderr.decode()
                self.assertIn("quillkit: bad.tsv:3: " + message, err)
                self.assertEqual(before, self.snapshot("tr"))
        self.assertFalse(os.path.exists(self.path("up.stf")))
        # two tables that Windows would write to one file
        with open(self.path("clash.tsv"), "w", encoding="utf-8") as f:
            f.write("table\tindex\tname\ttext\nui/b.stf\t1\tok\t一\nUI/B.stf\t1\tok\t二\n")
        err = self.run_qk("import", "clash.tsv", "-o", "tr", expect=2).stderr.decode()
        self.assertIn("quillkit: clash.tsv: テーブル tr/ui/b.stf と tr/UI/B.stf は同じファイルになります", err)
        self.assertEqual(before, self.snapshot("tr"))


class MixedKindsTest(FolderExchangeTest):
    def test_a_file_where_a_folder_goes_is_a_usage_error(self):
        self.make_project()
        self.run_qk("dump", "src", "--format", "tsv")
        with open(self.path("all.tsv"), "wb") as f:
            f.write(self.run_qk("dump", "src").stdout)
        with open(self.path("one.tsv"), "wb") as f:
            f.write(self.run_qk("dump", "src/a.stf").stdout)
        self.run_qk("sheet", "src", "-o", "folder.xlsx")
        self.run_qk("sheet", "src/a.stf", "-o", "one.xlsx")
        before = self.snapshot("tr")
        for args in (["tmx", "src/a.stf", "tr"], ["tmx", "src", "tr/a.stf"],
                     ["sheet", "src", "tr/a.stf", "-o", "x.xlsx"], ["dump", "tr", "--with-source", "src/a.stf"],
                     ["import", "all.tsv", "-o", "tr/a.stf"], ["import", "one.tsv", "-o", "tr"],
                     ["unsheet", "folder.xlsx", "-o", "tr/a.stf"], ["unsheet", "one.xlsx", "-o", "tr"],
                     ["unsheet", "folder.xlsx", "-o", "tr", "--source", "src/a.stf"]):
            with self.subTest(args=args):
                err = self.run_qk(*args, expect=2).stderr.decode()
                self.assertIn("quillkit: %s: " % args[0], err)
                self.assertIn("--help", err)
                self.assertEqual(before, self.snapshot("tr"))
        self.assertFalse(os.path.exists(self.path("x.xlsx")))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--runner" in args:
        at = args.index("--runner")
        folders_test.RUNNER = args[at + 1].split()
        del args[at:at + 2]
    folders_test.QUILLKIT = os.path.abspath(args[0])
    unittest.main(argv=[sys.argv[0]] + args[1:])
