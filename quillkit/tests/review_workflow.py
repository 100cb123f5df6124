#!/usr/bin/env python3
"""quillkit through a version update as a translator lives it, with the real
tools as judges: gettext's msgmerge, msgattrib, msgcat and msgfmt -c,
translate-toolkit's pocount, and polib. Fixtures are made here.

Usage: review_workflow.py QUILLKIT
"""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end as e2e  # noqa: E402
from end_to_end import read_stf, stf  # noqa: E402

import polib  # noqa: E402

# Version 1.0 of a source, its translation, and version 1.1: three sources
# changed, two entries added (one with the very text of another under a new
# name, one close to an old text), one removed.
EN_10 = [(1, b"title", "Version 1.0"), (2, b"door", "Open the door"), (3, b"start", "Start"),
         (4, b"quit", "Quit"), (5, b"save", "Save the game"), (6, b"load", "Load a saved game"),
         (7, b"hp", "%s has %d HP"), (8, b"hello", "Hello, {name}!"), (9, b"yes", "Yes"),
         (10, b"no", "No"), (11, b"gold", "You found {0} gold"), (12, b"sword", "A rusty sword"),
         (13, b"shield", "A wooden shield"), (14, b"potion", "Restores 50 HP"), (15, b"map", "World map"),
         (16, b"gone", "An item that goes away"), (17, b"option", "Options"), (18, b"sound", "Sound volume")]
JA_10 = {1: "バージョン 1.0", 2: "扉を開ける", 3: "開始", 4: "終了", 5: "ゲームを保存", 6: "保存したゲームを読み込む",
         7: "%s の HP は %d", 8: "こんにちは、{name}!", 9: "はい", 10: "いいえ", 11: "{0} ゴールドを見つけた",
         12: "錆びた剣", 13: "木の盾", 14: "HP を 50 回復", 15: "世界地図", 16: "消える道具", 17: "設定",
         18: "音量"}
CHANGED = {1: "Version 1.1", 2: "Close the door", 18: "Sound volume (music)"}
ADDED = [(19, b"menu_quit", "Quit"), (20, b"sword2", "A rusty old sword")]


def index_of(entry):
    """The index of a message read by polib ("#: index:N" is its file "index", line N)."""
    return int(entry.occurrences[0][1])


def en_11():
    return [(i, n, CHANGED.get(i, t)) for i, n, t in EN_10 if i != 16] + ADDED


class WorkflowTest(e2e.QuillkitTest):
    def setUp(self):
        super().setUp()
        self.put("en-1.0.stf", stf(EN_10))
        self.put("ja-1.0.stf", stf([(i, n, JA_10[i]) for i, n, _ in EN_10]))
        self.put("en-1.1.stf", stf(en_11()))

    def tool(self, *args, expect=0):
        result = subprocess.run(list(args), cwd=self.dir, capture_output=True)
        self.assertEqual(expect, result.returncode, " ".join(args) + ": " + result.stderr.decode())
        return result

    def texts(self, name):
        return {i: t for i, _, t in read_stf(self.get(name))}

    def msgmerged(self):
        """ja.po of 1.0 brought to 1.1 by msgmerge --previous."""
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        self.put("en.pot", self.run_qk("po", "en-1.1.stf").stdout)
        self.tool("msgmerge", "--quiet", "--previous", "ja.po", "en.pot", "-o", "mm.po")
        return "mm.po"


def translations_by_source(catalog):
    """What a translator reuses: the translation already made for a source text."""
    return {e.msgid: e.msgstr for e in catalog
            if e.msgstr and e.msgstr != e.msgid and "fuzzy" not in e.flags}


