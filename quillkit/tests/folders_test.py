#!/usr/bin/env python3
"""quillkit over folders: diff, stats and check of every table below two
folders, paired by their names relative to the folders, end to end.

Usage: folders_test.py QUILLKIT [--runner CMD]   (CMD, e.g. "wine", runs the program)
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

QUILLKIT = None
RUNNER = []


def stf(entries):
    """The bytes of an STF file of (index, name, text) entries."""
    out = b"\xCD\xAB\x00\x00\x01" + struct.pack("<II", len(entries) + 1, len(entries))
    for index, _, text in entries:
        units = text.encode("utf-16-le", "surrogatepass")
        out += struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2) + units
    for index, name, _ in entries:
        out += struct.pack("<II", index, len(name)) + name
    return out


def rows(out):
    return [line.split("\t") for line in out.decode().split("\n") if line]


class FoldersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillkit-folders")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def put(self, name, entries):
        """Writes a table (or, for bytes, the file as they are), folders on the way included."""
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(entries if isinstance(entries, bytes) else stf(entries))
        return path

    def run_qk(self, *args, expect=0):
        result = subprocess.run(RUNNER + [QUILLKIT] + list(args), cwd=self.dir, capture_output=True, timeout=120)
        if expect is not None:
            self.assertEqual(expect, result.returncode,
                             "quillkit %s: %s%s" % (" ".join(args), result.stderr.decode("utf-8", "replace"),
                                                     result.stdout.decode("utf-8", "replace")[:2000]))
        return result


class DiffFoldersTest(FoldersTest):
    def test_tables_added_removed_and_entries_moved_renamed_changed(self):
        self.put("old/a.stf", [(1, b"keep", "same"), (2, b"edit", "before"), (3, b"old_name", "Renamed text"),
                               (4, b"travel", "goes to b"), (5, b"gone", "removed text")])
        self.put("old/ui/b.stf", [(1, b"stay", "b")])
        self.put("old/lost.stf", [(1, b"x", "lost")])
        self.put("old/notes.txt", b"not a table")
        self.put("new/a.stf", [(1, b"keep", "same"), (2, b"edit", "after"), (7, b"new_name", "Renamed text"),
                               (8, b"fresh", "added text")])
        self.put("new/ui/b.stf", [(1, b"stay", "b"), (9, b"travel", "goes to b, changed")])
        self.put("new/ui/c.stf", [(1, b"c", "new table"), (2, b"elsewhere", "lost")])
        result = self.run_qk("diff", "old", "new/", expect=1)
        self.assertEqual([
            ["changed", "a.stf", "a.stf", "2", "2", "edit", "edit", "before", "after"],
            ["renamed", "a.stf", "a.stf", "3", "7", "old_name", "new_name", "Renamed text", "Renamed text"],
            ["added", "", "a.stf", "", "8", "", "fresh", "", "added text"],
            ["removed", "a.stf", "", "5", "", "gone", "", "removed text", ""],
            ["table-removed", "lost.stf", "", "", "", "", "", "", ""],
            ["moved", "a.stf", "ui/b.stf", "4", "9", "travel", "travel", "goes to b", "goes to b, changed"],
            ["table-added", "", "ui/c.stf", "", "", "", "", "", ""],
            ["added", "", "ui/c.stf", "", "1", "", "c", "", "new table"],
            ["moved", "lost.stf", "ui/c.stf", "1", "2", "x", "elsewhere", "lost", "lost"],
        ], rows(result.stdout))

    def test_a_text_or_name_seen_twice_is_no_move(self):
        # the same text twice on the new side: which one moved cannot be told
        self.put("old/a.stf", [(1, b"one", "Twice"), (2, b"dup", "x")])
        self.put("old/b.stf", [(1, b"dup", "y")])
        self.put("new/c.stf", [(1, b"first", "Twice"), (2, b"second", "Twice")])
        self.put("new/d.stf", [(1, b"dup", "z")])
        out = rows(self.run_qk("diff", "old", "new", expect=1).stdout)
        self.assertEqual(["added", "added", "added"], [r[0] for r in out if r[0] != "table-added" and r[2] in ("c.stf", "d.stf")])
        self.assertEqual(3, len([r for r in out if r[0] == "removed"]))

    def test_same_folders_exit_0_and_a_file_with_a_folder_is_a_usage_error(self):
        for side in ("old", "new"):
            self.put(side + "/ui/a.stf", [(1, b"a", "one")])
            self.put(side + "/z.stf", [(2, b"b", "two")])
        self.assertEqual(b"", self.run_qk("diff", "old", "new").stdout)
        for args in (["old/z.stf", "new"], ["old", "new/z.stf"]):
            result = self.run_qk("diff", *args, expect=2)
            self.assertIn("quillkit: diff: ", result.stderr.decode())
            self.assertIn("--help", result.stderr.decode())

    def test_an_empty_folder_against_one_with_tables(self):
        os.makedirs(os.path.join(self.dir, "empty"))
        self.put("new/a.stf", [(1, b"a", "one")])
        self.assertEqual([["table-added", "", "a.stf", "", "", "", "", "", ""],
                          ["added", "", "a.stf", "", "1", "", "a", "", "one"]],
                         rows(self.run_qk("diff", "empty", "new", expect=1).stdout))
        self.assertEqual(b"", self.run_qk("diff", "empty", "empty").stdout)

    def test_a_broken_table_in_a_folder_is_an_error_naming_it(self):
        self.put("old/a.stf", [(1, b"a", "one")])
        self.put("new/a.stf", b"\xAB\xCD" + b"\0" * 20)
        result = self.run_qk("diff", "old", "new", expect=2)
        self.assertIn("quillkit: new/a.stf: ", result.stderr.decode())
        self.assertEqual(b"", result.stdout)


class CheckFoldersTest(FoldersTest):
    def make_project(self):
        # "Attack" translated one way in a.stf and another in ui/b.stf: only a look across tables finds it
        self.put("src/a.stf", [(1, b"a", "Attack"), (2, b"b", "Quit"), (3, b"gone", "Missing here")])
        self.put("src/ui/b.stf", [(1, b"x", "Attack"), (2, b"y", "Attack")])
        self.put("src/only_source.stf", [(1, b"s", "Untranslated table")])
        self.put("tr/a.stf", [(1, b"a", "攻撃"), (2, b"b", "終了"), (4, b"extra", "余分")])
        self.put("tr/ui/b.stf", [(1, b"x", "アタック"), (2, b"y", "アタック")])
        self.put("tr/only_translation.stf", [(1, b"t", "原文なし")])

    def test_every_line_names_its_table_and_inconsistent_looks_across_tables(self):
        self.make_project()
        result = self.run_qk("check", "src", "tr", expect=1)
        self.assertEqual([
            ["a.stf", "inconsistent", "1", "a"],
            ["a.stf", "missing-translation", "3", "gone"],
            ["a.stf", "missing-source", "4", "extra"],
            ["only_source.stf", "missing-translation", "1", "s"],
            ["only_translation.stf", "missing-source", "1", "t"],
        ], [r[:4] for r in rows(result.stdout)])
        self.assertIn("同じ原文の 3 件中 2 件がこの訳", rows(result.stdout)[0][4])
        self.assertEqual("quillkit: missing-translation 2、missing-source 2、inconsistent 1、合計 5\n",
                         result.stderr.decode())
        # the same tables one by one: what no single table shows
        alone = rows(self.run_qk("check", "src/a.stf", "tr/a.stf", expect=1).stdout)
        self.assertNotIn("inconsistent", [r[0] for r in alone])

    def test_json_holds_the_same_problems_and_the_counts(self):
        self.make_project()
        tsv = rows(self.run_qk("check", "src", "tr", expect=1).stdout)
        report = json.loads(self.run_qk("check", "src", "tr", "--format", "json", expect=1).stdout)
        self.assertEqual([[p["table"], p["kind"], str(p["index"]), p["name"], p["detail"]] for p in report["problems"]],
                         tsv)
        self.assertEqual({"inconsistent": 1, "missing-translation": 2, "missing-source": 2}, report["counts"])
        self.assertEqual(5, report["total"])
        # two files: no table named; nothing found is an empty list
        one = json.loads(self.run_qk("check", "src/a.stf", "tr/a.stf", "--format=json", expect=1).stdout)
        self.assertNotIn("table", one["problems"][0])
        clean = json.loads(self.run_qk("check", "src/ui/b.stf", "tr/ui/b.stf", "--format", "json").stdout)
        self.assertEqual({"problems": [], "counts": {}, "total": 0}, clean)
        self.run_qk("check", "src", "tr", "--format", "xml", expect=2)

    def test_the_project_file_at_the_top_of_the_folder_applies(self):
        self.make_project()
        with open(os.path.join(self.dir, "tr", "quillkit.ini"), "w") as f:
            f.write("[*]\nskip = inconsistent, missing-source\n")
        self.assertEqual(["missing-translation"] * 2,
                         [r[1] for r in rows(self.run_qk("check", "src", "tr", expect=1).stdout)])

    def test_a_file_with_a_folder_is_a_usage_error(self):
        self.make_project()
        result = self.run_qk("check", "src/a.stf", "tr", expect=2)
        self.assertIn("quillkit: check: ", result.stderr.decode())


class StatsFoldersTest(FoldersTest):
    def test_a_line_per_table_and_the_total(self):
        self.put("src/a.stf", [(1, b"a", "Attack now"), (2, b"b", "Quit"), (3, b"n", "100")])
        self.put("src/ui/b.stf", [(1, b"x", "Open the door")])
        self.put("tr/a.stf", [(1, b"a", "攻撃"), (2, b"b", "Quit")])
        self.put("tr/stray.stf", [(1, b"s", "ignored")])
        figures = json.loads(self.run_qk("stats", "src", "tr", "--format", "json").stdout)
        self.assertEqual(["a.stf", "ui/b.stf"], [t["table"] for t in figures["tables"]])
        a, b = figures["tables"]
        # "Quit" left as "Quit" is the source itself, apart from the untranslated
        self.assertEqual((3, 1, 1, 1, 0), (a["entries"], a["not_work"], a["translated"]["entries"],
                                           a["same_as_source"]["entries"], a["untranslated"]["entries"]))
        # a table without its translation is all untranslated
        self.assertEqual({"entries": 1, "characters": 13, "words": 3}, b["untranslated"])
        total = figures["total"]
        self.assertEqual(4, total["entries"])
        self.assertEqual(a["work"]["words"] + b["work"]["words"], total["work"]["words"])
        self.assertEqual(1, total["untranslated"]["entries"])
        self.assertEqual(1, total["same_as_source"]["entries"])
        # each table's figures are what stats says of that table alone
        alone = json.loads(self.run_qk("stats", "src/a.stf", "tr/a.stf", "--format", "json").stdout)
        self.assertEqual(alone, {k: v for k, v in a.items() if k != "table"})
        lines = self.run_qk("stats", "src", "tr").stdout.decode().split("\n")
        self.assertTrue(lines[1].startswith("a.stf "), lines)
        self.assertTrue(lines[2].startswith("ui/b.stf "), lines)
        # entries, work, translated, to review, the source itself, untranslated, with problems, untranslated words
        self.assertEqual(["合計", "4", "3", "1", "0", "1", "1", "2", "3"], lines[3].split())

    def test_a_source_folder_alone_and_an_empty_one(self):
        self.put("src/a.stf", [(1, b"a", "Attack now")])
        self.put("src/b.STF", [(1, b"b", "Quit")])
        figures = json.loads(self.run_qk("stats", "src", "--format", "json").stdout)
        self.assertEqual(["a.stf", "b.STF"], [t["table"] for t in figures["tables"]])
        self.assertEqual(3, figures["total"]["work"]["words"])
        os.makedirs(os.path.join(self.dir, "empty"))
        figures = json.loads(self.run_qk("stats", "empty", "--format", "json").stdout)
        self.assertEqual([], figures["tables"])
        self.assertEqual(0, figures["total"]["entries"])

def main():
    global QUILLKIT, RUNNER
    args = sys.argv[1:]
    if "--runner" in args:
        at = args.index("--runner")
        RUNNER = args[at + 1].split()
        del args[at:at + 2]
    QUILLKIT = os.path.abspath(args[0])
    unittest.main(argv=[sys.argv[0]] + args[1:])


if __name__ == "__main__":
    main()
