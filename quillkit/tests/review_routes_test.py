#!/usr/bin/env python3
"""The review state and the translator's notes through every route out of
quillkit and back: xliff/unxliff, sheet/unsheet, dump --with-source/import,
with the review file compared before and after; and tmx, which leaves out
what is still to be looked at.

Usage: review_routes_test.py QUILLKIT
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_stf, stf  # noqa: E402

QUILLKIT = None
XLIFF = "urn:oasis:names:tc:xliff:document:1.2"

SOURCE = [(1, b"door", "Close the door"), (2, b"ok", "OK"), (3, b"title", "Title"), (4, b"fresh", "Brand new")]
# door was translated for "Open the door"; fresh is filled with its source, not translated yet.
TRANSLATION = [(1, b"door", "扉を開ける"), (2, b"ok", "OK"), (3, b"title", "題"), (4, b"fresh", "Brand new")]
REVIEW = ("# quillkit review 2\n"
          "needs-review\t1\tdoor\tOpen the door\n"
          "reviewed\t3\ttitle\tTitle\n"
          "note\t3\ttitle\tKeep it short\\non a button\n"
          "new\t4\tfresh\tBrand new\n")


def marks(text):
    """A review file's lines by kind and name: {("reviewed", "title"): "Title", ...}."""
    found = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            kind, _, name, value = line.split("\t")[:4]
            found[(kind, name)] = value
    return found


class ReviewRoutesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillkit-routes")
        self.write("en.stf", stf(SOURCE))
        self.write("ja.stf", stf(TRANSLATION))
        self.write("ja.stf.review", REVIEW.encode())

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
        err = done.stderr.decode(errors="replace")
        self.assertEqual(status, done.returncode, err)
        return done.stdout.decode(), err

    # Each route: writes the file, applies a translator's edits to it
    # ({name: (translation or None, confirmed, note or None)}), reads it back
    # into back.stf with the options given.

    def xliff_route(self, edits, options):
        self.write("f.xlf", self.run_kit("xliff", "en.stf", "ja.stf")[0].encode())
        ElementTree.register_namespace("", XLIFF)
        tree = ElementTree.parse(self.path("f.xlf"))
        for unit in tree.iter("{%s}trans-unit" % XLIFF):
            if unit.get("resname") not in edits:
                continue
            text, confirmed, note = edits[unit.get("resname")]
            target = unit.find("{%s}target" % XLIFF)
            if text is not None:
                target.text = text
            if confirmed:
                target.set("state", "translated")
                unit.set("approved", "yes")
            if note is not None:
                notes = [n for n in unit.iter("{%s}note" % XLIFF) if n.get("from") == "translator"]
                (notes[0] if notes else ElementTree.SubElement(unit, "{%s}note" % XLIFF, {"from": "translator"})).text = note
        tree.write(self.path("f.xlf"), encoding="UTF-8", xml_declaration=True)
        self.run_kit("unxliff", "f.xlf", "-o", "back.stf", *options)

    def sheet_route(self, edits, options):
        self.run_kit("sheet", "en.stf", "ja.stf", "-o", "s.xlsx")
        book = openpyxl.load_workbook(self.path("s.xlsx"))
        rows = list(book.worksheets[0].iter_rows())
        header = [c.value for c in rows[0]]
        for row in rows[1:]:
            if row[1].value not in edits:
                continue
            text, confirmed, note = edits[row[1].value]
            if text is not None:
                row[3].value = text
            if confirmed:
                row[4].value = "翻訳済み"
            if note is not None:
                row[header.index("メモ")].value = note
        book.save(self.path("s.xlsx"))
        self.run_kit("unsheet", "s.xlsx", "-o", "back.stf", "--source", "en.stf", *options)

    def csv_route(self, edits, options):
        out, _ = self.run_kit("dump", "ja.stf", "--with-source", "en.stf")
        rows = list(csv.reader(io.StringIO(out[1:], newline="")))
        for row in rows[1:]:
            if row[1] not in edits:
                continue
            text, confirmed, note = edits[row[1]]
            if text is not None:
                row[3] = text
            if confirmed:
                row[4] = "翻訳済み"
            if note is not None:
                row[rows[0].index("notes")] = note
        text = io.StringIO(newline="")
        csv.writer(text, lineterminator="\r\n").writerows(rows)
        self.write("w.csv", ("\ufeff" + text.getvalue()).encode())
        self.run_kit("import", "w.csv", "-o", "back.stf")  # (it takes every text as it is)

    ROUTES = ("xliff", "sheet", "csv")

    def go(self, route, edits, options=(), in_place=False):
        for name in ("back.stf", "back.stf.review"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
            if in_place:  # back.stf is the translation itself
                shutil.copy(self.path(name.replace("back", "ja")), self.path(name))
        getattr(self, route + "_route")(edits, list(options))
        review = self.read("back.stf.review").decode() if os.path.exists(self.path("back.stf.review")) else ""
        return {n.decode(): t for _, n, t in read_stf(self.read("back.stf"))}, marks(review)

    def test_marks_and_notes_left_alone_come_back_as_they_were(self):
        # Every mark as it was, written back in place: the needs-review one
        # (made for another source) stays to be reviewed, the filler stays new.
        for route in self.ROUTES:
            texts, found = self.go(route, {}, ["--use-fuzzy", "--fill"] if route != "csv" else [], in_place=True)
            self.assertEqual({n.decode(): t for _, n, t in TRANSLATION}, texts, route)
            self.assertEqual({("needs-review", "door"): "Open the door", ("reviewed", "title"): "Title",
                              ("note", "title"): "Keep it short\\non a button", ("new", "fresh"): "Brand new"},
                             found, route)
            out, _ = self.run_kit("check", "en.stf", "back.stf", "--kinds", "needs-review", status=1)
            self.assertEqual(["door"], [line.split("\t")[2] for line in out.splitlines()], route)

    def test_a_translation_edited_or_confirmed_comes_back_reviewed(self):
        # (translator's edits, the texts back where they differ from the
        # translation, the marks back)
        cases = [
            ("edited", {"door": ("扉を閉める", False, "Check the length"), "fresh": ("真新しい", False, None)},
             {"door": "扉を閉める", "fresh": "真新しい"},
             {("reviewed", "door"): "Close the door", ("note", "door"): "Check the length",
              ("reviewed", "fresh"): "Brand new"}),
            # Confirmed as it stands, the filler too: XLIFF's target pre-filled
            # "Brand new" kept as "Brand new" comes back as it is, without
            # --fill (a sheet or CSV shows no text for it: nothing to keep).
            ("confirmed", {"door": (None, True, None), "fresh": (None, True, None)}, {},
             {("reviewed", "door"): "Close the door", ("reviewed", "fresh"): "Brand new"}),
        ]
        for route in self.ROUTES:
            for what, edits, changed, found in cases:
                if what == "confirmed" and route != "xliff":
                    changed, found = {"fresh": ""}, {("reviewed", "door"): "Close the door"}
                texts, back = self.go(route, edits)
                expected = {n.decode(): t for _, n, t in TRANSLATION}
                expected.update(changed)
                self.assertEqual(expected, texts, (route, what))
                found = dict(found)
                found.update({("reviewed", "title"): "Title", ("note", "title"): "Keep it short\\non a button"})
                self.assertEqual(found, back, (route, what))
                self.run_kit("check", "en.stf", "back.stf", "--kinds", "needs-review")

    def test_what_no_route_carries_stays_when_the_translation_is_written_back_in_place(self):
        # A comment that came with an entry goes out in XLIFF and back; the
        # dismissed check kinds go nowhere, and stay where the table is
        # replaced, as the comment does where a route has no room for it.
        self.write("ja.stf.review", (REVIEW.replace("new\t4", "comment\t3\ttitle\tSaid by the innkeeper\n"
                                                     "dismiss\t3\ttitle\tTitle\tunchanged\nnew\t4")).encode())
        for route in self.ROUTES:
            _, found = self.go(route, {}, ["--use-fuzzy", "--fill"] if route != "csv" else [], in_place=True)
            self.assertEqual("Said by the innkeeper", found.get(("comment", "title")), route)
            self.assertEqual("Title", found.get(("dismiss", "title")), route)
            self.assertEqual("Brand new", found.get(("new", "fresh")), route)
        _, found = self.go("xliff", {}, ["--use-fuzzy", "--fill"])
        self.assertEqual("Said by the innkeeper", found.get(("comment", "title")))

    def test_a_mark_left_on_an_unchanged_translation_is_not_taken_without_use_fuzzy(self):
        for route in ("xliff", "sheet"):
            texts, back = self.go(route, {"title": (None, False, "more")})
            self.assertEqual(("", ""), (texts["door"], texts["fresh"]), route)
            self.assertEqual({("reviewed", "title"): "Title", ("note", "title"): "more"}, back, route)

    def test_tmx_leaves_out_what_is_to_be_reviewed_or_not_translated_yet(self):
        out, _ = self.run_kit("tmx", "en.stf", "ja.stf")
        pairs = [tuple(seg.text for seg in tu.iter("seg")) for tu in ElementTree.fromstring(out).iter("tu")]
        # Never the old translation with the new source, nor the filler.
        self.assertEqual([("OK", "OK"), ("Title", "題")], pairs)

    def test_a_status_that_is_no_state_is_refused_with_its_line(self):
        out, _ = self.run_kit("dump", "ja.stf", "--with-source", "en.stf")
        self.write("w.csv", out.replace("要確認", "確認中").encode())
        _, err = self.run_kit("import", "w.csv", "-o", "back.stf", status=2)
        self.assertIn("w.csv:2: 状態 \"確認中\"", err)
        self.assertFalse(os.path.exists(self.path("back.stf")))

    def test_a_file_without_the_new_columns_reads_as_before(self):
        out, _ = self.run_kit("dump", "ja.stf", "--with-source", "en.stf")
        rows = list(csv.reader(io.StringIO(out[1:], newline="")))
        text = io.StringIO(newline="")
        csv.writer(text, lineterminator="\r\n").writerows(row[:6] for row in rows)
        self.write("w.csv", ("\ufeff" + text.getvalue()).encode())
        self.run_kit("import", "w.csv", "-o", "back.stf")
        # The status column alone: door still marked, the untouched filler a translation.
        self.assertEqual({("needs-review", "door"): "Close the door", ("reviewed", "title"): "Title"},
                         marks(self.read("back.stf.review").decode()))


def main():
    global QUILLKIT
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    QUILLKIT = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