class FuzzyTest(WorkflowTest):
    def test_unpo_leaves_what_msgmerge_marked_fuzzy_untranslated(self):
        mm = self.msgmerged()
        fuzzy = {index_of(e) for e in polib.pofile(self.path(mm)) if "fuzzy" in e.flags}
        self.assertTrue({1, 2, 18} <= fuzzy, fuzzy)
        result = self.run_qk("unpo", mm, "-o", "out.stf", "--fill")
        translated = len(EN_10) - 1 - 3
        self.assertEqual("訳あり %d、要確認 %d (未訳扱い)、未訳 %d\n" % (translated, len(fuzzy), 5 - len(fuzzy)),
                         result.stdout.decode())
        out = self.texts("out.stf")
        self.assertEqual("Close the door", out[2], "扉を開ける (open the door) must not ship")
        self.assertEqual("Version 1.1", out[1])
        self.assertEqual("錆びた剣", out[12])
        # What --fill left in the source's words is marked "new", said, and named by check as untranslated.
        self.assertEqual(b"".join(b"new\t%d\t%s\t%s\n" % (i, n, t.encode()) for i, n, t in en_11()
                                  if i in (1, 2, 18, 19, 20)),
                         e2e.review_records(self.get("out.stf.review")).split(b"source\n", 1)[1])
        self.assertIn("mm.po: 要確認 (fuzzy) の訳 %d 件を使いませんでした" % len(fuzzy), result.stderr.decode())
        rows = self.run_qk("check", "en-1.1.stf", "out.stf", expect=1).stdout.decode().splitlines()
        self.assertEqual([("empty", i) for i in (1, 2, 18, 19, 20)],
                         [(r.split("\t")[0], int(r.split("\t")[1])) for r in rows])

    def test_use_fuzzy_takes_them_and_check_names_them(self):
        mm = self.msgmerged()
        self.run_qk("unpo", mm, "-o", "out.stf", "--use-fuzzy")
        self.assertEqual("扉を開ける", self.texts("out.stf")[2])
        self.assertIn(b"needs-review\t2\tdoor\tClose the door\n", self.get("out.stf.review"))
        rows = self.run_qk("check", "en-1.1.stf", "out.stf", expect=1).stdout.decode().splitlines()
        flagged = {int(r.split("\t")[1]) for r in rows if r.startswith("needs-review\t")}
        self.assertTrue({1, 2, 18} <= flagged, rows)

    def test_po_with_old_marks_changed_sources_as_msgmerge_does(self):
        po = self.run_qk("po", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf").stdout
        self.assertIn('#: index:2\n#, fuzzy\n#| msgid "Open the door"\nmsgctxt "door"\nmsgid "Close the door"\n'
                      'msgstr "扉を開ける"\n', po.decode())
        self.put("ja.po", po)
        self.tool("msgfmt", "-c", "-o", os.devnull, "ja.po")
        catalog = polib.pofile(self.path("ja.po"))
        by_index = {index_of(e): e for e in catalog}
        for index in CHANGED:
            self.assertIn("fuzzy", by_index[index].flags)
            self.assertEqual(dict((i, t) for i, _, t in EN_10)[index], by_index[index].previous_msgid)
            self.assertEqual(JA_10[index], by_index[index].msgstr)
        # The renamed key takes the translation made for its very text, the
        # close text the translation of the closest one: both to be checked.
        self.assertEqual(("終了", "Quit"), (by_index[19].msgstr, by_index[19].previous_msgid))
        self.assertEqual(("錆びた剣", "A rusty sword"), (by_index[20].msgstr, by_index[20].previous_msgid))
        self.assertIn("fuzzy", by_index[20].flags)
        counts = self.tool("pocount", "--csv", "ja.po").stdout.decode().splitlines()[-1].split(",")
        # Filename, Translated Messages, Translated Source Words, Translated Target Words,
        # Fuzzy Messages, Fuzzy Source Words, Untranslated Messages, ...
        self.assertEqual(["14", "5", "0"], [counts[1].strip(), counts[4].strip(), counts[6].strip()])
        only_fuzzy = self.tool("msgattrib", "--only-fuzzy", "ja.po").stdout.decode()
        self.assertEqual(5, only_fuzzy.count("#, fuzzy"))


class CountTest(WorkflowTest):
    def test_stats_and_pocount_agree_on_the_catalog_of_the_same_tables(self):
        ja = {i: JA_10[i] for i, _, _ in EN_10}
        ja.update({3: "Start", 9: "Yes", 4: ""})  # two kept as the source (one confirmed so), one empty
        del ja[5]                                # and one missing
        self.put("ja.stf", stf([(i, n, ja[i]) for i, n, _ in EN_10 if i in ja]))
        self.put("ja.stf.review", b"# quillkit review 1\nneeds-review\t6\tload\tLoad a saved game\n"
                                  b"reviewed\t9\tyes\tYes\n")
        figures = json.loads(self.run_qk("stats", "en-1.0.stf", "ja.stf", "--format", "json").stdout)
        self.assertEqual([1, 1, 2], [figures[k]["entries"] for k in ("same_as_source", "fuzzy", "untranslated")])
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja.stf").stdout)
        counts = self.tool("pocount", "--csv", "ja.po").stdout.decode().splitlines()[-1].split(",")
        # Filename, Translated Messages, Translated Source Words, Translated Target Words,
        # Fuzzy Messages, Fuzzy Source Words, Untranslated Messages, Untranslated Source Words,
        # Total Message, Total Source Words, ...
        counted = [int(c) for c in counts[1:]]
        # pocount counts the source itself as translated: stats keeps it apart.
        translated = {k: figures["translated"][k] + figures["same_as_source"][k] for k in ("entries", "words")}
        self.assertEqual([translated["entries"], translated["words"]], counted[0:2])
        self.assertEqual([figures["fuzzy"]["entries"], figures["fuzzy"]["words"]], counted[3:5])
        self.assertEqual([figures["untranslated"]["entries"], figures["untranslated"]["words"]], counted[5:7])
        self.assertEqual([figures["work"]["entries"], figures["work"]["words"]], counted[7:9])


class WalkThroughTest(WorkflowTest):
    """The README's version update, step by step."""

    def test_the_review_state_lasts_from_merge_to_check(self):
        result = self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf",
                             "--report", "todo.tsv")
        self.assertEqual("そのまま 14、新規 2、変更 3、削除 1\n", result.stdout.decode())
        self.assertEqual("扉を開ける", self.texts("ja-1.1.stf")[2], "the old translation stays, marked")
        # The new entries hold NEW's text for now, marked "new": no translation yet.
        self.assertEqual(b"# quillkit review 2\n# state\tindex\tname\tsource\n"
                         b"needs-review\t1\ttitle\tVersion 1.0\n"
                         b"needs-review\t2\tdoor\tOpen the door\n"
                         b"needs-review\t18\tsound\tSound volume\n"
                         b"new\t19\tmenu_quit\tQuit\n"
                         b"new\t20\tsword2\tA rusty old sword\n", e2e.review_records(self.get("ja-1.1.stf.review")))
        report = [r.split("\t") for r in self.get("todo.tsv").decode().splitlines()]
        self.assertEqual(e2e.MERGE_REPORT_HEADER, report[0])
        rows = {int(r[1]): r for r in report[1:]}
        self.assertEqual(["new", "19", "menu_quit", "Quit", "", "", "終了", "1.00", "4", "quit", ""], rows[19])
        self.assertEqual(["changed", "2", "door", "Close the door", "Open the door", "扉を開ける"], rows[2][:6])
        self.assertEqual("12", rows[20][8])
        # The catalog shows the real work; check does not let it ship.
        self.put("ja.po", self.run_qk("po", "en-1.1.stf", "ja-1.1.stf").stdout)
        catalog = polib.pofile(self.path("ja.po"))
        fuzzy = {index_of(e): e for e in catalog if "fuzzy" in e.flags}
        self.assertEqual({1, 2, 18}, set(fuzzy))
        self.assertEqual(("Open the door", "扉を開ける"), (fuzzy[2].previous_msgid, fuzzy[2].msgstr))
        self.assertEqual({19: "", 20: ""}, {index_of(e): e.msgstr for e in catalog if index_of(e) in (19, 20)})
        rows = self.run_qk("check", "en-1.1.stf", "ja-1.1.stf", expect=1).stdout.decode().splitlines()
        self.assertEqual([1, 2, 18], [int(r.split("\t")[1]) for r in rows if r.startswith("needs-review")])
        self.assertEqual([19, 20], [int(r.split("\t")[1]) for r in rows if r.startswith("empty")])
        # The translator translates and clears the marks; back, nothing stands in the way.
        translated = translations_by_source(catalog)
        for entry in catalog:
            if "fuzzy" in entry.flags:
                entry.flags.remove("fuzzy")
                entry.previous_msgid = None
                entry.msgstr = "新" + entry.msgstr.replace("1.0", "1.1")
            if not entry.msgstr or entry.msgstr == entry.msgid:
                entry.msgstr = translated.get(entry.msgid, "新しい訳" + "イロハニホヘトチリヌルヲワカヨタレソツネナラム"[index_of(entry) % 24])
        catalog.save(self.path("ja.po"))
        self.assertEqual("訳あり 19、要確認 0 (未訳扱い)、未訳 0\n",
                         self.run_qk("unpo", "ja.po", "-o", "ja-1.1.stf", "--fill").stdout.decode())
        # The marks the translator cleared are confirmations now; the new ones are translated.
        self.assertEqual(b"# quillkit review 1\n# state\tindex\tname\tsource\n"
                         b"reviewed\t1\ttitle\tVersion 1.1\n"
                         b"reviewed\t2\tdoor\tClose the door\n"
                         b"reviewed\t18\tsound\tSound volume (music)\n",
                         e2e.review_records(self.get("ja-1.1.stf.review")))
        self.assertEqual(b"", self.run_qk("check", "en-1.1.stf", "ja-1.1.stf").stdout)

    def test_a_changed_entry_is_first_offered_its_own_old_translation(self):
        # Another entry's source is closer (characters 36/37, words 3/4) than the entry's own old one
        # (30/35 and 3/4: score 0.80), as msgmerge would have it the own one comes first; the very
        # text elsewhere (1.00) beats both.
        self.put("o.stf", stf([(1, b"k1", "Open the red door"), (2, b"k2", "Close the red doors"),
                               (3, b"k3", "Quit"), (4, b"k4", "Exit")]))
        self.put("t.stf", stf([(1, b"k1", "赤い扉を開ける"), (2, b"k2", "赤い扉を全部閉める"), (3, b"k3", "終了"),
                               (4, b"k4", "出口")]))
        self.put("n.stf", stf([(1, b"k1", "Close the red door"), (2, b"k2", "Close the red doors"),
                               (3, b"k3", "Quit"), (4, b"k4", "Quit")]))
        self.run_qk("merge", "n.stf", "t.stf", "--old", "o.stf", "-o", "m.stf", "--report", "r.tsv")
        rows = {r.split("\t")[1]: r.split("\t") for r in self.get("r.tsv").decode().splitlines()[1:]}
        self.assertEqual(["赤い扉を開ける", "0.80", "1", "k1", ""], rows["1"][6:])
        self.assertEqual(["終了", "1.00", "3", "k3", ""], rows["4"][6:])

    def test_merge_without_old_says_what_it_cannot_see(self):
        result = self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "-o", "out.stf")
        self.assertEqual("そのまま 17、新規 2、変更 0、削除 1\n", result.stdout.decode())
        self.assertIn("--old", result.stderr.decode())
        self.assertIn("見分けられません", result.stderr.decode())

    def test_a_reviewed_mark_lasts_until_the_source_changes_again(self):
        self.put("ja-1.0.stf.review", b"# quillkit review 1\nreviewed\t2\tdoor\tClose the door\n")
        result = self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.assertEqual("そのまま 15、新規 2、変更 2、削除 1\n", result.stdout.decode())
        self.assertIn(b"reviewed\t2\tdoor\tClose the door\n", self.get("ja-1.1.stf.review"))
        # Version 1.2 changes it again: to be looked at again, even without --old.
        self.put("en-1.2.stf", stf([(2, b"door", "Close the doors")]))
        rows = self.run_qk("check", "en-1.2.stf", "ja-1.1.stf", expect=1).stdout.decode()
        self.assertIn("needs-review\t2\tdoor\t", rows)
        self.put("ja-1.0.stf.review", b"# quillkit review 1\nreviewed\t2\n")
        self.assertIn("ja-1.0.stf.review:2:", self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "-o", "x.stf",
                                                         expect=2).stderr.decode())



