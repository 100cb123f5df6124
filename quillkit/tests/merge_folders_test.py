#!/usr/bin/env python3
"""quillkit merge over folders: every table of NEW with its translation in
OUT/, translations carried along with entries moved to another table or
renamed, one memory of the project, one report, all or nothing, end to end.

Usage: merge_folders_test.py QUILLKIT [--runner CMD]
"""
import os
import sys
import threading
import unittest

import folders_test
from folders_test import FoldersTest, rows

TMX_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<tmx version="1.4">\n<header srclang="en" '
            'datatype="plaintext" segtype="sentence" adminlang="en" o-tmf="x" creationtool="t" '
            'creationtoolversion="1"/>\n<body>\n')


def tmx(units):
    """A memory of (tuid, English, Japanese) units."""
    body = "".join('<tu tuid="%s"><tuv xml:lang="en"><seg>%s</seg></tuv><tuv xml:lang="ja"><seg>%s</seg></tuv></tu>\n'
                   % unit for unit in units)
    return (TMX_HEAD + body + "</body>\n</tmx>\n").encode()


class MergeFoldersTest(FoldersTest):
    def get(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def dump(self, name):
        return rows(self.run_qk("dump", name).stdout)[1:]

    def review(self, name):
        """The records of a review file, its comment lines aside."""
        return [r for r in rows(self.get(name)) if not r[0].startswith("#")]

    def make_project(self):
        # 1.0 -> 1.1: "travel" goes to ui/b.stf and its text changes, "bytext" goes there under
        # another name, "old_name" is renamed in a.stf, lost.stf is gone ("x" moves, "gone" does
        # not), fresh.stf is new
        self.put("old/a.stf", [(1, b"keep", "Keep"), (2, b"travel", "Travel text"), (3, b"old_name", "Renamed text"),
                               (4, b"edit", "Before"), (5, b"bytext", "Unique text")])
        self.put("tr/a.stf", [(1, b"keep", "そのまま"), (2, b"travel", "旅"), (3, b"old_name", "名前"),
                              (4, b"edit", "前"), (5, b"bytext", "一つ")])
        self.put("tr/a.stf.review", b"# quillkit review 2\nreviewed\t5\tbytext\tUnique text\n"
                                    b"note\t5\tbytext\tKeep it short\ndismiss\t5\tbytext\tUnique text\tascii-only\n")
        self.put("old/lost.stf", [(1, b"x", "Lost text"), (2, b"gone", "Gone")])
        self.put("tr/lost.stf", [(1, b"x", "失われた"), (2, b"gone", "消えた")])
        self.put("new/a.stf", [(1, b"keep", "Keep"), (7, b"new_name", "Renamed text"), (4, b"edit", "After")])
        self.put("new/ui/b.stf", [(9, b"travel", "Travel text changed"), (10, b"other", "Unique text"),
                                  (11, b"elsewhere", "Lost text")])
        self.put("new/fresh.stf", [(1, b"f", "Fresh")])

    def test_moved_and_renamed_entries_keep_their_translation(self):
        self.make_project()
        result = self.run_qk("merge", "new", "tr/", "--old", "old", "-o", "out", "--report", "r.tsv")
        self.assertEqual("そのまま 4、新規 1、変更 2、削除 1、移動 3、名前の変更 1、テーブルの追加 2、テーブルの削除 1\n",
                         result.stdout.decode())
        self.assertIn("quillkit: tr/lost.stf: NEW にないテーブルです (項目 2 件: 移動 1、削除 1)\n",
                      result.stderr.decode())
        self.assertEqual([["1", "keep", "そのまま"], ["4", "edit", "前"], ["7", "new_name", "名前"]], self.dump("out/a.stf"))
        self.assertEqual([["9", "travel", "旅"], ["10", "other", "一つ"], ["11", "elsewhere", "失われた"]],
                         self.dump("out/ui/b.stf"))
        # a new table needs no empty table made by hand: filled with its source, marked new
        self.assertEqual([["1", "f", "Fresh"]], self.dump("out/fresh.stf"))
        self.assertEqual([["new", "1", "f", "Fresh"]], self.review("out/fresh.stf.review"))
        # moved with its source changed: to review, with the source it was made for; moved
        # as it was: its old place's confirmation, note and dismissal go with it
        self.assertEqual([["needs-review", "9", "travel", "Travel text"], ["reviewed", "10", "other", "Unique text"],
                          ["note", "10", "other", "Keep it short"],
                          ["dismiss", "10", "other", "Unique text", "ascii-only"]],
                         self.review("out/ui/b.stf.review"))
        self.assertEqual([["needs-review", "4", "edit", "Before"]], self.review("out/a.stf.review"))
        self.assertEqual(["out/a.stf", "out/a.stf.review", "out/fresh.stf", "out/fresh.stf.review", "out/ui/b.stf",
                          "out/ui/b.stf.review"],
                         sorted(os.path.relpath(os.path.join(d, f), self.dir)
                                for d, _, fs in os.walk(os.path.join(self.dir, "out")) for f in fs))
        report = rows(self.get("r.tsv"))
        self.assertEqual(["table", "status", "index", "name", "source", "old source", "translation", "suggestion",
                          "score", "from table", "from index", "from name", "from memory", "old table", "old index",
                          "old name"], report[0])
        self.assertEqual([
            ["a.stf", "changed", "4", "edit", "After", "Before", "前", "", "", "", "", "", "", "", "", ""],
            ["a.stf", "renamed", "7", "new_name", "Renamed text", "", "名前", "", "", "", "", "", "", "a.stf", "3",
             "old_name"],
            ["fresh.stf", "new", "1", "f", "Fresh", "", "", "", "", "", "", "", "", "", "", ""],
            ["ui/b.stf", "moved", "9", "travel", "Travel text changed", "Travel text", "旅", "旅", "0.70", "a.stf",
             "2", "travel", "", "a.stf", "2", "travel"],
            ["ui/b.stf", "moved", "10", "other", "Unique text", "", "一つ", "", "", "", "", "", "", "a.stf", "5",
             "bytext"],
            ["ui/b.stf", "moved", "11", "elsewhere", "Lost text", "", "失われた", "", "", "", "", "", "", "lost.stf",
             "1", "x"],
        ], [r + [""] * (16 - len(r)) for r in report[1:]])

    def test_without_old_only_names_tell_moves_and_an_empty_new_writes_nothing(self):
        self.make_project()
        result = self.run_qk("merge", "new", "tr", "-o", "out")
        # "travel" moved by its name (its change unseen: kept); "bytext", "old_name" and "x"
        # went by their text alone, which only OLD tells
        self.assertEqual("そのまま 3、新規 4、変更 0、削除 4、移動 1、名前の変更 0、テーブルの追加 2、テーブルの削除 1\n",
                         result.stdout.decode())
        self.assertIn("--old", result.stderr.decode())
        self.assertEqual([["9", "travel", "旅"], ["10", "other", "Unique text"], ["11", "elsewhere", "Lost text"]],
                         self.dump("out/ui/b.stf"))
        os.makedirs(os.path.join(self.dir, "empty"))
        result = self.run_qk("merge", "empty", "tr", "-o", "none")
        self.assertEqual("そのまま 0、新規 0、変更 0、削除 7、移動 0、名前の変更 0、テーブルの追加 0、テーブルの削除 2\n",
                         result.stdout.decode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "none")))

    def test_suggestions_come_from_every_table_and_each_memory_is_read_once(self):
        self.put("old/a.stf", [(1, b"door", "Open the door")])
        self.put("tr/a.stf", [(1, b"door", "扉を開ける")])
        self.put("new/a.stf", [(1, b"door", "Open the door")])
        self.put("new/b.stf", [(1, b"gate", "Open the doors"), (2, b"save", "Save the game")])
        self.put("new/c/d.stf", [(1, b"load", "Save the game now")])
        # a pipe gives its text once: a second read would find nothing, or wait for a writer forever
        fifo = os.path.join(self.dir, "memory.tmx")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(tmx([("save_tm", "Save the game", "セーブする")]))
        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        self.run_qk("merge", "new", "tr", "--old", "old", "--tm", "memory.tmx", "-o", "out", "--report", "r.tsv")
        feeder.join(60)
        report = {(r[0], r[3]): r for r in rows(self.get("r.tsv"))[1:]}
        # suggestion, score, from table, from index, from name, from memory
        self.assertEqual(["扉を開ける", "0.81", "a.stf", "1", "door", ""], report[("b.stf", "gate")][7:13])
        self.assertEqual(["セーブする", "1.00", "", "", "save_tm", "memory.tmx"], report[("b.stf", "save")][7:13])
        self.assertEqual(["セーブする", "memory.tmx"], [report[("c/d.stf", "load")][i] for i in (7, 12)])

    def test_nothing_is_replaced_when_one_table_cannot_be_written(self):
        self.put("tr/a.stf", [(1, b"a", "一")])
        self.put("tr/z.stf", [(1, b"z", "二")])
        self.put("new/a.stf", [(1, b"a", "One")])
        self.put("new/z.stf", [(1, b"z", "Two")])
        self.put("out/a.stf", b"left as it was")
        os.makedirs(os.path.join(self.dir, "out", "z.stf"))  # a folder in the way of the last table
        result = self.run_qk("merge", "new", "tr", "-o", "out", expect=2)
        self.assertIn("out/z.stf", result.stderr.decode())
        self.assertEqual(b"left as it was", self.get("out/a.stf"))
        self.assertEqual(["a.stf", "z.stf"], sorted(os.listdir(os.path.join(self.dir, "out"))))
        self.assertEqual(b"", result.stdout)

    def test_what_is_refused_before_anything_is_read(self):
        self.put("new/a.stf", [(1, b"a", "One")])
        self.put("tr/a.stf", [(1, b"a", "一")])
        self.put("old/a.stf", [(1, b"a", "One")])
        self.put("afile.stf", [(1, b"a", "One")])
        os.makedirs(os.path.join(self.dir, "links"))
        os.symlink(os.path.join("..", "tr", "a.stf"), os.path.join(self.dir, "links", "a.stf"))
        cases = [
            # OUT/ is, or is inside, an input folder; or holds one
            (["new", "tr", "-o", "tr"], "入力のフォルダー"),
            (["new", "tr", "-o", "tr/"], "入力のフォルダー"),
            (["new", "tr", "-o", "new/sub/out"], "入力のフォルダー"),
            (["new", "tr", "--old", "old", "-o", "old/../old/x"], "入力のフォルダー"),
            (["new", "tr", "-o", "."], "入力のフォルダー"),
            (["new", "tr", "--tm", "afile.stf", "-o", "out", "--report", "afile.stf"], "と同じファイルには書けません"),
            (["new", "tr", "-o", "out", "--report", "out/a.stf.review"], "と同じファイルには書けません"),
            # a table of OUT/ that is a link to a table read
            (["new", "tr", "-o", "links"], "と同じファイルには書けません"),
            # files and folders mixed, and a file as OUT for folders: usage errors
            (["new", "afile.stf", "-o", "out"], "--help"),
            (["afile.stf", "tr", "-o", "out"], "--help"),
            (["new", "tr", "--old", "afile.stf", "-o", "out"], "--help"),
            (["new", "tr", "-o", "afile.stf"], "--help"),
        ]
        before = {name: self.get(name) for name in ("new/a.stf", "tr/a.stf", "old/a.stf", "afile.stf")}
        for args, said in cases:
            with self.subTest(args):
                result = self.run_qk("merge", *args, expect=2)
                self.assertIn(said, result.stderr.decode())
                self.assertEqual(before, {name: self.get(name) for name in before})
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "new", "sub")))
        self.assertEqual(["a.stf"], os.listdir(os.path.join(self.dir, "links")))

    def test_two_files_are_merged_as_two_folders_of_one_table(self):
        self.put("old/a.stf", [(1, b"keep", "Keep"), (2, b"edit", "Before"), (3, b"door", "Open the door")])
        self.put("tr/a.stf", [(1, b"keep", "そのまま"), (2, b"edit", "前"), (3, b"door", "扉を開ける")])
        self.put("tr/a.stf.review", b"# quillkit review 2\nreviewed\t1\tkeep\tKeep\nnote\t2\tedit\tA note\n")
        self.put("new/a.stf", [(1, b"keep", "Keep"), (2, b"edit", "After"), (4, b"gate", "Open the doors")])
        folder = self.run_qk("merge", "new", "tr", "--old", "old", "-o", "out", "--report", "folder.tsv")
        single = self.run_qk("merge", "new/a.stf", "tr/a.stf", "--old", "old/a.stf", "-o", "one.stf",
                             "--report", "one.tsv")
        self.assertEqual("そのまま 1、新規 1、変更 1、削除 1\n", single.stdout.decode())
        self.assertTrue(folder.stdout.decode().startswith("そのまま 1、新規 1、変更 1、削除 1、"))
        self.assertEqual(self.get("one.stf"), self.get("out/a.stf"))
        self.assertEqual(self.get("one.stf.review"), self.get("out/a.stf.review"))
        # the folder's report: the file's columns with the tables' beside them
        one = rows(self.get("one.tsv"))
        self.assertEqual(one, [r[1:9] + r[10:13] for r in rows(self.get("folder.tsv"))])
        self.assertEqual(["changed", "new"], [r[0] for r in one[1:]])


def main():
    args = sys.argv[1:]
    if "--runner" in args:
        at = args.index("--runner")
        folders_test.RUNNER = args[at + 1].split()
        del args[at:at + 2]
    folders_test.QUILLKIT = os.path.abspath(args[0])
    unittest.main(argv=[sys.argv[0]] + args[1:])


if __name__ == "__main__":
    main()
