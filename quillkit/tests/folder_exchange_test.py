#!/usr/bin/env python3
"""quillkit's exchange formats over folders: po/unpo and xliff/unxliff of
every table below a folder, one file per table under its relative name, with
the translators' tools as judges (gettext's msgfmt -c, translate-toolkit's
pocount, polib, OmegaT), and the README's version update of a whole game.

Usage: folder_exchange_test.py QUILLKIT [--runner CMD]
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import folders_test  # noqa: E402
import judges  # noqa: E402
from folders_test import stf  # noqa: E402
import end_to_end as e2e  # noqa: E402
from end_to_end import read_stf  # noqa: E402

import polib  # noqa: E402

# A small game: tables at the top and in a subfolder, one with a table file
# name in capitals, one without a translation yet.
SOURCE = {
    "a.stf": [(1, b"start", "Start"), (2, b"door", "Close the door"), (3, b"hp", "%s has %d HP"),
              (4, b"count", "100")],
    "ui/menu.stf": [(1, b"quit", "Quit"), (2, b"save", "Save the game"), (3, b"load", "Load a saved game")],
    "ui/deep/Items.STF": [(1, b"sword", "A rusty sword")],
    "quest.stf": [(1, b"q1", "Find the key"), (2, b"q2", "Open the gate")],
}
TRANSLATION = {
    "a.stf": [(1, b"start", "開始"), (2, b"door", "扉を開ける"), (3, b"hp", "%s の HP は %d"), (4, b"count", "100")],
    "ui/menu.stf": [(1, b"quit", "終了"), (2, b"save", "")],
    "ui/deep/Items.STF": [(1, b"sword", "A rusty sword")],
}
# "door" was translated for another source; "start" carries the translator's note.
A_REVIEW = (b"# quillkit review 1\nneeds-review\t2\tdoor\tOpen the door\n"
            + "note\t1\tstart\tメニューの最初\n".encode())
CATALOGS = ["a.po", "quest.po", "ui/deep/Items.po", "ui/menu.po"]


class ExchangeFoldersTest(folders_test.FoldersTest):
    def make_game(self):
        for name, entries in SOURCE.items():
            self.put("src/" + name, entries)
        for name, entries in TRANSLATION.items():
            self.put("tr/" + name, entries)
        self.put("tr/a.stf.review", A_REVIEW)

    def get(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def files(self, folder):
        top = os.path.join(self.dir, folder)
        return sorted(os.path.relpath(os.path.join(d, f), top).replace(os.sep, "/")
                      for d, _, fs in os.walk(top) for f in fs)

    def texts(self, name):
        return [(i, n, t) for i, n, t in read_stf(self.get(name))]

    def tool(self, *args, expect=0):
        result = subprocess.run(list(args), cwd=self.dir, capture_output=True)
        self.assertEqual(expect, result.returncode, " ".join(args) + ": " + result.stderr.decode())
        return result

    def snapshot(self, folder):
        return {name: self.get(folder + "/" + name) for name in self.files(folder)}


class PoFoldersTest(ExchangeFoldersTest):
    def test_a_catalog_per_table_that_msgfmt_accepts_and_back_with_marks_and_notes(self):
        self.make_game()
        self.put("tr/stray.stf", [(1, b"x", "原文なし")])
        result = self.run_qk("po", "src", "tr", "-o", "po")
        self.assertIn("tr/stray.stf: src にないテーブルです", result.stderr.decode())
        self.assertEqual(CATALOGS, self.files("po"))
        for name in CATALOGS:
            self.tool("msgfmt", "-c", "-o", os.devnull, "po/" + name)
        po = polib.pofile(os.path.join(self.dir, "po/a.po"))
        a = {e.msgctxt: e for e in po}
        self.assertEqual(["fuzzy"], a["door"].flags)
        self.assertEqual("メニューの最初", a["start"].tcomment)
        quest = polib.pofile(os.path.join(self.dir, "po/quest.po"))
        self.assertEqual(["", ""], [e.msgstr for e in quest], "a table without its translation: empty msgstr")
        self.assertIn(b"Project-Id-Version: ui/menu.stf", self.get("po/ui/menu.po"))
        # The translator clears one mark, translates in the new table and leaves a note; the rest as it was.
        a["door"].flags.remove("fuzzy")
        a["door"].previous_msgid = None
        a["door"].msgstr = "扉を閉める"
        a["hp"].tcomment = "HP は英字のまま"
        po.save(os.path.join(self.dir, "po/a.po"))
        quest = polib.pofile(os.path.join(self.dir, "po/quest.po"))
        quest[0].msgstr = "鍵を探す"
        quest.save(os.path.join(self.dir, "po/quest.po"))
        self.put("po/extra.pot", b"not read: a template holds no translation")
        result = self.run_qk("unpo", "po", "-o", "tr", "--fill", "--source", "src")
        # translated: a.po's four (the cleared one among them), q1, quit and the sword left as its source
        self.assertEqual("訳あり 7、要確認 0 (未訳扱い)、未訳 3\n", result.stdout.decode())
        self.assertEqual(["a.stf", "a.stf.review", "quest.stf", "quest.stf.review", "stray.stf",
                          "ui/deep/Items.STF", "ui/menu.stf", "ui/menu.stf.review"], self.files("tr"))
        self.assertEqual([(1, b"start", "開始"), (2, b"door", "扉を閉める"), (3, b"hp", "%s の HP は %d"),
                          (4, b"count", "100")], self.texts("tr/a.stf"))
        self.assertEqual([(1, b"q1", "鍵を探す"), (2, b"q2", "Open the gate")], self.texts("tr/quest.stf"))
        review = self.get("tr/a.stf.review").decode()
        self.assertIn("reviewed\t2\tdoor\tClose the door\n", review)
        self.assertIn("note\t1\tstart\tメニューの最初\n", review)
        self.assertIn("note\t3\thp\tHP は英字のまま\n", review)
        self.assertIn("new\t2\tq2\tOpen the gate\n", self.get("tr/quest.stf.review").decode())
        self.assertEqual(b"", self.run_qk("check", "src", "tr", "--kinds", "needs-review").stdout)

    def test_an_entry_moved_to_another_table_keeps_its_translation_and_notes(self):
        self.put("old/a.stf", [(1, b"x", "Take the sword"), (2, b"z", "Drop it")])
        self.put("old/b.stf", [(1, b"y", "Stay")])
        self.put("tr/a.stf", [(1, b"x", "剣を取る"), (2, b"z", "捨てる")])
        self.put("tr/a.stf.review", "# quillkit review 1\nnote\t1\tx\t武器の名前\n".encode())
        self.put("tr/b.stf", [(1, b"y", "待つ")])
        # 1.1: a.stf gone, its entries in b.stf (one of them changed)
        self.put("new/b.stf", [(1, b"y", "Stay"), (2, b"x", "Take the sword"), (3, b"z", "Drop it now")])
        result = self.run_qk("po", "new", "tr", "--old", "old", "-o", "po")
        self.assertIn("tr/a.stf: new にないテーブルです", result.stderr.decode())
        b = {e.msgctxt: e for e in polib.pofile(os.path.join(self.dir, "po/b.po"))}
        self.assertEqual(("剣を取る", False, "武器の名前"), (b["x"].msgstr, b["x"].fuzzy, b["x"].tcomment))
        self.assertEqual(("捨てる", True, "Drop it"), (b["z"].msgstr, b["z"].fuzzy, b["z"].previous_msgid))

    def test_one_table_is_a_folder_of_one(self):
        self.make_game()
        alone = self.run_qk("po", "src/a.stf", "tr/a.stf").stdout
        self.run_qk("po", "src/a.stf", "tr/a.stf", "-o", "one.po")
        self.run_qk("po", "src", "tr", "-o", "po")
        self.assertEqual(alone, self.get("one.po"))
        self.assertEqual(alone, self.get("po/a.po"))
        self.run_qk("unpo", "po/a.po", "-o", "a.stf", "--use-fuzzy")
        self.run_qk("unpo", "po", "-o", "back", "--use-fuzzy")
        self.assertEqual(self.get("a.stf"), self.get("back/a.stf"))
        self.assertEqual(self.get("a.stf.review"), self.get("back/a.stf.review"))

    def test_template_writes_pot_files_without_translations(self):
        self.make_game()
        self.run_qk("po", "src", "--template", "-o", "pot")
        self.assertEqual([n[:-3] + ".pot" for n in CATALOGS], self.files("pot"))
        for name in self.files("pot"):
            catalog = polib.pofile(os.path.join(self.dir, "pot", name))
            self.assertEqual({""}, {e.msgstr for e in catalog}, name)
            self.assertEqual([], [e for e in catalog if e.fuzzy], name)
        # msgmerge brings a translated catalog to a template as gettext's tools do
        self.run_qk("po", "src", "tr", "-o", "po")
        self.tool("msgmerge", "--quiet", "po/ui/menu.po", "pot/ui/menu.pot", "-o", "mm.po")
        self.tool("msgfmt", "-c", "-o", os.devnull, "mm.po")
        self.assertEqual(self.run_qk("po", "src/a.stf").stdout, self.run_qk("po", "src/a.stf", "--template").stdout)
        for args in (["src", "tr"], ["src", "--tm", "m.tmx"]):
            with self.subTest(args=args):
                err = self.run_qk("po", *args, "--template", "-o", "x", expect=2).stderr.decode()
                self.assertIn("quillkit: po: --template", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))

    def test_folders_and_files_mixed_or_no_output_folder_are_usage_errors(self):
        self.make_game()
        self.run_qk("po", "src", "tr", "-o", "po")
        cases = [["po", "src/a.stf", "tr", "-o", "x"], ["po", "src", "tr/a.stf", "-o", "x"],
                 ["po", "src", "tr", "--old", "src/a.stf", "-o", "x"], ["po", "src", "tr"],
                 ["xliff", "src", "tr"], ["unpo", "po", "-o", "x", "--source", "src/a.stf"],
                 ["unpo", "po", "-o", "src/a.stf"], ["po", "src", "-o", "src/a.stf"]]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_qk(*args, expect=2)
                self.assertIn("quillkit: %s: " % args[0], result.stderr.decode())
                self.assertIn("--help", result.stderr.decode())
                self.assertEqual(b"", result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))

    def test_tables_are_never_written_into_a_folder_read(self):
        self.make_game()
        self.run_qk("po", "src", "tr", "-o", "po")
        self.run_qk("xliff", "src", "tr", "-o", "xlf")
        before = self.snapshot(".")
        cases = [(["unpo", "po", "-o", "po/tr"], "po/tr: 入力のフォルダー po の中には書けません"),
                 (["unpo", "po", "-o", "src", "--source", "src"], "src: 入力のフォルダー src の中には書けません"),
                 (["unpo", "po", "-o", ".", "--source", "src"], ".: 入力のフォルダー po を含むフォルダーには書けません"),
                 (["unxliff", "xlf", "-o", "xlf"], "xlf: 入力のフォルダー xlf の中には書けません")]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertIn("quillkit: " + message, self.run_qk(*args, expect=2).stderr.decode())
                self.assertEqual(before, self.snapshot("."))

    def test_names_that_would_be_one_file_are_refused(self):
        self.put("src/a.stf", [(1, b"a", "one")])
        self.put("src/a.STF", [(1, b"a", "two")])
        self.put("src/b.stf", [(1, b"b", "three")])
        for command, extension in (("po", ".po"), ("xliff", ".xlf")):
            with self.subTest(command=command):
                err = self.run_qk(command, "src", "-o", "out", expect=2).stderr.decode()
                self.assertIn("a.STF と a.stf は同じファイル a" + extension, err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))
        self.put("po/ui/x.po", self.run_qk("po", "src/b.stf").stdout)
        self.put("po/UI/X.PO", self.run_qk("po", "src/b.stf").stdout)
        err = self.run_qk("unpo", "po", "-o", "tr", expect=2).stderr.decode()
        self.assertIn("UI/X.PO と ui/x.po は同じファイル", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "tr")))

    def test_one_refused_catalog_writes_nothing_and_is_named_with_its_line(self):
        self.make_game()
        self.run_qk("po", "src", "tr", "-o", "po")
        before = self.snapshot("tr")
        cases = [("a plural message", b'\nmsgctxt "p"\nmsgid "one"\nmsgid_plural "many"\nmsgstr[0] "1"\n', 4),
                 ("a message without msgstr", b'\nmsgctxt "p"\nmsgid "x"\n', 2)]
        menu = self.get("po/ui/menu.po")
        for what, tail, line in cases:
            with self.subTest(what):
                self.put("po/ui/menu.po", menu + tail)
                err = self.run_qk("unpo", "po", "-o", "tr", "--fill", expect=2).stderr.decode()
                self.assertIn("quillkit: po/ui/menu.po:%d:" % (menu.count(b"\n") + line), err)
                self.assertIn("quillkit: po: 受け付けられないカタログが 1 件あるので、何も書きませんでした", err)
                self.assertEqual(before, self.snapshot("tr"))
        # a catalog of another version, against --source
        self.put("po/ui/menu.po", menu)
        self.put("src2/" + "a.stf", SOURCE["a.stf"])
        self.put("src2/quest.stf", SOURCE["quest.stf"])
        self.put("src2/ui/deep/Items.STF", SOURCE["ui/deep/Items.STF"])
        self.put("src2/ui/menu.stf", [(1, b"quit", "Quit now"), (2, b"save", "Save the game"),
                                      (3, b"load", "Load a saved game")])
        err = self.run_qk("unpo", "po", "-o", "tr", "--source", "src2", expect=2).stderr.decode()
        self.assertIn("po/ui/menu.po: 番号 1 (quit): msgid が SOURCE の原文と違います", err)
        self.assertEqual(before, self.snapshot("tr"))

    def test_a_table_no_catalog_can_carry_writes_no_catalog_of_the_folder(self):
        self.make_game()
        self.run_qk("po", "src", "tr", "-o", "po")
        before = self.snapshot("po")
        self.put("tr/ui/menu.stf", [(1, b"quit", "終了\x00"), (2, b"save", "")])
        err = self.run_qk("po", "src", "tr", "-o", "po", expect=2).stderr.decode()
        self.assertIn("quillkit: tr/ui/menu.stf: 番号 1 (quit): テキストに U+0000 があり", err)
        self.assertEqual(before, self.snapshot("po"))

    def test_a_folder_that_cannot_be_written_leaves_every_file_as_it_was(self):
        self.make_game()
        self.run_qk("po", "src", "tr", "-o", "po")
        self.run_qk("xliff", "src", "tr", "-o", "xlf")
        self.put("out/a.po", b"old a")
        self.put("out/ui", b"a file where a folder must go")
        err = self.run_qk("po", "src", "tr", "-o", "out", expect=2).stderr.decode()
        self.assertIn("out/ui/", err)
        self.assertEqual(["a.po", "ui"], self.files("out"))
        self.assertEqual(b"old a", self.get("out/a.po"))
        # the tables read back: every one, or none
        for command, folder in (("unpo", "po"), ("unxliff", "xlf")):
            with self.subTest(command=command):
                self.put("back/a.stf", stf([(1, b"start", "old")]))
                self.put("back/ui", b"a file where a folder must go")
                before = self.snapshot("back")
                err = self.run_qk(command, folder, "-o", "back", expect=2).stderr.decode()
                self.assertIn("back/ui/", err)
                self.assertEqual(before, self.snapshot("back"))


class PocountTest(ExchangeFoldersTest):
    def test_pocount_over_the_folder_of_catalogs_totals_what_stats_counts(self):
        self.make_game()
        figures = json.loads(self.run_qk("stats", "src", "tr", "--format", "json").stdout)["total"]
        self.run_qk("po", "src", "tr", "-o", "po")
        rows = self.tool("pocount", "--csv", "po").stdout.decode().splitlines()[1:]
        self.assertEqual(len(CATALOGS), len(rows))
        # Translated, Fuzzy and Untranslated Messages and Source Words, summed over the catalogs
        counted = [sum(int(row.split(",")[k]) for row in rows) for k in (1, 2, 4, 5, 6, 7)]
        # pocount counts the source itself as translated, and the entries stats leaves out of the
        # work (a source of a number alone, "100": one word) as whatever their msgstr makes them.
        translated = figures["translated"]["entries"] + figures["same_as_source"]["entries"]
        words = figures["translated"]["words"] + figures["same_as_source"]["words"]
        self.assertEqual(1, figures["not_work"])
        self.assertEqual([translated + 1, words + 1, figures["fuzzy"]["entries"],
                          figures["fuzzy"]["words"], figures["untranslated"]["entries"],
                          figures["untranslated"]["words"]], counted)


class XliffFoldersTest(ExchangeFoldersTest):
    def test_an_xliff_per_table_and_back_with_marks_and_notes(self):
        self.make_game()
        self.run_qk("xliff", "src", "tr", "-o", "xlf")
        self.assertEqual([n[:-3] + ".xlf" for n in CATALOGS], self.files("xlf"))
        self.assertIn(b'<file original="ui/menu.stf"', self.get("xlf/ui/menu.xlf"))
        alone = self.run_qk("xliff", "src/a.stf", "tr/a.stf").stdout.replace(b"src/a.stf", b"a.stf")
        self.assertEqual(alone, self.get("xlf/a.xlf"))
        self.run_qk("unxliff", "xlf", "-o", "back", "--use-fuzzy")
        # (a new folder: the table of Items.xlf is Items.stf; into tr it would be Items.STF again)
        self.assertEqual(["a.stf", "a.stf.review", "quest.stf", "ui/deep/Items.stf", "ui/menu.stf"],
                         self.files("back"))
        for name in TRANSLATION:
            translated = dict(((i, n), t) for i, n, t in TRANSLATION[name])
            self.assertEqual([translated.get((i, n), "") for i, n, _ in SOURCE[name]],
                             [t for _, _, t in self.texts("back/" + name.replace(".STF", ".stf"))], name)
        self.assertEqual([""] * 2, [t for _, _, t in self.texts("back/quest.stf")])
        review = self.get("back/a.stf.review").decode()
        self.assertIn("needs-review\t2\tdoor\tClose the door\n", review)
        self.assertIn("note\t1\tstart\tメニューの最初\n", review)

    def test_a_broken_file_in_a_folder_writes_nothing(self):
        self.make_game()
        self.run_qk("xliff", "src", "tr", "-o", "xlf")
        text = self.get("xlf/ui/menu.xlf")
        self.put("xlf/ui/menu.xlf", text.replace(b"</body>", b"<trans-unit id='9'></body>"))
        before = self.snapshot("tr")
        err = self.run_qk("unxliff", "xlf", "-o", "tr", expect=2).stderr.decode()
        self.assertRegex(err, r"quillkit: xlf/ui/menu\.xlf:\d+:")
        self.assertIn("何も書きませんでした", err)
        self.assertEqual(before, self.snapshot("tr"))

    def test_a_cat_tool_translates_the_folder_of_xliff(self):
        # OmegaT's project holds our folder of XLIFF files as its source
        # tree and writes the same tree, translated, as its target.
        self.make_game()
        project = os.path.join(self.dir, "project")
        for folder in ("target", "tm/auto", "glossary", "dictionary", "omegat"):
            os.makedirs(os.path.join(project, folder))
        self.put("m/a.stf", [(1, b"k", "Find the key")])
        self.put("mt/a.stf", [(1, b"k", "鍵を探す")])
        self.run_qk("xliff", "src", "tr", "-o", "project/source")
        self.put("project/tm/auto/m.tmx", self.run_qk("tmx", "m/a.stf", "mt/a.stf").stdout)
        self.put("project/omegat.project", OMEGAT_PROJECT)
        done = judges.run(["java", "-Djava.awt.headless=true", "-jar", OMEGAT_JAR, ".", "--mode=console-translate"],
                          project, timeout=300, env=dict(os.environ, HOME=os.path.join(self.dir, "home")))
        self.assertEqual(0, done.returncode, done.stdout.decode(errors="replace")[-2000:])
        self.assertEqual([n[:-3] + ".xlf" for n in CATALOGS], self.files("project/target"))
        self.run_qk("unxliff", "project/target", "-o", "back", "--fill")
        self.assertEqual([(1, b"q1", "鍵を探す"), (2, b"q2", "Open the gate")], self.texts("back/quest.stf"))
        self.assertEqual([(1, b"quit", "終了"), (2, b"save", "Save the game"), (3, b"load", "Load a saved game")],
                         self.texts("back/ui/menu.stf"))
        self.assertEqual("%s の HP は %d", self.texts("back/a.stf")[2][2])
        self.assertIn("new\t2\tq2\tOpen the gate\n", self.get("back/quest.stf.review").decode())


class WalkThroughTest(ExchangeFoldersTest):
    """The README's version update of a whole game, step by step."""

    def make_versions(self):
        self.put("game-1.0/ui/menu.stf", [(1, b"start", "Start"), (2, b"door", "Open the door"),
                                          (3, b"quit", "Quit")])
        self.put("game-1.0/quest/intro.stf", [(1, b"hello", "Hello, {name}!"), (2, b"gold", "You found {0} gold")])
        self.put("game-1.0/items.stf", [(1, b"sword", "A rusty sword")])
        self.put("ja-1.0/ui/menu.stf", [(1, b"start", "開始"), (2, b"door", "扉を開ける"), (3, b"quit", "終了")])
        self.put("ja-1.0/quest/intro.stf", [(1, b"hello", "こんにちは、{name}!"), (2, b"gold", "{0} ゴールドを見つけた")])
        self.put("ja-1.0/items.stf", [(1, b"sword", "錆びた剣")])
        # 1.1: a source changed, an entry added, items.stf gone, a new chapter
        self.put("game-1.1/ui/menu.stf", [(1, b"start", "Start"), (2, b"door", "Close the door"),
                                          (3, b"quit", "Quit"), (4, b"menu_quit", "Quit")])
        self.put("game-1.1/quest/intro.stf", [(1, b"hello", "Hello, {name}!"), (2, b"gold", "You found {0} gold")])
        self.put("game-1.1/quest/ch2.stf", [(1, b"gate", "Open the gate")])

    def translate(self, done):
        """The translator's edits in every catalog: each fuzzy one confirmed (its text made
        for the new source), each empty one translated; done says which, by msgctxt."""
        for name in self.files("po"):
            path = os.path.join(self.dir, "po", name)
            catalog = polib.pofile(path)
            for entry in catalog:
                if entry.msgctxt not in done:
                    continue
                if entry.fuzzy:
                    entry.flags.remove("fuzzy")
                    entry.previous_msgid = None
                entry.msgstr = done[entry.msgctxt]
            catalog.save(path)

    def test_a_version_update_of_a_whole_game(self):
        self.make_versions()
        changes = [r[:3] for r in folders_test.rows(self.run_qk("diff", "game-1.0/", "game-1.1/", expect=1).stdout)]
        self.assertEqual([["changed", "ui/menu.stf", "ui/menu.stf"], ["added", "", "ui/menu.stf"]],
                         [r for r in changes if r[0] in ("changed", "added") and r[2] == "ui/menu.stf"])
        self.assertIn(["table-removed", "items.stf", ""], changes)
        self.assertIn(["table-added", "", "quest/ch2.stf"], changes)
        # The catalogs of 1.1 from the translation of 1.0: the changed entry fuzzy with its old
        # translation, the new one with the translation of its very text, the new chapter empty.
        result = self.run_qk("po", "game-1.1/", "ja-1.0/", "--old", "game-1.0/", "-o", "po/")
        self.assertIn("ja-1.0/items.stf: game-1.1/ にないテーブルです", result.stderr.decode())
        self.assertEqual(["quest/ch2.po", "quest/intro.po", "ui/menu.po"], self.files("po"))
        for name in self.files("po"):
            self.tool("msgfmt", "-c", "-o", os.devnull, "po/" + name)
        menu = {e.msgctxt: e for e in polib.pofile(os.path.join(self.dir, "po/ui/menu.po"))}
        self.assertEqual(("扉を開ける", "Open the door", True),
                         (menu["door"].msgstr, menu["door"].previous_msgid, menu["door"].fuzzy))
        self.assertEqual(("終了", True), (menu["menu_quit"].msgstr, menu["menu_quit"].fuzzy))
        # one memory of the project: the new chapter is offered what another table's entry was translated
        gate = polib.pofile(os.path.join(self.dir, "po/quest/ch2.po"))[0]
        self.assertEqual(("扉を開ける", "Open the door", True), (gate.msgstr, gate.previous_msgid, gate.fuzzy))
        # Half done: the door confirmed, the rest left as it was; what is left stays marked.
        self.translate({"door": "扉を閉める"})
        result = self.run_qk("unpo", "po/", "-o", "ja-1.1/", "--fill", "--use-fuzzy", "--source", "game-1.1/")
        self.assertEqual("訳あり 5、要確認 2 (使用)、未訳 0\n", result.stdout.decode())
        rows = [r[:4] for r in folders_test.rows(self.run_qk("check", "game-1.1/", "ja-1.1/", expect=1).stdout)]
        self.assertEqual([["quest/ch2.stf", "needs-review", "1", "gate"], ["ui/menu.stf", "needs-review", "4", "menu_quit"]],
                         [r for r in rows if r[1] in ("empty", "needs-review")])
        # The catalogs again, from where the translation stands; the rest translated; ready to ship.
        self.run_qk("po", "game-1.1/", "ja-1.1/", "-o", "po/")
        self.assertEqual(["扉を閉める"], [e.msgstr for e in polib.pofile(os.path.join(self.dir, "po/ui/menu.po"))
                                          if e.msgctxt == "door"])
        self.translate({"menu_quit": "終了", "gate": "門を開ける"})  # as "quit" has it: check looks across tables
        result = self.run_qk("unpo", "po/", "-o", "ja-1.1/", "--fill", "--use-fuzzy", "--source", "game-1.1/")
        self.assertEqual("訳あり 7、要確認 0 (使用)、未訳 0\n", result.stdout.decode())
        self.assertEqual(b"", self.run_qk("check", "game-1.1/", "ja-1.1/").stdout)
        self.assertEqual(["quest/ch2.stf", "quest/ch2.stf.review", "quest/intro.stf", "ui/menu.stf",
                          "ui/menu.stf.review"], self.files("ja-1.1"))
        # the mark the first unpo left and the translator cleared since is a confirmation now
        self.assertEqual(b"reviewed\t4\tmenu_quit\tQuit\n", self.get("ja-1.1/ui/menu.stf.review").split(b"source\n")[1])


    def test_the_readme_version_update_of_a_game_runs_as_written(self):
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        block = readme.split("### A version update, step by step", 1)[1].split("```sh\n")[1].split("```", 1)[0]
        commands = [line.split("  #")[0].strip() for line in block.splitlines() if line.startswith("quillkit ")]
        self.assertEqual(["diff", "merge", "check", "po", "unpo", "check"], [c.split()[1] for c in commands])
        self.make_versions()
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(folders_test.QUILLKIT, os.path.join(bin_dir, "quillkit"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        expected = iter([1, 0, 1, 0, 0, 0])
        # The review state of ui/menu.stf after each step: merge marks, check and po only read,
        # unpo turns the marks the translator cleared into confirmations.
        head = b"# quillkit review %d\n# state\tindex\tname\tsource\n"
        merged = head % 2 + b"needs-review\t2\tdoor\tOpen the door\nnew\t4\tmenu_quit\tQuit\n"
        confirmed = head % 1 + b"reviewed\t2\tdoor\tClose the door\n"
        review_after = iter([None, merged, merged, merged, confirmed, confirmed])
        for command in commands:
            result = subprocess.run(["bash", "-c", command], cwd=self.dir, env=env, capture_output=True)
            self.assertEqual(next(expected), result.returncode, command + ": " + result.stderr.decode())
            review = next(review_after)
            if review is not None:
                self.assertEqual(review, e2e.review_records(self.get("ja-1.1/ui/menu.stf.review")), command)
            if command.split()[1] == "merge":
                self.assertIn("テーブルの追加 1、テーブルの削除 1", result.stdout.decode())
            if command.split()[1] == "po":
                for name in self.files("po"):
                    self.tool("msgfmt", "-c", "-o", os.devnull, "po/" + name)
                # the translator's work in a catalog editor: every fuzzy or empty message translated
                self.translate({"door": "扉を閉める", "menu_quit": "終了", "gate": "門を開ける"})
        self.assertEqual(b"", result.stdout)
        self.assertEqual([(1, b"start", "開始"), (2, b"door", "扉を閉める"), (3, b"quit", "終了"), (4, b"menu_quit", "終了")],
                         self.texts("ja-1.1/ui/menu.stf"))


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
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


if __name__ == "__main__":
    folders_test.main()