class ReviewStateTest(WorkflowTest):
    """The review file beside a table, through the commands that write and read it."""

    def test_a_fuzzy_translation_taken_stays_marked_through_merge_where_its_source_is_the_same(self):
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        catalog = polib.pofile(self.path("ja.po"))
        for entry in catalog:
            if index_of(entry) == 3:
                entry.flags.append("fuzzy")
        catalog.save(self.path("ja.po"))
        self.run_qk("unpo", "ja.po", "-o", "ja-fuzzy.stf", "--use-fuzzy")
        self.assertIn(b"\nneeds-review\t3\tstart\tStart\n", self.get("ja-fuzzy.stf.review"))
        # 1.1 leaves "Start" as it was: the mark is the translator's only word on it.
        self.run_qk("merge", "en-1.1.stf", "ja-fuzzy.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.assertIn(b"\nneeds-review\t3\tstart\tStart\n", self.get("ja-1.1.stf.review"))
        rows = self.run_qk("check", "en-1.1.stf", "ja-1.1.stf", "--kinds", "needs-review", expect=1).stdout
        self.assertEqual([1, 2, 3, 18], [int(r.split("\t")[1]) for r in rows.decode().splitlines()])

    def test_a_table_written_since_by_another_program_is_not_taken_as_reviewed(self):
        self.put("ja-1.0.stf.review", b"# quillkit review 1\nreviewed\t2\tdoor\tClose the door\n")
        self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.assertRegex(self.get("ja-1.1.stf.review").decode(), r"^# quillkit review 2\n# table \d+ [0-9a-f]{16}\n")
        result = self.run_qk("check", "en-1.1.stf", "ja-1.1.stf", "--kinds", "needs-review", expect=1)
        self.assertEqual([1, 18], [int(r.split("\t")[1]) for r in result.stdout.decode().splitlines()])
        self.assertEqual("quillkit: needs-review 2、合計 2\n", result.stderr.decode())  # the summary alone
        # Another editor saves the table; the confirmation was not given for what it holds now.
        self.put("ja-1.1.stf", stf([(i, n, JA_10.get(i, "新") + "!") for i, n, _ in en_11()]))
        result = self.run_qk("check", "en-1.1.stf", "ja-1.1.stf", "--kinds", "needs-review", expect=1)
        self.assertEqual([1, 2, 18], [int(r.split("\t")[1]) for r in result.stdout.decode().splitlines()])
        self.assertIn("ja-1.1.stf.review: ", result.stderr.decode())


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


class ReadmeWalkThroughTest(WorkflowTest):
    def test_the_readme_version_update_runs_as_written(self):
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        # the second block: one table (the first is a whole game's folders, folder_exchange_test.py)
        block = readme.split("### A version update, step by step", 1)[1].split("```sh\n")[2].split("```", 1)[0]
        commands = [line.split("  #")[0].strip() for line in block.splitlines() if line.startswith("quillkit ")]
        self.assertEqual(["diff", "merge", "check", "po", "unpo", "check"], [c.split()[1] for c in commands])
        os.rename(self.path("en-1.0.stf"), self.path("ui-1.0.stf"))
        os.rename(self.path("en-1.1.stf"), self.path("ui.stf"))
        os.rename(self.path("ja-1.0.stf"), self.path("ui-ja.stf"))
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        os.symlink(e2e.QUILLKIT, os.path.join(bin_dir, "quillkit"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        expected = {"diff": 1, "check": 1}
        # The review file after each step: merge marks, check and po only read, unpo turns the
        # marks the translator cleared into confirmations.
        head = b"# quillkit review %d\n# state\tindex\tname\tsource\n"
        merged = (head % 2 + b"needs-review\t1\ttitle\tVersion 1.0\nneeds-review\t2\tdoor\tOpen the door\n"
                  b"needs-review\t18\tsound\tSound volume\nnew\t19\tmenu_quit\tQuit\n"
                  b"new\t20\tsword2\tA rusty old sword\n")
        confirmed = (head % 1 + b"reviewed\t1\ttitle\tVersion 1.1\nreviewed\t2\tdoor\tClose the door\n"
                     b"reviewed\t18\tsound\tSound volume (music)\n")  # the new ones: translated, no mark
        review_after = iter([None, merged, merged, merged, confirmed, confirmed])
        for command in commands:
            verb = command.split()[1]
            result = subprocess.run(["bash", "-c", command], cwd=self.dir, env=env, capture_output=True)
            self.assertEqual(expected.get(verb, 0), result.returncode,
                             command + ": " + result.stderr.decode() + result.stdout.decode())
            review = next(review_after)
            if review is not None:
                self.assertEqual(review, e2e.review_records(self.get("ui-ja-1.1.stf.review")), command)
            if verb == "check":
                expected["check"] = 0  # the second check, after the translator's work
            if verb == "po":
                # The translator's work in a catalog editor: every fuzzy or empty message translated.
                catalog = polib.pofile(self.path("ui-ja.po"))
                # A new entry that merge filled with NEW's text is still in English: translated too.
                translated = translations_by_source(catalog)
                for entry in catalog:
                    if "fuzzy" in entry.flags or not entry.msgstr or entry.msgstr == entry.msgid:
                        entry.flags = [f for f in entry.flags if f != "fuzzy"]
                        entry.previous_msgid = None
                        entry.msgstr = translated.get(entry.msgid, "訳:" + entry.msgid)
                catalog.save(self.path("ui-ja.po"))
        self.assertEqual("訳:Close the door", self.texts("ui-ja-1.1.stf")[2])


class RouteTest(WorkflowTest):
    """merge, po --old, a translator's partial work, unpo --fill --use-fuzzy: every text and mark kept."""

    def review(self, name):
        return e2e.review_records(self.get(name + ".review")).split(b"source\n", 1)[1]

    def test_merge_po_unpo_keeps_every_text_and_every_mark(self):
        self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.assertEqual("Quit", self.texts("ja-1.1.stf")[19], "filled with NEW's text for now")
        # The catalog of the merged table counts the new entries as untranslated, as the tools see it.
        self.put("plain.po", self.run_qk("po", "en-1.1.stf", "ja-1.1.stf").stdout)
        statistics = self.tool("msgfmt", "-c", "--statistics", "-o", os.devnull, "plain.po").stderr.decode()
        self.assertIn("14 translated messages, 3 fuzzy translations, 2 untranslated messages", statistics)
        figures = json.loads(self.run_qk("stats", "en-1.1.stf", "ja-1.1.stf", "--format", "json").stdout)
        self.assertEqual([14, 3, 2], [figures[k]["entries"] for k in ("translated", "fuzzy", "untranslated")])
        rows = self.run_qk("check", "en-1.1.stf", "ja-1.1.stf", expect=1).stdout.decode().splitlines()
        self.assertEqual({("needs-review", 1), ("numbers", 1), ("needs-review", 2), ("needs-review", 18),
                          ("empty", 19), ("empty", 20)}, {(r.split("\t")[0], int(r.split("\t")[1])) for r in rows})
        before = self.review("ja-1.1.stf")

        # The translator: confirms one, edits one and leaves it fuzzy, leaves one as it came, takes
        # one suggestion as fuzzy, empties another, and writes a comment of two lines.
        self.put("ja.po", self.run_qk("po", "en-1.1.stf", "ja-1.1.stf", "--old", "en-1.0.stf").stdout)
        catalog = polib.pofile(self.path("ja.po"))
        by_index = {index_of(e): e for e in catalog}
        self.assertEqual(("終了", "錆びた剣"), (by_index[19].msgstr, by_index[20].msgstr))
        by_index[1].flags.remove("fuzzy")
        by_index[1].previous_msgid = None
        by_index[1].msgstr = "バージョン 1.1"
        by_index[2].msgstr = "扉を閉める"
        by_index[2].tcomment = "ボタンの上に出る\n短く"
        by_index[20].flags.remove("fuzzy")
        by_index[20].previous_msgid = None
        by_index[20].msgstr = ""
        catalog.save(self.path("ja.po"))
        self.tool("msgfmt", "-c", "-o", os.devnull, "ja.po")
        result = self.run_qk("unpo", "ja.po", "-o", "ja-1.1.stf", "--fill", "--use-fuzzy", "--source", "en-1.1.stf")
        self.assertEqual("訳あり 15、要確認 3 (使用)、未訳 1\n", result.stdout.decode())
        self.assertEqual(b"", result.stderr)
        texts = self.texts("ja-1.1.stf")
        self.assertEqual(["バージョン 1.1", "扉を閉める", "音量", "終了", "A rusty old sword"],
                         [texts[i] for i in (1, 2, 18, 19, 20)], "no fuzzy Japanese gave way to English")
        self.assertEqual(b"needs-review\t1\ttitle\tVersion 1.0\nneeds-review\t2\tdoor\tOpen the door\n"
                         b"needs-review\t18\tsound\tSound volume\nnew\t19\tmenu_quit\tQuit\n"
                         b"new\t20\tsword2\tA rusty old sword\n", before)
        self.assertEqual("reviewed\t1\ttitle\tVersion 1.1\n"
                         "needs-review\t2\tdoor\tOpen the door\n"
                         "note\t2\tdoor\tボタンの上に出る\\n短く\n"
                         "needs-review\t18\tsound\tSound volume\n"
                         "needs-review\t19\tmenu_quit\tQuit\n"
                         "new\t20\tsword2\tA rusty old sword\n".encode(), self.review("ja-1.1.stf"))

        # Round two: the same marks, the comment back where it was, and msgfmt -c still content.
        self.put("ja2.po", self.run_qk("po", "en-1.1.stf", "ja-1.1.stf").stdout)
        self.tool("msgfmt", "-c", "-o", os.devnull, "ja2.po")
        again = {index_of(e): e for e in polib.pofile(self.path("ja2.po"))}
        self.assertEqual("ボタンの上に出る\n短く", again[2].tcomment)
        self.assertEqual(("fuzzy", "Open the door", "扉を閉める"),
                         ("fuzzy" if "fuzzy" in again[2].flags else "", again[2].previous_msgid, again[2].msgstr))
        self.assertEqual(("", []), (again[20].msgstr, again[20].flags))
        self.assertNotIn("fuzzy", again[1].flags)
        reviewed = self.review("ja-1.1.stf")
        self.run_qk("unpo", "ja2.po", "-o", "ja-1.1.stf", "--fill", "--use-fuzzy")
        self.assertEqual(reviewed, self.review("ja-1.1.stf"))
        self.assertEqual("A rusty old sword", self.texts("ja-1.1.stf")[20])

    def test_unpo_without_use_fuzzy_says_what_it_left_out(self):
        self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.put("ja.po", self.run_qk("po", "en-1.1.stf", "ja-1.1.stf").stdout)
        result = self.run_qk("unpo", "ja.po", "-o", "ja-1.1.stf", "--fill")
        self.assertIn("ja.po: 要確認 (fuzzy) の訳 3 件を使いませんでした (原文を入れ、見直し状態は new です)",
                      result.stderr.decode())
        # What went is no translation any more: marked new, counted and named so.
        self.assertIn(b"new\t2\tdoor\tClose the door\n", self.review("ja-1.1.stf"))
        figures = json.loads(self.run_qk("stats", "en-1.1.stf", "ja-1.1.stf", "--format", "json").stdout)
        self.assertEqual(5, figures["untranslated"]["entries"])


class CommentTest(WorkflowTest):
    def test_comments_go_to_the_review_file_and_back(self):
        self.put("quillkit.ini", "[*]\nmax-chars = 40\n".encode())
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        self.assertIn("#. 上限: 40 文字\n", self.get("ja.po").decode())
        catalog = polib.pofile(self.path("ja.po"))
        by_index = {index_of(e): e for e in catalog}
        by_index[3].tcomment = "メニューの最初\n\n「はじめる」でも可"
        by_index[4].comment = by_index[4].comment + "\nFrom the designer: shown in red"
        catalog.save(self.path("ja.po"))
        self.run_qk("unpo", "ja.po", "-o", "ja-1.0.stf")
        self.assertEqual(b"note\t3\tstart\t" + "メニューの最初\\n\\n「はじめる」でも可".encode() + b"\n"
                         b"comment\t4\tquit\tFrom the designer: shown in red\n",
                         e2e.review_records(self.get("ja-1.0.stf.review")).split(b"source\n", 1)[1])
        self.put("back.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        self.tool("msgfmt", "-c", "-o", os.devnull, "back.po")
        back = {index_of(e): e for e in polib.pofile(self.path("back.po"))}
        self.assertEqual("メニューの最初\n\n「はじめる」でも可", back[3].tcomment)
        self.assertEqual("From the designer: shown in red\n上限: 40 文字", back[4].comment)
        # The notes go along to the next version.
        self.run_qk("merge", "en-1.1.stf", "ja-1.0.stf", "--old", "en-1.0.stf", "-o", "ja-1.1.stf")
        self.assertIn("note\t3\tstart\t".encode(), self.get("ja-1.1.stf.review"))

    def test_a_comment_that_cannot_be_kept_is_named_with_its_line(self):
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        text = self.get("ja.po").decode()
        text = text.replace('msgid ""\nmsgstr ""\n', '# 見出しへのメモ\nmsgid ""\nmsgstr ""\n', 1)
        text += '\n# 古いもののメモ\n#~ msgctxt "old"\n#~ msgid "Old"\n#~ msgstr "古い"\n\n# 最後のメモ\n'
        self.put("ja.po", text.encode())
        lines = text.split("\n")
        result = self.run_qk("unpo", "ja.po", "-o", "out.stf")
        err = result.stderr.decode()
        for comment in ("# 見出しへのメモ", "# 古いもののメモ", "# 最後のメモ"):
            self.assertIn("ja.po:%d: コメントを残せません" % (lines.index(comment) + 1), err)


class DismissTest(WorkflowTest):
    def rows(self, *args, expect):
        out = self.run_qk("check", "en-1.0.stf", "ja.stf", *args, expect=expect).stdout.decode().splitlines()
        return [(r.split("\t")[0], int(r.split("\t")[1]), r.split("\t")[3]) for r in out]

    def test_a_kind_dismissed_for_one_entry_stays_dismissed_until_its_source_changes(self):
        ja = dict(JA_10)
        ja.update({3: "Start", 9: "Yes"})  # two left as the source
        self.put("ja.stf", stf([(i, n, ja[i]) for i, n, _ in EN_10]))
        self.assertEqual([("unchanged", 3), ("unchanged", 9)], [r[:2] for r in self.rows(expect=1)])
        self.run_qk("check", "en-1.0.stf", "ja.stf", "--dismiss", "unchanged,numbers", "--entry", "start")
        self.assertIn(b"dismiss\t3\tstart\tStart\tnumbers,unchanged\n", self.get("ja.stf.review"))
        self.assertEqual([("unchanged", 9)], [r[:2] for r in self.rows(expect=1)])
        # --all shows it, marked, and it alone does not fail the check.
        self.run_qk("check", "en-1.0.stf", "ja.stf", "--dismiss", "unchanged", "--entry", "9")
        self.assertEqual([("unchanged", 3), ("unchanged", 9)], [r[:2] for r in self.rows("--all", expect=0)])
        self.assertTrue(all(d.startswith("(外した問題) ") for _, _, d in self.rows("--all", expect=0)))
        self.assertEqual([], self.rows(expect=0))
        figures = json.loads(self.run_qk("stats", "en-1.0.stf", "ja.stf", "--format", "json").stdout)
        self.assertEqual(0, figures["with_problems"]["entries"])
        # merge carries a dismissal to the next version where the source stays.
        self.run_qk("merge", "en-1.1.stf", "ja.stf", "--old", "en-1.0.stf", "-o", "ja-m.stf")
        self.assertIn(b"dismiss\t9\tyes\tYes\tunchanged\n", self.get("ja-m.stf.review"))
        # Taken back, it counts again.
        self.run_qk("check", "en-1.0.stf", "ja.stf", "--undismiss", "unchanged", "--entry", "yes")
        self.assertEqual([("unchanged", 9)], [r[:2] for r in self.rows(expect=1)])

    def test_a_changed_source_brings_a_dismissed_kind_back(self):
        ja = dict(JA_10)
        ja[7] = "%s の HP"  # a placeholder lost
        self.put("ja.stf", stf([(i, n, ja[i]) for i, n, _ in EN_10]))
        self.assertEqual([("printf", 7)], [r[:2] for r in self.rows("--kinds", "printf", expect=1)])
        self.run_qk("check", "en-1.0.stf", "ja.stf", "--dismiss", "printf", "--entry", "hp")
        self.assertEqual([], self.rows("--kinds", "printf", expect=0))
        self.put("en-1.2.stf", stf([(i, n, "%s has %d HP left" if i == 7 else t) for i, n, t in EN_10]))
        rows = self.run_qk("check", "en-1.2.stf", "ja.stf", "--kinds", "printf", expect=1).stdout.decode()
        self.assertEqual(["printf\t7"], ["\t".join(r.split("\t")[:2]) for r in rows.splitlines()])

    def test_dismiss_refuses_what_it_cannot_name(self):
        self.put("ja.stf", stf([(i, n, JA_10[i]) for i, n, _ in EN_10]))
        self.put("en-dup.stf", stf(EN_10 + [(30, b"yes", "Yes")]))
        cases = [(["--dismiss", "nonsense", "--entry", "3"], 2, "知らない検査の種類です: nonsense"),
                 (["--dismiss", "unchanged"], 2, "--entry"),
                 (["--dismiss", "unchanged", "--entry", "77"], 2, "--entry 77 の項目がありません"),
                 (["--entry", "3"], 2, "--entry は --dismiss か --undismiss と使います")]
        for args, status, message in cases:
            with self.subTest(args=args):
                err = self.run_qk("check", "en-1.0.stf", "ja.stf", *args, expect=status).stderr.decode()
                self.assertIn(message, err)
        err = self.run_qk("check", "en-dup.stf", "ja.stf", "--dismiss", "unchanged", "--entry", "yes",
                          expect=2).stderr.decode()
        self.assertIn("2 つあります", err)
        self.assertFalse(os.path.exists(self.path("ja.stf.review")))


class StrictUnpoTest(WorkflowTest):
    HEAD = b'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'

    def test_catalogs_no_table_can_hold_are_refused_with_their_line(self):
        message = lambda i, ctxt, msgid, msgstr: (b'#: index:%d\nmsgctxt "%s"\nmsgid "%s"\nmsgstr "%s"\n\n'
                                                 % (i, ctxt, msgid, msgstr))
        cases = [
            ("no-msgstr", self.HEAD + b'#: index:1\nmsgctxt "a"\nmsgid "x"\n\n' + message(2, b"b", b"y", b"Y"), 4),
            ("no-msgstr-last", self.HEAD + message(1, b"a", b"x", b"X") + b'#: index:2\nmsgctxt "b"\nmsgid "y"\n',
             9),
            ("plural", self.HEAD + b'#: index:1\nmsgctxt "a"\nmsgid "one"\nmsgid_plural "many"\n'
                                   b'msgstr[0] "1"\nmsgstr[1] "n"\n', 7),
            ("repeated", self.HEAD + message(1, b"a", b"x", b"X") + message(2, b"a", b"x", b"Y"), 9),
        ]
        for name, data, line in cases:
            with self.subTest(case=name):
                self.put(name + ".po", data)
                self.put("out.stf", b"keep me")
                err = self.run_qk("unpo", name + ".po", "-o", "out.stf", "--fill", expect=2).stderr.decode()
                self.assertIn("%s.po:%d:" % (name, line), err)
                self.assertEqual(b"keep me", self.get("out.stf"))
                self.assertNotEqual(0, subprocess.run(["msgfmt", "-c", "-o", os.devnull, name + ".po"], cwd=self.dir,
                                                      capture_output=True).returncode, "msgfmt refuses it too")

    def test_msgcat_conflicts_are_refused(self):
        self.put("a.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        ja = dict(JA_10)
        ja[4] = "やめる"
        self.put("ja-b.stf", stf([(i, n, ja[i]) for i, n, _ in EN_10]))
        self.put("b.po", self.run_qk("po", "en-1.0.stf", "ja-b.stf").stdout)
        self.tool("msgcat", "a.po", "b.po", "-o", "both.po")
        self.assertIn(b"#-#-#-#-#", self.get("both.po"))
        err = self.run_qk("unpo", "both.po", "-o", "out.stf", expect=2).stderr.decode()
        self.assertRegex(err, r"both\.po:\d+: msgstr に msgcat の食い違いの印")
        self.assertFalse(os.path.exists(self.path("out.stf")))

    def test_source_refuses_a_catalog_of_another_version(self):
        self.put("ja.po", self.run_qk("po", "en-1.0.stf", "ja-1.0.stf").stdout)
        self.run_qk("unpo", "ja.po", "-o", "same.stf", "--source", "en-1.0.stf")
        self.assertEqual(self.get("ja-1.0.stf"), self.get("same.stf"))
        err = self.run_qk("unpo", "ja.po", "-o", "out.stf", "--source", "en-1.1.stf", expect=2).stderr.decode()
        self.assertIn("番号 2 (door): msgid が SOURCE の原文と違います", err)
        self.assertIn("番号 19 (menu_quit): SOURCE のこの項目がカタログにありません", err)
        self.assertFalse(os.path.exists(self.path("out.stf")))


class ContextTest(WorkflowTest):
    def test_repeated_names_keep_their_translations_through_msgmerge(self):
        old = [(1, b"btn", "OK"), (2, b"btn", "OK"), (3, b"btn", "OK"), (4, b"x", "X")]
        self.put("old.stf", stf(old))
        self.put("tr.stf", stf([(1, b"btn", "OK"), (2, b"btn", "はい"), (3, b"btn", "了解"), (4, b"x", "エックス")]))
        self.put("new.stf", stf(old[1:]))
        self.put("tr.po", self.run_qk("po", "old.stf", "tr.stf").stdout)
        self.put("new.pot", self.run_qk("po", "new.stf").stdout)
        self.tool("msgmerge", "--quiet", "--previous", "tr.po", "new.pot", "-o", "mm.po")
        self.tool("msgfmt", "-c", "-o", os.devnull, "mm.po")
        self.run_qk("unpo", "mm.po", "-o", "back.stf")
        self.assertEqual({2: "はい", 3: "了解", 4: "エックス"}, self.texts("back.stf"))

    def test_format_flags_let_msgfmt_check_the_placeholders(self):
        source = [(1, b"c", "%s has %d HP"), (2, b"py", "Hello, {name}!"), (3, b"pct", "100% sure"),
                  (4, b"win", "%I64d items"), (5, b"plain", "Hi"), (6, b"esc", "{{literal}} {0}")]
        self.put("s.stf", stf(source))
        po = self.run_qk("po", "s.stf").stdout.decode()
        flags = dict((int(m.group(1)), m.group(2)) for m in re.finditer(r"#: index:(\d+)\n(?:#, (.*)\n)?", po))
        self.assertEqual({1: "c-format", 2: "python-brace-format", 3: None, 4: None, 5: None,
                          6: "python-brace-format"}, flags)
        good = [(1, b"c", "%s の HP は %d"), (2, b"py", "こんにちは、{name}!"), (3, b"pct", "100%確実"),
                (4, b"win", "%I64d 個"), (5, b"plain", "やあ"), (6, b"esc", "{{literal}} {0}")]
        self.put("good.stf", stf(good))
        self.put("good.po", self.run_qk("po", "s.stf", "good.stf").stdout)
        self.tool("msgfmt", "-c", "-o", os.devnull, "good.po")
        for index, wrong in ((1, "%d の HP は %s"), (2, "こんにちは、{nom}!")):
            with self.subTest(index=index):
                self.put("bad.stf", stf([(i, n, wrong if i == index else t) for i, n, t in good]))
                self.put("bad.po", self.run_qk("po", "s.stf", "bad.stf").stdout)
                self.tool("msgfmt", "-c", "-o", os.devnull, "bad.po", expect=1)


if __name__ == "__main__":
    e2e.QUILLKIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
