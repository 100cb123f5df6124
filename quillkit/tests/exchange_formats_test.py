#!/usr/bin/env python3
"""quillkit's XML files and how it reads the translators' files, end to end:
every xliff and tmx written parses whatever the texts; unxliff's reading of
each XLIFF state and approved mark (with translate-toolkit as the judge of
what is fuzzy); the language codes of a memory; unpo's reading of flag lines.

Usage: exchange_formats_test.py QUILLKIT
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_stf, stf  # noqa: E402

QUILLKIT = None

# What XML cannot carry, what it can but barely, and what the writers turn into codes.
HARD = ([chr(c) for c in range(0x20)] + ["\x7f", "\x85", "\x9f", "\ufffe", "\uffff", "\ud800", "\udbff", "\udc00",
        "\udfff", "\U0001f600", "\u2028", "&", "<", ">", '"', "'", "]]>", "%s", "%1$d", "{0}", "\r\n", "\\", "\\u0002",
        "_x0001_", "\u3042", "\uff71"])
ASCII = "abc xyz.!?"


def random_text(rng, most, hard=HARD):
    return "".join(rng.choice(hard) if rng.random() < 0.4 else rng.choice(ASCII) for _ in range(rng.randrange(most)))


def random_name(rng, index):
    # Any bytes, the code page's pairs among them; the index keeps names apart.
    raw = bytes(rng.randrange(256) for _ in range(rng.randrange(6)))
    return raw + b"\x82\xa0" * rng.randrange(2) + b"#%d" % index


class ExchangeFormatsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillkit-exchange")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(os.path.join(self.dir.encode(), name if isinstance(name, bytes) else name.encode()), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_kit(self, *args, status=0):
        done = subprocess.run([QUILLKIT, *args], capture_output=True, cwd=self.dir)
        err = done.stderr.decode(errors="replace")
        self.assertEqual(status, done.returncode, (args, err))
        return done.stdout, err

    # --- what we write ---

    def test_every_xliff_and_tmx_we_write_parses_whatever_the_texts(self):
        rng = random.Random(20260214)
        for round_ in range(12):
            source = [(i, random_name(rng, i), random_text(rng, 40)) for i in range(1, 60)]
            old = [(i, n, t if rng.random() < 0.7 else random_text(rng, 20)) for i, n, t in source]
            translation = [(i, n, random_text(rng, 40)) for i, n, _ in source if rng.random() < 0.8]
            # The file name shows in the XLIFF as its original: odd bytes too.
            source_file = b"s\x01\xff&\"" if round_ % 2 else b"s.stf"
            self.write(source_file, stf(source))
            self.write("o.stf", stf(old))
            self.write("t.stf", stf(translation))
            outputs = [("xliff", self.run_kit("xliff", source_file, "t.stf", "--old", "o.stf")[0]),
                       ("xliff alone", self.run_kit("xliff", source_file)[0]),
                       ("tmx", self.run_kit("tmx", source_file, "t.stf")[0])]
            for what, out in outputs:
                try:
                    ElementTree.fromstring(out)
                except ElementTree.ParseError as e:
                    line = out.split(b"\n")[e.position[0] - 1]
                    self.fail("round %d, %s: %s in %r" % (round_, what, e, line))
            self.assertIn(b"<note", outputs[0][1], "the checks' details are in the notes")
            # And every text and name comes back.
            self.write("f.xlf", outputs[0][1])
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf", "--fill", "--use-fuzzy")
            translated = {i: t for i, _, t in translation if t}
            units = [(i, n, translated.get(i, t).encode("utf-16-le", "surrogatepass")) for i, n, t in source]
            back = [(i, n, t.encode("utf-16-le", "surrogatepass")) for i, n, t in read_stf(self.read("b.stf"))]
            self.assertEqual(units, back, round_)

    def test_every_part_of_the_workbooks_we_write_parses_whatever_the_texts(self):
        # The sheet refuses a lone surrogate with its cell; every other text goes in.
        hard = [h for h in HARD if not "\ud800" <= h[0] <= "\udfff"]
        rng = random.Random(20260215)
        for round_ in range(4):
            source = [(i, random_name(rng, i), random_text(rng, 40, hard)) for i in range(1, 60)]
            self.write("s.stf", stf(source))
            self.write("t.stf", stf([(i, n, random_text(rng, 40, hard)) for i, n, _ in source]))
            self.run_kit("sheet", "s.stf", "t.stf", "-o", "s.xlsx")
            with zipfile.ZipFile(self.path("s.xlsx")) as book:
                parts = [name for name in book.namelist() if name.endswith((".xml", ".rels"))]
                self.assertIn("xl/sharedStrings.xml", parts)
                for name in parts:
                    ElementTree.fromstring(book.read(name))

    def test_texts_full_of_tags_come_back_exactly_with_each_code_numbered_as_in_the_source(self):
        tags = ["<b>", "</b>", "<i>", "</i>", "[color=red]", "[/color]", "[b]", "[/b]", "[Enter]", "<br>", "<br/>",
                "<color=#f00>", "</color>", '<a href="&">', "[/", "<", "[", "%s", "%1$d", "{0}", "\r\n", "\n"]
        hard = HARD + tags * 4
        space = "{urn:oasis:names:tc:xliff:document:1.2}"
        rng = random.Random(20261214)
        for round_ in range(8):
            source = [(i, b"n%d" % i, random_text(rng, 30, hard)) for i in range(1, 60)]
            # A translation moves and repeats the source's pieces.
            translation = [(i, n, "".join(rng.sample(list(t), len(t))) + random_text(rng, 8, hard))
                           for i, n, t in source]
            self.write("s.stf", stf(source))
            self.write("t.stf", stf(translation))
            out = self.run_kit("xliff", "s.stf", "t.stf")[0]
            ElementTree.fromstring(self.run_kit("tmx", "s.stf", "t.stf")[0])
            for unit in ElementTree.fromstring(out).iter(space + "trans-unit"):
                codes = {(e.tag, e.get("id")): e.text for e in unit.find(space + "source")}
                numbers = [int(e.get("id")) for e in unit.find(space + "source") if e.tag != space + "ept"]
                self.assertEqual(list(range(1, len(numbers) + 1)), numbers, (round_, unit.get("id")))
                for e in unit.find(space + "target"):
                    if int(e.get("id")) <= len(numbers):
                        self.assertEqual(codes[(e.tag, e.get("id"))], e.text, (round_, unit.get("id")))
            self.write("f.xlf", out)
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf")
            units = [(i, n, t.encode("utf-16-le", "surrogatepass")) for i, n, t in translation]
            back = [(i, n, t.encode("utf-16-le", "surrogatepass")) for i, n, t in read_stf(self.read("b.stf"))]
            self.assertEqual(units, back, round_)

    # --- unxliff ---

    # (state, approved, without --use-fuzzy, with it): T the translation used,
    # S a unit taken as untranslated (its source with --fill), R to review (the
    # translation with --use-fuzzy, marked so beside the table).
    STATES = [
        (None, None, "T"), (None, "yes", "T"), (None, "no", "R"),
        ("translated", None, "T"), ("translated", "yes", "T"), ("translated", "no", "R"),
        ("final", None, "T"), ("final", "yes", "T"), ("final", "no", "R"),
        ("signed-off", None, "T"), ("signed-off", "yes", "T"), ("signed-off", "no", "R"),
        ("needs-review-translation", None, "R"), ("needs-review-translation", "no", "R"),
        ("needs-review-translation", "yes", "T"),
        ("needs-review-l10n", None, "R"), ("needs-review-l10n", "yes", "T"),
        ("needs-review-adaptation", None, "R"), ("needs-review-adaptation", "yes", "T"),
        ("needs-translation", None, "S"), ("needs-translation", "no", "S"), ("needs-translation", "yes", "T"),
        ("needs-l10n", None, "S"), ("needs-l10n", "yes", "T"),
        ("needs-adaptation", None, "S"), ("needs-adaptation", "yes", "T"),
        # A target that is still the source we pre-filled it with: not translated...
        ("new", None, "S"), ("new", "no", "S"), ("new", "yes", "T"),
    ]
    # ...but one that is no longer the source was translated by a tool that left the state alone.
    CHANGED_NEW = [("new", None, "T"), ("new", "no", "R")]

    def test_unxliff_reads_each_state_and_approved_mark_as_translate_toolkit_does(self):
        units, expected = [], {}
        for n, (state, approved, reading) in enumerate(self.STATES + self.CHANGED_NEW, 1):
            prefilled = n <= len(self.STATES) and state in ("new",)
            target = "S%d" % n if prefilled else "T%d" % n
            units.append('<trans-unit id="%d" resname="u%d"%s><source>S%d</source><target%s>%s</target></trans-unit>'
                         % (n, n, ' approved="%s"' % approved if approved else "", n,
                            ' state="%s"' % state if state else "", target))
            expected[n] = (state, approved, reading)
        self.write("f.xlf", '<?xml version="1.0"?>\n<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
                   '<file original="x" source-language="en" target-language="ja" datatype="plaintext"><body>\n'
                   + "\n".join(units) + "\n</body></file></xliff>\n")
        for options in ([], ["--use-fuzzy"], ["--fill"]):
            self.run_kit("unxliff", "f.xlf", "-o", "b.stf", *options)
            back = {i: t for i, _, t in read_stf(self.read("b.stf"))}
            review = self.read("b.stf.review").decode() if os.path.exists(self.path("b.stf.review")) else ""
            for n, (state, approved, reading) in expected.items():
                used = reading == "T" or (reading == "R" and options == ["--use-fuzzy"])
                want = ("T%d" % n if n > len(self.STATES) or state != "new" else "S%d" % n) if used else \
                    "S%d" % n if options == ["--fill"] else ""
                self.assertEqual(want, back[n], (state, approved, options))
                marked = "needs-review\t%d\tu%d\t" % (n, n) in review
                self.assertEqual(reading == "R" and options == ["--use-fuzzy"], marked, (state, approved, options))
        # translate-toolkit, the judge, where approved is given: what we
        # translate it takes as translated, what we review as fuzzy. (It takes
        # every unit without approved="yes" as fuzzy; a tool that sets state
        # alone means the state.)
        subprocess.run(["xliff2po", "--progress=none", self.path("f.xlf"), self.path("f.po")], check=True,
                       capture_output=True)
        from translate.storage import po
        fuzzy = {int(u.getlocations()[0]): u.isfuzzy()
                 for u in po.pofile.parsefile(self.path("f.po")).units if not u.isheader()}
        for n, (state, approved, reading) in expected.items():
            if approved and reading != "S":
                self.assertEqual(reading == "R", fuzzy[n], (state, approved))

    def test_unxliff_takes_one_target_of_its_own_per_unit(self):
        head = '<?xml version="1.0"?>\n<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file><body>\n'
        tail = "</body></file></xliff>\n"
        foreign = ('<trans-unit id="1" resname="a" xmlns:foo="urn:x">\n<source>S</source>\n'
                   '<target state="translated">T</target>\n<foo:target>F</foo:target>\n<foo:source>G</foo:source>\n'
                   '</trans-unit>\n')
        self.write("f.xlf", head + foreign + tail)
        self.run_kit("unxliff", "f.xlf", "-o", "b.stf")
        self.assertEqual([(1, b"a", "T")], read_stf(self.read("b.stf")))
        # The same in a file without a namespace: the root's counts, another does not.
        self.write("f.xlf", head.replace(' xmlns="urn:oasis:names:tc:xliff:document:1.2"', "") + foreign + tail)
        self.run_kit("unxliff", "f.xlf", "-o", "b.stf")
        self.assertEqual([(1, b"a", "T")], read_stf(self.read("b.stf")))
        cases = [
            ("a second target", '<trans-unit id="1" resname="a">\n<source>S</source>\n<target>T</target>\n'
             '<target>U</target>\n</trans-unit>\n', ":6:"),
            ("a second source", '<trans-unit id="1" resname="a">\n<source>S</source>\n<source>S</source>\n'
             '</trans-unit>\n', ":5:"),
        ]
        for what, unit, line in cases:
            self.write("f.xlf", head + unit + tail)
            self.write("b.stf", b"old")
            _, err = self.run_kit("unxliff", "f.xlf", "-o", "b.stf", status=2)
            self.assertIn("f.xlf" + line, err, what)
            self.assertEqual(b"old", self.read("b.stf"), what)

    # --- a memory's languages ---

    def memory_suggestion(self, header, tuvs):
        """merge's suggestion for "Open the door" from a memory with one unit."""
        self.write("new.stf", stf([(1, b"open", "Open the door")]))
        self.write("ja.stf", stf([]))
        self.write("m.tmx", '<?xml version="1.0" encoding="UTF-8"?>\n<tmx version="1.4">\n<header %s '
                   'datatype="plaintext" segtype="sentence" adminlang="en" o-tmf="x" creationtool="t" '
                   'creationtoolversion="1"/>\n<body>\n<tu tuid="d">\n%s</tu>\n</body>\n</tmx>\n'
                   % (header, "".join('<tuv %s><seg>%s</seg></tuv>\n' % tuv for tuv in tuvs)))
        _, err = self.run_kit("merge", "new.stf", "ja.stf", "--tm", "m.tmx", "-o", "out.stf", "--report", "r.tsv")
        rows = [line.split("\t") for line in self.read("r.tsv").decode().split("\n")[1:] if line]
        return rows[0][6], err

    def test_a_memorys_language_codes_match_as_bcp_47_tags(self):
        # (srclang, the unit's tuvs as (language attribute, text), the suggestion)
        cases = [
            ('srclang="en"', [('xml:lang="en"', "Open the door"), ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="EN-US"', [('xml:lang="EN-US"', "Open the door"), ('xml:lang="JA-JP"', "扉")], "扉"),
            ('srclang="en-US"', [('xml:lang="en"', "Open the door"), ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="en-US"', [('xml:lang="EN-us"', "Open the door"), ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="en"', [('xml:lang="en-GB"', "Open the door"), ('xml:lang="ja-JP"', "扉")], "扉"),
            ('srclang="en-GB"', [('xml:lang="en-GB"', "Open the door"), ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="en"', [('lang="EN"', "Open the door"), ('lang="JA"', "扉")], "扉"),  # TMX 1.1
            # any language may be the source
            ('srclang="*all*"', [('xml:lang="en-US"', "Open the door"), ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="*all*"', [('xml:lang="ja"', "扉"), ('xml:lang="en"', "Open the door")], "扉"),
            # the closest of several: the language asked itself before a region of it
            ('srclang="en"', [('xml:lang="en"', "Open the door"), ('xml:lang="ja-JP"', "扉 JP"),
                              ('xml:lang="ja"', "扉")], "扉"),
            ('srclang="en"', [('xml:lang="en"', "Open the door"), ('xml:lang="de"', "Tür"),
                              ('xml:lang="ja-JP"', "扉")], "扉"),
            # another language is no target, nor "jav" a region of "ja"
            ('srclang="en"', [('xml:lang="en"', "Open the door"), ('xml:lang="de"', "Tür")], ""),
            ('srclang="en"', [('xml:lang="en"', "Open the door"), ('xml:lang="jav"', "Lawang")], ""),
        ]
        for header, tuvs, expected in cases:
            with self.subTest(header=header, tuvs=tuvs):
                suggestion, err = self.memory_suggestion(header, tuvs)
                self.assertEqual(expected, suggestion)
                # A memory that gives nothing for en to ja says so, and the merge goes on.
                self.assertEqual(not expected, "m.tmx: " in err, err)

    def test_a_memory_without_a_unit_for_the_languages_is_a_warning_naming_it(self):
        self.memory_suggestion('srclang="en"', [])
        _, err = self.run_kit("po", "new.stf", "--tm", "m.tmx")
        self.assertIn("quillkit: m.tmx: ", err)
        self.assertIn("en", err)

    # --- unpo ---

    # (flag lines, fuzzy)
    FLAGS = [
        (["#, c-format, fuzzy"], True),
        (["#, fuzzy, c-format"], True),
        (["#, fuzzy"], True),
        (["#,fuzzy"], True),
        (["#,  fuzzy  ,c-format "], True),
        (["#, fuzzy\t"], True),
        (["#, no-c-format, fuzzy"], True),
        (["#, c-format", "#, fuzzy"], True),
        (["#, fuzzy", "#, c-format"], True),
        (["#, fuzzyish"], False),
        (["#, not-fuzzy"], False),
        (["#, c-format, fuzzy-match"], False),
        (["#, c-format"], False),
        (["# fuzzy"], False),      # a translator's comment
        (["#. fuzzy"], False),     # an extracted one
        (["#| msgid \"fuzzy\""], False),
        ([], False),
    ]

    def test_unpo_reads_the_fuzzy_flag_wherever_a_flag_line_has_it(self):
        catalog = 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
        for n, (lines, _) in enumerate(self.FLAGS, 1):
            catalog += "#: index:%d\n" % n + "".join(line + "\n" for line in lines)
            catalog += 'msgctxt "m%d"\nmsgid "S%d"\nmsgstr "T%d"\n\n' % (n, n, n)
        fuzzy_count = sum(fuzzy for _, fuzzy in self.FLAGS)
        for line_end in ("\n", "\r\n"):
            self.write("f.po", catalog.replace("\n", line_end))
            for use_fuzzy in (False, True):
                out, _ = self.run_kit("unpo", "f.po", "-o", "b.stf", *(["--use-fuzzy"] if use_fuzzy else []))
                back = {i: t for i, _, t in read_stf(self.read("b.stf"))}
                self.assertIn("要確認 %d" % fuzzy_count, out.decode(), repr(line_end))
                for n, (lines, fuzzy) in enumerate(self.FLAGS, 1):
                    self.assertEqual("T%d" % n if use_fuzzy or not fuzzy else "", back[n],
                                     (lines, use_fuzzy, line_end))
        # msgfmt, the judge, agrees on which are fuzzy (it leaves them out),
        # but for a fuzzy flag line followed by another: it reads only the last.
        self.write("f.po", catalog)
        subprocess.run(["msgfmt", "-o", self.path("f.mo"), self.path("f.po")], check=True)
        done = subprocess.run(["msgunfmt", self.path("f.mo")], check=True, capture_output=True)
        kept = done.stdout.decode()
        for n, (lines, fuzzy) in enumerate(self.FLAGS, 1):
            if lines != ["#, fuzzy", "#, c-format"]:
                self.assertEqual(not fuzzy, 'msgstr "T%d"' % n in kept, lines)

def main():
    global QUILLKIT
    QUILLKIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)


if __name__ == "__main__":
    main()
