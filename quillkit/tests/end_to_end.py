#!/usr/bin/env python3
"""quillkit end to end: each subcommand on small tables built here, with the
real tools as judges (Python's csv and json modules, gettext's msgfmt and
msgcat), and round trips through every format on generated tables.

Usage: end_to_end.py QUILLKIT [--runner CMD]   (CMD, e.g. "wine", runs the program)
"""
import csv
import io
import json
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

QUILLKIT = None
RUNNER = []
COMMANDS = ("dump", "import", "diff", "merge", "check", "po", "unpo", "serve")


def stf(entries, names=None):
    """The bytes of an STF file; names lists the name records in their own order."""
    names = entries if names is None else names
    # (A bytearray grows in place: bytes would be copied whole at each entry.)
    out = bytearray(b"\xCD\xAB\x00\x00\x01" + struct.pack("<II", len(entries) + 1, len(entries)))
    for index, _, text in entries:
        units = text.encode("utf-16-le", "surrogatepass")
        out += struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2) + units
    for index, name, _ in names:
        out += struct.pack("<II", index, len(name)) + name
    return bytes(out)


def read_stf(data):
    """The entries of an STF file as the writer lays it out, in file order."""
    count = struct.unpack_from("<i", data, 9)[0]
    pos, texts, names = 13, [], []
    for _ in range(count):
        index, _, units = struct.unpack_from("<III", data, pos)
        pos += 12
        texts.append((index, data[pos:pos + 2 * units].decode("utf-16-le", "surrogatepass")))
        pos += 2 * units
    for _ in range(count):
        index, length = struct.unpack_from("<II", data, pos)
        pos += 8
        names.append((index, data[pos:pos + length]))
        pos += length
    assert [i for i, _ in texts] == [i for i, _ in names]
    return [(i, n, t) for (i, t), (_, n) in zip(texts, names)]


def review_records(data):
    """A review file without its "# table SIZE HASH" line (the fingerprint of the table's bytes)."""
    lines = data.split(b"\n")
    return b"\n".join(line for line in lines if not (line.startswith(b"# table ") and len(line.split(b" ")) == 4))


def tsv_unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            e = field[i + 1]
            if e == "u":
                out.append(chr(int(field[i + 2:i + 6], 16)))
                i += 6
                continue
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n", "0": "\0"}[e])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def under_sanitizers(quillkit):
    with open(quillkit, "rb") as f:
        return b"__asan_init" in f.read()


def run_in_little_memory(quillkit, args, cwd):
    """quillkit in an address space that cannot hold 64 MB of input."""
    if under_sanitizers(quillkit):
        # The sanitizers' operator new aborts where it would throw std::bad_alloc,
        # and their shadow memory needs more address space than the limit leaves.
        raise unittest.SkipTest("out of memory under the sanitizers: the native stage runs this case")

    def limit():
        base = 64 << 20
        resource.setrlimit(resource.RLIMIT_AS, (base + (48 << 20), base + (48 << 20)))

    return subprocess.run([quillkit] + args, cwd=cwd, capture_output=True, timeout=120, preexec_fn=limit)

def run_without_threads(quillkit, args, cwd):
    """quillkit where no thread can be started: each would take a stack of 1 GiB out of 512 MiB."""
    if under_sanitizers(quillkit):
        raise unittest.SkipTest("the sanitizers' shadow memory needs more address space than the limit leaves")

    def limit():
        resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, 1 << 30))
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))

    return subprocess.run([quillkit] + args, cwd=cwd, capture_output=True, timeout=120, preexec_fn=limit)


class QuillkitTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillkit-e2e")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_qk(self, *args, expect=0):
        result = subprocess.run(RUNNER + [QUILLKIT] + list(args), cwd=self.dir, capture_output=True, timeout=120)
        if expect is not None:
            self.assertEqual(expect, result.returncode,
                             "quillkit %s: %s%s" % (" ".join(args), result.stderr.decode("utf-8", "replace"),
                                                     result.stdout.decode("utf-8", "replace")[:2000]))
        return result

    def judge_po(self, name):
        """msgfmt --check accepts the catalog and msgcat gives it back unchanged."""
        checked = subprocess.run(["msgfmt", "--check", "-o", os.devnull, name], cwd=self.dir, capture_output=True)
        self.assertEqual(0, checked.returncode, checked.stderr.decode())
        again = subprocess.run(["msgcat", "--no-wrap", name, "-o", name + ".cat"], cwd=self.dir, capture_output=True)
        self.assertEqual(0, again.returncode, again.stderr.decode())
        return name + ".cat"


PO_HEADER = b'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n'

SAMPLE = [
    (1, b"title", "Hello\r\nWorld"),
    (2, b"quit", "Bye\tnow \\ \U0001F600 \u3042"),
    (3, b"x\\y\x82\xa0", 'comma, "quote"'),
    (5, b"empty", ""),
    (7, b"lone", "\ud800 broken \udc00"),
    (8, b"nul", "a\0b"),
]


class DumpTest(QuillkitTest):
    def test_tsv_is_one_escaped_line_per_entry(self):
        self.put("t.stf", stf(SAMPLE))
        out = self.run_qk("dump", "t.stf").stdout.decode("utf-8", "surrogatepass")
        lines = out.split("\n")
        self.assertEqual("index\tname\ttext", lines[0])
        self.assertEqual("", lines[-1])
        self.assertEqual("1\ttitle\tHello\\r\\nWorld", lines[1])
        self.assertEqual("3\tx\\\\y\u3042\tcomma, \"quote\"", lines[3])
        self.assertEqual("7\tlone\t\\ud800 broken \\udc00", lines[5])
        rows = [line.split("\t") for line in lines[1:-1]]
        self.assertEqual([t for _, _, t in SAMPLE], [tsv_unescape(r[2]) for r in rows])

    def test_csv_reads_back_in_pythons_csv_module(self):
        entries = [e for e in SAMPLE if e[0] not in (7, 8)]
        self.put("t.stf", stf(entries))
        out = self.run_qk("dump", "t.stf", "--format", "csv").stdout
        self.assertTrue(out.startswith(b"\xEF\xBB\xBF"), "a byte order mark for Excel")
        rows = list(csv.reader(io.StringIO(out.decode("utf-8-sig"), newline="")))
        self.assertEqual(["index", "name", "text"], rows[0])
        self.assertEqual([[str(i), n.decode("cp932").replace("\\", "\\\\"), t] for i, n, t in entries], rows[1:])

    def test_csv_refuses_texts_it_cannot_carry_naming_them(self):
        self.put("t.stf", stf(SAMPLE))
        result = self.run_qk("dump", "t.stf", "--format=csv", expect=2)
        self.assertEqual(b"", result.stdout)
        err = result.stderr.decode()
        self.assertIn("t.stf: 番号 7 (lone)", err)
        self.assertIn("t.stf: 番号 8 (nul)", err)

    def test_json_is_valid_for_any_text(self):
        self.put("t.stf", stf(SAMPLE))
        out = self.run_qk("dump", "t.stf", "--format", "json").stdout
        data = json.loads(out.decode("utf-8"))  # strict UTF-8: lone surrogates are escaped
        self.assertEqual([{"index": i, "name": n.decode("cp932").replace("\\", "\\\\"), "text": t}
                          for i, n, t in SAMPLE], data)

    def test_order_is_the_readers_sort(self):
        entries = [(9, b"c", "nine"), (0xFFFFFFFF, b"z", "last"), (1, b"a", "one")]
        names = [entries[1], entries[2], entries[0]]
        self.put("t.stf", stf(entries, names))
        out = self.run_qk("dump", "t.stf").stdout.decode()
        self.assertEqual("index\tname\ttext\n1\ta\tone\n9\tc\tnine\n4294967295\tz\tlast\n", out)

    def test_a_file_that_is_no_table_is_an_error_naming_it(self):
        self.put("bad.stf", b"\xAB\xCD" + b"\0" * 20)
        result = self.run_qk("dump", "bad.stf", expect=2)
        self.assertEqual(b"", result.stdout)
        self.assertIn("quillkit: bad.stf: STF ファイルではありません", result.stderr.decode())
        self.assertIn("missing.stf: ファイルを開けません", self.run_qk("dump", "missing.stf", expect=2).stderr.decode())


class ImportTest(QuillkitTest):
    def test_each_format_comes_back_as_the_same_table(self):
        table = self.put("t.stf", stf(SAMPLE))
        original = self.get("t.stf")
        for fmt in ("tsv", "json"):
            with self.subTest(fmt):
                self.put("d." + fmt, self.run_qk("dump", table, "--format", fmt).stdout)
                self.run_qk("import", "d." + fmt, "-o", "back.stf")
                self.assertEqual(original, self.get("back.stf"))
        carried = self.put("c.stf", stf([e for e in SAMPLE if e[0] not in (7, 8)]))
        self.put("d.csv", self.run_qk("dump", carried, "--format", "csv").stdout)
        self.run_qk("import", "d.csv", "-o", "back.stf")
        self.assertEqual(self.get("c.stf"), self.get("back.stf"))

    def test_a_spreadsheets_csv_comes_back(self):
        # As a spreadsheet saves it: LF inside a cell, quotes only where needed, no header.
        self.put("s.csv", '\ufeff1,title,"Hello\nWorld"\r\n2,quit,"say ""hi"""\r\n3,x\\\\y\u3042,plain\r\n'.encode())
        self.run_qk("import", "s.csv", "-o", "s.stf")
        self.assertEqual([(1, b"title", "Hello\nWorld"), (2, b"quit", 'say "hi"'), (3, b"x\\y\x82\xa0", "plain")],
                         read_stf(self.get("s.stf")))

    def test_windows_line_ends_into_every_reader(self):
        want = [(1, b"a", "x"), (2, b"b", "y\rz"), (3, b"c", "")]
        cases = [
            ("import", "h.tsv", b"index\tname\ttext\r\n1\ta\tx\r\n2\tb\ty\\rz\r\n3\tc\t\r\n"),
            ("import", "n.tsv", b"1\ta\tx\r\n2\tb\ty\\rz\r\n3\tc\t\r\n"),
            ("import", "h.csv", b"index,name,text\r\n1,a,x\r\n2,b,\"y\rz\"\r\n3,c,\r\n"),
            ("import", "n.csv", b"1,a,x\r\n2,b,\"y\rz\"\r\n3,c,\r\n"),
            ("import", "c.json", b'[\r\n {"index": 1, "name": "a", "text": "x"},\r\n'
                                 b' {"index": 2, "name": "b", "text": "y\\rz"},\r\n'
                                 b' {"index": 3, "name": "c", "text": ""}\r\n]\r\n'),
            ("unpo", "c.po", PO_HEADER.replace(b"\n", b"\r\n") +
             b'\r\n#: index:1\r\nmsgctxt "a"\r\nmsgid "x"\r\nmsgstr "x"\r\n'
             b'\r\n#: index:2\r\nmsgctxt "b"\r\nmsgid ""\r\n"y"\r\nmsgstr ""\r\n"y\\r"\r\n"z"\r\n'
             b'\r\n#: index:3\r\nmsgctxt "c"\r\nmsgid "c"\r\nmsgstr ""\r\n'),
        ]
        for command, name, data in cases:
            with self.subTest(name):
                self.put(name, data)
                self.run_qk(command, name, "-o", "out.stf")
                self.assertEqual(want, read_stf(self.get("out.stf")))

    def test_control_characters_come_back_from_every_format(self):
        controls = "".join(chr(c) for c in range(1, 0x20)) + "\x7f"
        entries = [(1, b"all", controls), (2, b"each", "a\x01b\x1fc\x0bd\x0ce\x08"), (3, b"end", "x\x1b")]
        table = self.put("t.stf", stf(entries))
        for fmt in ("tsv", "csv", "json"):
            with self.subTest(fmt):
                self.put("d." + fmt, self.run_qk("dump", table, "--format", fmt).stdout)
                self.run_qk("import", "d." + fmt, "-o", "back.stf")
                self.assertEqual(self.get("t.stf"), self.get("back.stf"))
        with self.subTest("po"):
            # All but U+0004, which gettext's tools take for their context separator.
            self.assertIn("番号 1 (all): テキストに U+0004 があり、PO カタログ には入りません",
                          self.run_qk("po", table, expect=2).stderr.decode())
            table = self.put("p.stf", stf([(i, n, t.replace("\x04", "")) for i, n, t in entries]))
            self.put("t.po", self.run_qk("po", table, table).stdout)
            self.run_qk("unpo", self.judge_po("t.po"), "-o", "back.stf")
            self.assertEqual(self.get("p.stf"), self.get("back.stf"))

    def test_errors_name_the_file_and_the_line(self):
        cases = [
            ("a.tsv", b"index\tname\ttext\n1\ta\tok\n2\tb\n", "a.tsv:3: タブで区切った 3 つの欄"),
            ("b.tsv", b"1\ta\tok\nx\tb\tno\n", "b.tsv:2: 番号 \"x\""),
            ("c.csv", b'1,a,"open\n2,b,c\n', "c.csv:1: 引用符で始まる欄が閉じていません"),
            ("d.csv", b"1,a,\x82\xa0\n", "d.csv:1: テキストが UTF-8 ではありません"),
            ("e.json", b'[\n{"index": 1, "name": "a", "text": "x"},\n{"index": 1, "name": "a"}\n]', "e.json:3:"),
            ("f.tsv", "1\t\U0001F600\tx\n".encode(), "f.tsv:1: 名前"),
            ("g.tsv", b"4294967296\ta\tx\n", "g.tsv:1: 番号"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                self.put(name, data)
                result = self.run_qk("import", name, "-o", "out.stf", expect=2)
                self.assertIn("quillkit: " + message, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("out.stf")))

    def test_input_without_entries_is_refused_unless_allowed(self):
        # Each would replace a table with nothing; a header alone is no entry either.
        cases = [("import", "empty.tsv", b""), ("import", "header.tsv", b"index\tname\ttext\n"),
                 ("import", "header.csv", b"\xEF\xBB\xBFindex,name,text\r\n"), ("import", "blank.csv", b"\r\n"),
                 ("import", "empty.json", b"[\n]\n"), ("unpo", "header.po", PO_HEADER), ("unpo", "empty.po", b"")]
        for command, name, data in cases:
            with self.subTest(name):
                self.put(name, data)
                self.put("out.stf", b"keep me")
                result = self.run_qk(command, name, "-o", "out.stf", expect=2)
                self.assertIn("quillkit: %s: 項目がひとつもありません" % name, result.stderr.decode())
                self.assertEqual(b"keep me", self.get("out.stf"))
                self.run_qk(command, name, "-o", "out.stf", "--allow-empty")
                self.assertEqual([], read_stf(self.get("out.stf")))

    def test_a_fifo_without_a_writer_is_read_as_empty_not_waited_on(self):
        fifo = self.path("pipe.tsv")
        os.mkfifo(fifo)
        self.put("out.stf", b"keep me")
        result = self.run_qk("import", "pipe.tsv", "-o", "out.stf", expect=2)  # run_qk times out if it blocks
        self.assertIn("pipe.tsv: 項目がひとつもありません", result.stderr.decode())
        self.assertEqual(b"keep me", self.get("out.stf"))

    def test_an_empty_table_comes_back_from_every_format(self):
        empty = self.put("e.stf", stf([]))
        for fmt in ("tsv", "csv", "json"):
            with self.subTest(fmt):
                self.put("d." + fmt, self.run_qk("dump", empty, "--format", fmt).stdout)
                self.run_qk("import", "d." + fmt, "-o", "back.stf", "--allow-empty")
                self.assertEqual(self.get("e.stf"), self.get("back.stf"))
        with self.subTest("po"):
            self.put("e.po", self.run_qk("po", empty).stdout)
            self.run_qk("unpo", "e.po", "-o", "back.stf", "--allow-empty")  # msgcat writes no empty catalog
            self.assertEqual(self.get("e.stf"), self.get("back.stf"))

    def test_a_byte_order_mark_is_taken_by_every_reader(self):
        bom = b"\xEF\xBB\xBF"
        cases = [("b.tsv", bom + b"index\tname\ttext\n1\ta\tx\n"), ("n.tsv", bom + b"1\ta\tx\n"),
                 ("b.csv", bom + b"1,a,x\r\n"), ("b.json", bom + b'[{"index": 1, "name": "a", "text": "x"}]')]
        for name, data in cases:
            with self.subTest(name):
                self.put(name, data)
                self.run_qk("import", name, "-o", "out.stf")
                self.assertEqual([(1, b"a", "x")], read_stf(self.get("out.stf")))
        self.put("b.po", bom + PO_HEADER + b'\n#: index:1\nmsgctxt "a"\nmsgid "x"\nmsgstr "y"\n')
        self.run_qk("unpo", "b.po", "-o", "out.stf")
        self.assertEqual([(1, b"a", "y")], read_stf(self.get("out.stf")))


def diff_rows(out):
    return [line.split("\t") for line in out.decode().split("\n") if line]


class DiffTest(QuillkitTest):
    def test_added_removed_and_changed_by_name(self):
        self.put("old.stf", stf([(1, b"a", "one"), (2, b"b", "two"), (3, b"c", "three"), (4, b"moved", "m")]))
        self.put("new.stf", stf([(1, b"a", "one"), (2, b"b", "TWO\r\n"), (4, b"d", "four"), (5, b"moved", "m")]))
        result = self.run_qk("diff", "old.stf", "new.stf", expect=1)
        self.assertEqual([["changed", "2", "2", "b", "two", "TWO\\r\\n"],
                          ["added", "", "4", "d", "", "four"],
                          ["changed", "4", "5", "moved", "m", "m"],
                          ["removed", "3", "", "c", "three", ""]], diff_rows(result.stdout))

    def test_repeated_names_match_by_index(self):
        self.put("old.stf", stf([(1, b"dup", "x"), (2, b"dup", "y"), (3, b"dup", "z")]))
        self.put("new.stf", stf([(1, b"dup", "x"), (2, b"dup", "Y"), (4, b"dup", "w")]))
        result = self.run_qk("diff", "old.stf", "new.stf", expect=1)
        self.assertEqual([["changed", "2", "2", "dup", "y", "Y"], ["added", "", "4", "dup", "", "w"],
                          ["removed", "3", "", "dup", "z", ""]], diff_rows(result.stdout))

    def test_a_single_change_and_a_change_at_the_first_entry(self):
        cases = [
            ("single", [(1, b"a", "x")], [(1, b"a", "y")], [["changed", "1", "1", "a", "x", "y"]]),
            ("first", [(1, b"a", "x"), (2, b"b", "y"), (3, b"c", "z")], [(1, b"a", "X"), (2, b"b", "y"), (3, b"c", "z")],
             [["changed", "1", "1", "a", "x", "X"]]),
            ("first removed", [(1, b"a", "x"), (2, b"b", "y")], [(2, b"b", "y")], [["removed", "1", "", "a", "x", ""]]),
            ("first added", [(2, b"b", "y")], [(1, b"a", "x"), (2, b"b", "y")], [["added", "", "1", "a", "", "x"]]),
            ("last", [(1, b"a", "x"), (2, b"b", "y")], [(1, b"a", "x"), (2, b"b", "Y")], [["changed", "2", "2", "b", "y", "Y"]]),
        ]
        for label, old, new, rows in cases:
            with self.subTest(label):
                self.put("old.stf", stf(old))
                self.put("new.stf", stf(new))
                self.assertEqual(rows, diff_rows(self.run_qk("diff", "old.stf", "new.stf", expect=1).stdout))

    def test_same_entries_exit_0_errors_exit_2(self):
        self.put("a.stf", stf([(2, b"b", "two"), (1, b"a", "one")]))
        self.put("b.stf", stf([(1, b"a", "one"), (2, b"b", "two")]))
        self.assertEqual(b"", self.run_qk("diff", "a.stf", "b.stf", expect=0).stdout)
        self.run_qk("diff", "a.stf", "missing.stf", expect=2)
        self.run_qk("diff", "a.stf", expect=2)


# The columns of merge's report; the last names the memory (--tm) a suggestion comes from.
MERGE_REPORT_HEADER = ["status", "index", "name", "source", "old source", "translation", "suggestion", "score",
                       "from index", "from name", "from memory"]


class MergeTest(QuillkitTest):
    def setUp(self):
        super().setUp()
        self.put("old.stf", stf([(1, b"greet", "Hello"), (2, b"bye", "Bye"), (3, b"gone", "Gone")]))
        self.put("ja.stf", stf([(1, b"greet", "\u3053\u3093\u306b\u3061\u306f"), (2, b"bye", "\u3058\u3083\u3042"),
                                (3, b"gone", "\u6d88")]))
        self.put("new.stf", stf([(1, b"greet", "Hello"), (2, b"bye", "Goodbye"), (4, b"fresh", "New!")]))

    def test_with_old_a_changed_source_keeps_its_translation_marked_for_review(self):
        result = self.run_qk("merge", "new.stf", "ja.stf", "--old", "old.stf", "-o", "out.stf",
                             "--report", "report.tsv")
        self.assertEqual("そのまま 1、新規 1、変更 1、削除 1\n".encode(), result.stdout)
        self.assertEqual([(1, b"greet", "\u3053\u3093\u306b\u3061\u306f"), (2, b"bye", "\u3058\u3083\u3042"),
                          (4, b"fresh", "New!")], read_stf(self.get("out.stf")))
        self.assertEqual(b"# quillkit review 2\n# state\tindex\tname\tsource\nneeds-review\t2\tbye\tBye\n"
                         b"new\t4\tfresh\tNew!\n", review_records(self.get("out.stf.review")))
        report = [line.split("\t") for line in self.get("report.tsv").decode().split("\n") if line]
        self.assertEqual(MERGE_REPORT_HEADER, report[0])
        # Its own old translation is the closest (characters 2 * 3 / (7 + 3) = 0.6, just enough); the
        # score shown is the mean with the words kept (none): 0.30.
        self.assertEqual([["changed", "2", "bye", "Goodbye", "Bye", "\u3058\u3083\u3042", "\u3058\u3083\u3042", "0.30",
                           "2", "bye", ""],
                          ["new", "4", "fresh", "New!", "", "", "", "", "", "", ""]], report[1:])

    def test_without_old_every_translated_name_keeps_its_translation(self):
        result = self.run_qk("merge", "new.stf", "ja.stf", "-o", "out.stf")
        self.assertEqual("そのまま 2、新規 1、変更 0、削除 1\n".encode(), result.stdout)
        self.assertEqual([(1, b"greet", "\u3053\u3093\u306b\u3061\u306f"), (2, b"bye", "\u3058\u3083\u3042"),
                          (4, b"fresh", "New!")], read_stf(self.get("out.stf")))

    def test_a_change_at_the_first_entry_and_a_single_entry(self):
        ja = "\u3053\u3093\u306b\u3061\u306f"
        cases = [
            ("first", [(1, b"greet", "Hello"), (2, b"bye", "Bye")], [(1, b"greet", "Hi"), (2, b"bye", "Bye")],
             [(1, b"greet", ja), (2, b"bye", "\u3058\u3083\u3042")], "そのまま 1、新規 0、変更 1、削除 0\n",
             [(1, b"greet", ja), (2, b"bye", "\u3058\u3083\u3042")]),
            ("single", [(1, b"greet", "Hello")], [(1, b"greet", "Hi")], [(1, b"greet", ja)],
             "そのまま 0、新規 0、変更 1、削除 0\n", [(1, b"greet", ja)]),
            ("single kept", [(1, b"greet", "Hello")], [(1, b"greet", "Hello")], [(1, b"greet", ja)],
             "そのまま 1、新規 0、変更 0、削除 0\n", [(1, b"greet", ja)]),
        ]
        for label, old, new, translated, summary, merged in cases:
            with self.subTest(label):
                self.put("o.stf", stf(old))
                self.put("n.stf", stf(new))
                self.put("t.stf", stf(translated))
                if os.path.exists(self.path("m.stf.review")):
                    os.remove(self.path("m.stf.review"))
                result = self.run_qk("merge", "n.stf", "t.stf", "--old", "o.stf", "-o", "m.stf", "--report", "r.tsv")
                self.assertEqual(summary.encode(), result.stdout)
                # a changed entry keeps its translation, marked for review with the old source
                self.assertEqual(merged, read_stf(self.get("m.stf")))
                report = [line.split("\t") for line in self.get("r.tsv").decode().split("\n") if line][1:]
                is_changed = new[0][2] != old[0][2]
                changed = [["changed", "1", "greet", "Hi", "Hello", ja, "", "", "", "", ""]] if is_changed else []
                self.assertEqual(changed, report)
                self.assertEqual(is_changed, os.path.exists(self.path("m.stf.review")))
                if is_changed:
                    self.assertIn(b"\nneeds-review\t1\tgreet\tHello\n", self.get("m.stf.review"))

    def test_a_failed_merge_leaves_the_output_as_it_was(self):
        self.put("out.stf", b"keep me")
        self.run_qk("merge", "new.stf", "missing.stf", "-o", "out.stf", expect=2)
        self.assertEqual(b"keep me", self.get("out.stf"))
        self.assertIn("-o OUT.stf", self.run_qk("merge", "new.stf", "ja.stf", expect=2).stderr.decode())


class LoadingTest(QuillkitTest):
    def test_every_table_that_fails_is_named_in_the_order_given(self):
        # The tables load side by side; what failed is told in the order of the command line.
        self.put("good.stf", stf([(1, b"a", "A")]))
        self.put("bad.stf", b"no table")
        cases = [
            ("merge", ["missing.stf", "bad.stf", "--old", "gone.stf", "-o", "out.stf"],
             ["missing.stf", "bad.stf", "gone.stf"]),
            ("merge", ["good.stf", "bad.stf", "-o", "out.stf"], ["bad.stf"]),
            ("po", ["bad.stf", "good.stf", "--old", "missing.stf"], ["bad.stf", "missing.stf"]),
            ("check", ["missing.stf", "bad.stf"], ["missing.stf", "bad.stf"]),
            ("diff", ["bad.stf", "missing.stf"], ["bad.stf", "missing.stf"]),
            ("xliff", ["good.stf", "missing.stf"], ["missing.stf"]),
        ]
        for command, args, failed in cases:
            with self.subTest(command=command, args=args):
                errors = self.run_qk(command, *args, expect=2).stderr.decode().splitlines()
                named = [line.split(": ")[1] for line in errors if line.startswith("quillkit: ")]
                self.assertEqual(failed, named)
                self.assertFalse(os.path.exists(self.path("out.stf")))


def tmx(units, doctype=""):
    """A memory as a CAT tool writes one: units are (tuid or None, {language: text}); doctype a line."""
    out = '<?xml version="1.0" encoding="UTF-8"?>\n%s<tmx version="1.4">\n<header srclang="en" ' \
          'datatype="plaintext" segtype="sentence" adminlang="en" o-tmf="x" creationtool="t" ' \
          'creationtoolversion="1"/>\n<body>\n' % doctype
    for tuid, texts in units:
        out += "<tu%s>\n" % ('' if tuid is None else ' tuid="%s"' % tuid)
        for lang, text in texts.items():
            out += '<tuv xml:lang="%s"><seg>%s</seg></tuv>\n' % (lang, text)
        out += "</tu>\n"
    return (out + "</body>\n</tmx>\n").encode()


class MergeMemoryTest(QuillkitTest):
    """merge's suggestions from translation memories (--tm) beside TR's own."""
    NEW = [(1, b"greet", "Hello"), (2, b"open", "Open the door"), (3, b"save", "Save the game"),
           (4, b"quit", "Quit the game now"), (5, b"save-alt", "Save a game"), (6, b"none", "Xyzzy")]
    SAVED = "\u4fdd\u5b58"

    def setUp(self):
        super().setUp()
        self.put("new.stf", stf(self.NEW))
        self.put("old.stf", stf([(1, b"greet", "Hello"), (5, b"save-alt", "Save a game")]))
        self.put("ja.stf", stf([(1, b"greet", "\u3053\u3093\u306b\u3061\u306f"), (5, b"save-alt", self.SAVED)]))
        # Another table's translations, as quillkit tmx gives them for a memory.
        self.put("other-en.stf", stf([(10, b"door", "Open the door"), (11, b"quit\x82\xa0", "Quit the game")]))
        self.put("other-ja.stf", stf([(10, b"door", "\u6249\u3092\u958b\u3051\u308b"),
                                      (11, b"quit\x82\xa0", "\u7d42\u4e86")]))
        self.put("other.tmx", self.run_qk("tmx", "other-en.stf", "other-ja.stf").stdout)

    def report(self, *args):
        self.run_qk("merge", "new.stf", "ja.stf", *args, "-o", "out.stf", "--report", "r.tsv")
        rows = [line.split("\t") for line in self.get("r.tsv").decode().split("\n") if line]
        self.assertEqual(MERGE_REPORT_HEADER, rows[0])
        return {row[2]: row for row in rows[1:]}

    def test_a_memory_of_another_table_suggests_with_its_origin_alike_with_and_without_old(self):
        for old in ([], ["--old", "old.stf"]):
            with self.subTest(old=old):
                rows = self.report("--tm", "other.tmx", *old)
                self.assertEqual(["new", "2", "open", "Open the door", "", "", "\u6249\u3092\u958b\u3051\u308b",
                                  "1.00", "", "door", "other.tmx"], rows["open"])
                # The tuid comes back as the name it was written for (characters 2 * 13 / 30, words 3/4).
                self.assertEqual(["\u7d42\u4e86", "0.81", "", "quit\u3042", "other.tmx"], rows["quit"][6:])
                # TR's own closer pair (characters 2 * 10 / 24, words 2/3) wins over the memory's
                # (2 * 9 / 26 and 2/3).
                self.assertEqual([self.SAVED, "0.75", "5", "save-alt", ""], rows["save"][6:])
                self.assertEqual(["new", "6", "none", "Xyzzy", "", "", "", "", "", "", ""], rows["none"])

    def test_equal_scores_go_to_tr_then_to_the_memories_in_their_order(self):
        # An exact match in a memory also wins over TR's similar pair ("Save a game", 0.75).
        self.put("a.tmx", tmx([("a1", {"en": "Save the game", "ja": "A-exact"}),
                               ("a2", {"en": "Open the doors", "ja": "A-near"})]))
        self.put("b.tmx", tmx([("b1", {"en": "Save the game", "ja": "B-exact"}),
                               ("b2", {"en": "Open the doorx", "ja": "B-near"})]))
        cases = [
            (["--tm", "a.tmx", "--tm", "b.tmx"], ["A-exact", "1.00", "", "a1", "a.tmx"], ["A-near", "0.81", "", "a2", "a.tmx"]),
            (["--tm", "b.tmx", "--tm", "a.tmx"], ["B-exact", "1.00", "", "b1", "b.tmx"], ["B-near", "0.81", "", "b2", "b.tmx"]),
        ]
        for args, save, near in cases:
            with self.subTest(args):
                rows = self.report(*args)
                self.assertEqual(save, rows["save"][6:])
                self.assertEqual(near, rows["open"][6:])
        # TR's own pair for the same text comes before every memory's.
        self.put("new.stf", stf(self.NEW[:4] + [(5, b"save-alt", "Save the game")]))
        self.put("old.stf", stf([(5, b"save-alt", "Save the game")]))
        for old in ([], ["--old", "old.stf"]):
            with self.subTest("TR first", old=old):
                self.assertEqual([self.SAVED, "1.00", "5", "save-alt", ""],
                                 self.report("--tm", "a.tmx", "--tm", "b.tmx", *old)["save"][6:])

    def test_units_without_a_translation_teach_nothing(self):
        self.put("m.tmx", tmx([
            ("no-target", {"en": "Save the game"}),
            ("empty", {"en": "Save the game", "ja": ""}),
            ("other-language", {"en": "Save the game", "ja": "\u30bb\u30fc\u30d6", "de": "Spiel speichern"}),
        ]))
        # The first target language is taken; the two before give nothing.
        self.assertEqual(["\u30bb\u30fc\u30d6", "1.00", "", "other-language", "m.tmx"],
                         self.report("--tm", "m.tmx")["save"][6:])
        self.put("m.tmx", tmx([("no-target", {"en": "Save the game"})]))
        rows = self.report("--tm", "m.tmx")
        self.assertEqual([self.SAVED, "0.75", "5", "save-alt", ""], rows["save"][6:])
        self.assertEqual([""] * 5, rows["open"][6:])

    def test_a_text_kept_as_its_source_is_a_pair_and_its_exact_match_wins(self):
        # "HP" kept as "HP" on purpose; "HP " is the one faulty variant that
        # would otherwise be offered for it.
        self.put("new.stf", stf([(1, b"hp", "HP"), (2, b"hp-bar", "HP "), (3, b"hp-new", "HP"), (4, b"num", "0012"),
                                 (5, b"num-new", "0012")]))
        self.put("old.stf", stf([(1, b"hp", "HP"), (2, b"hp-bar", "HP "), (4, b"num", "0012")]))
        self.put("ja.stf", stf([(1, b"hp", "HP"), (2, b"hp-bar", "\u4f53\u529b "), (4, b"num", "0012")]))
        for old in ([], ["--old", "old.stf"]):
            with self.subTest(old=old):
                rows = self.report(*old)
                self.assertEqual(["HP", "1.00", "1", "hp", ""], rows["hp-new"][6:])
                self.assertEqual(["0012", "1.00", "4", "num", ""], rows["num-new"][6:])
        # A memory's unit equal to its source likewise, as tmx writes it.
        self.put("kept.tmx", self.run_qk("tmx", "old.stf", "ja.stf").stdout)
        self.assertIn(b'<tuv xml:lang="ja"><seg>HP</seg></tuv>', self.get("kept.tmx"))
        self.put("ja.stf", stf([]))
        rows = self.report("--tm", "kept.tmx")
        self.assertEqual(["HP", "1.00", "", "hp", "kept.tmx"], rows["hp-new"][6:])

    def test_a_memory_that_cannot_be_read_stops_the_merge_and_an_empty_one_is_fine(self):
        good = tmx([("x", {"en": "a", "ja": "b"})]).decode()
        named_dtd = '<!DOCTYPE tmx SYSTEM "tmx14.dtd">\n'
        cases = [
            ("a document type with declarations", tmx([], '<!DOCTYPE tmx [<!ENTITY e "x">]>\n').decode(), "bad.tmx:2:"),
            ("an entity only the unread DTD could declare",
             tmx([("x", {"en": "a", "ja": "&e;"})], named_dtd).decode(), "bad.tmx:8:"),
            ("malformed", good.replace("</tu>", "</tuv>"), "bad.tmx:8:"),
            ("not a memory", '<?xml version="1.0"?>\n<xliff/>\n', "bad.tmx:2:"),
            ("a code that cannot be restored", good.replace("<seg>b</seg>", '<seg>b<x id="1"/></seg>'),
             "bad.tmx:7:"),
            ("an empty file", "", "bad.tmx:"),
            ("missing", None, "bad.tmx: "),
        ]
        for what, data, where in cases:
            with self.subTest(what):
                if os.path.exists(self.path("r.tsv")):
                    os.remove(self.path("r.tsv"))
                if data is None:
                    os.remove(self.path("bad.tmx"))
                else:
                    self.put("bad.tmx", data.encode())
                self.put("out.stf", b"keep me")
                result = self.run_qk("merge", "new.stf", "ja.stf", "--tm", "other.tmx", "--tm", "bad.tmx", "-o",
                                     "out.stf", "--report", "r.tsv", expect=2)
                self.assertIn("quillkit: " + where, result.stderr.decode())
                self.assertEqual(b"keep me", self.get("out.stf"))
                self.assertFalse(os.path.exists(self.path("r.tsv")))
        self.put("empty.tmx", tmx([]))
        self.assertEqual([""] * 5, self.report("--tm", "empty.tmx")["open"][6:])
        # A CAT tool names the DTD of its memory; it is not read, and the units are.
        self.put("named.tmx", tmx([(None, {"en": "Open the door", "ja": "&lt;\u6249&gt;"})], named_dtd))
        self.assertEqual(["<\u6249>", "1.00", "", "", "named.tmx"], self.report("--tm", "named.tmx")["open"][6:])

    def test_po_takes_the_memories_suggestions_with_and_without_a_translation(self):
        for tables in (["new.stf"], ["new.stf", "ja.stf"]):
            with self.subTest(tables):
                self.put("f.po", self.run_qk("po", *tables, "--tm", "other.tmx").stdout)
                catalog = self.get(self.judge_po("f.po")).decode()
                self.assertIn('#, fuzzy\n#| msgid "Open the door"\nmsgctxt "open"\nmsgid "Open the door"\n'
                              'msgstr "\u6249\u3092\u958b\u3051\u308b"\n', catalog)
                self.assertIn('#| msgid "Quit the game"\nmsgctxt "quit"\nmsgid "Quit the game now"\n'
                              'msgstr "\u7d42\u4e86"\n', catalog)
        # A memory's text that a catalog cannot carry is no suggestion there.
        self.put("nul.tmx", tmx([("n", {"en": "Open the door", "ja": 'a<ph type="x-char-0000"/>b'})]))
        catalog = self.run_qk("po", "new.stf", "--tm", "nul.tmx").stdout.decode()
        self.assertIn('msgctxt "open"\nmsgid "Open the door"\nmsgstr ""\n', catalog)


class CheckTest(QuillkitTest):
    def test_each_problem_a_game_would_show(self):
        source = [(1, b"br", "a<br>b"), (2, b"fmt", "%s has %d"), (3, b"brace", "{0} and {name}"),
                  (4, b"empty", "text"), (5, b"lead", " x"), (6, b"trail", "x"), (7, b"cp", "ok"),
                  (8, b"fine", "%1$s {0} a<br>b"), (9, b"only-source", "s")]
        translation = [(1, b"br", "ab"), (2, b"fmt", "%d \u306f %s"), (3, b"brace", "{0} \u3068 {nom}"),
                       (4, b"empty", ""), (5, b"lead", "x"), (6, b"trail", "x "), (7, b"cp", "\U0001F600 \u00e9"),
                       (8, b"fine", "{0} %1$s a<BR>b"), (10, b"only-translation", "t")]
        self.put("s.stf", stf(source))
        self.put("t.stf", stf(translation))
        result = self.run_qk("check", "s.stf", "t.stf", expect=1)
        rows = [line.split("\t") for line in result.stdout.decode().split("\n") if line]
        self.assertEqual([["line-breaks", "1", "br"], ["printf", "2", "fmt"], ["placeholders", "3", "brace"],
                          ["empty", "4", "empty"], ["leading-space", "5", "lead"], ["trailing-space", "6", "trail"],
                          ["code-page", "7", "cp"], ["missing-translation", "9", "only-source"],
                          ["missing-source", "10", "only-translation"]], [r[:3] for r in rows])
        self.assertEqual("\"\U0001F600\u00e9\"", rows[6][3], "\u00e9 would become e")

    def test_no_problem_exits_0(self):
        self.put("s.stf", stf([(1, b"a", "%s x"), (2, b"b", "")]))
        self.put("t.stf", stf([(1, b"a", "%s \u3042"), (2, b"b", "")]))
        self.assertEqual(b"", self.run_qk("check", "s.stf", "t.stf").stdout)

    def test_a_nul_in_a_translation_is_reported(self):
        self.put("s.stf", stf([(1, b"a", "ab"), (2, b"b", "x")]))
        self.put("t.stf", stf([(1, b"a", "a\0b"), (2, b"b", "\0")]))
        rows = diff_rows(self.run_qk("check", "s.stf", "t.stf", expect=1).stdout)
        self.assertEqual([["nul", "1", "a"], ["nul", "2", "b"]], [r[:3] for r in rows])
        self.assertIn("2 文字目", rows[0][3])

    def test_a_lone_surrogate_in_a_detail_stays_valid_utf8(self):
        self.put("s.stf", stf([(1, b"a", "x")]))
        self.put("t.stf", stf([(1, b"a", "\ud800\u00e9\U0001F600\udc00")]))
        out = self.run_qk("check", "s.stf", "t.stf", expect=1).stdout
        self.assertEqual("code-page\t1\ta\t\"\\\\uD800\u00e9\U0001F600\\\\uDC00\"\n", out.decode("utf-8"))


def check_rows(result):
    return [line.split("\t") for line in result.stdout.decode().split("\n") if line]


class CheckKindsTest(QuillkitTest):
    # (name, source, translation, the kinds check reports)
    PLANTED = [
        (b"unchanged", "Start game", "Start game", ["unchanged"]),
        (b"numbers", "Costs 100 gold", "1000\u30b4\u30fc\u30eb\u30c9\u5fc5\u8981", ["numbers"]),
        (b"markup", "<b>Warning</b>", "<b>\u8b66\u544a", ["markup"]),
        (b"brackets", "Level (max)", "\u30ec\u30d9\u30eb\uff08\u6700\u5927", ["brackets"]),
        (b"end", "Quit?", "\u7d42\u4e86\u3057\u307e\u3059", ["end-punctuation"]),
        (b"start", "...and then", "\u305d\u3057\u3066", ["start-punctuation"]),
        (b"doubled", "Open the door", "Open the the door", ["doubled-word"]),
        (b"url", "See https://example.com/help", "https://example.com/hlep \u3092\u53c2\u7167", ["urls"]),
        (b"tab", "Name\tValue", "\u540d\u524d \u5024", ["tabs"]),
        (b"space", "One two", "One  two", ["double-space"]),
        (b"sentences", "Saved. Restart. Bye.", "\u4fdd\u5b58\u3057\u305f\u3002", ["sentence-count"]),
        (b"style", "One\r\nTwo", "\u4e00<br>\u4e8c", ["line-break-style"]),
        (b"long", "Back", "\u524d\u306e\u753b\u9762\u306b\u623b\u308a\u307e\u3059\u304b", ["length-ratio"]),
        (b"same1", "Attack", "\u653b\u6483", ["inconsistent"]),
        (b"same2", "Attack", "\u30a2\u30bf\u30c3\u30af", ["inconsistent"]),
        # clean controls: Japanese marks, placeholders that move, a number that stays
        (b"ok1", "Saved.", "\u4fdd\u5b58\u3057\u307e\u3057\u305f\u3002", []),
        (b"ok2", "{b} and {a}", "{b}\u3068{a}", []),
        (b"ok3", "100% sure", "100%\u78ba\u5b9f", []),
        (b"ok4", "Loading...", "\u8aad\u307f\u8fbc\u307f\u4e2d\u2026", []),
        (b"ok5", "%1$s has %2$d", "%2$d \u500b\u306e %1$s", []),
        (b"ok6", "Really?", "\u672c\u5f53\uff1f", []),
    ]

    def tables(self):
        self.put("s.stf", stf([(i, name, s) for i, (name, s, _, _) in enumerate(self.PLANTED)]))
        self.put("t.stf", stf([(i, name, t) for i, (name, _, t, _) in enumerate(self.PLANTED)]))

    def test_each_planted_problem_and_no_false_alarm(self):
        self.tables()
        rows = check_rows(self.run_qk("check", "s.stf", "t.stf", expect=1))
        found = {}
        for kind, _, name, detail in rows:
            found.setdefault(name, []).append(kind)
            self.assertNotEqual("", detail)
        for name, _, _, kinds in self.PLANTED:
            self.assertEqual(kinds, found.get(name.decode(), []), name)

    def test_kinds_skip_and_the_project_file(self):
        self.tables()
        rows = check_rows(self.run_qk("check", "s.stf", "t.stf", "--kinds", "numbers,urls", expect=1))
        self.assertEqual([["numbers", "numbers"], ["urls", "url"]], [[r[0], r[2]] for r in rows])
        rows = check_rows(self.run_qk("check", "s.stf", "t.stf", "--skip", "unchanged,inconsistent", expect=1))
        kinds = [r[0] for r in rows]
        self.assertNotIn("unchanged", kinds)
        self.assertNotIn("inconsistent", kinds)
        self.assertIn("numbers", kinds)
        # quillkit.ini beside the translation: limits and skips by name pattern
        self.put("quillkit.ini", "[same*]\nskip = inconsistent\n[ok?]\nmax-chars = 4  # a button\n"
                 "max-bytes = 9\n".encode())
        rows = check_rows(self.run_qk("check", "s.stf", "t.stf", "--kinds", "inconsistent,max-chars,max-bytes",
                                      expect=1))
        self.assertEqual([["max-chars", "ok1"], ["max-bytes", "ok1"], ["max-chars", "ok2"], ["max-chars", "ok3"],
                          ["max-chars", "ok4"], ["max-bytes", "ok4"], ["max-chars", "ok5"], ["max-bytes", "ok5"]],
                         [[r[0], r[2]] for r in rows])
        self.put("other.ini", b"[*]\nskip = max-chars\n")
        self.assertEqual(b"", self.run_qk("check", "s.stf", "t.stf", "--kinds", "max-chars",
                                          "--config", "other.ini").stdout)

    def test_a_summary_by_kind_on_standard_error(self):
        self.tables()
        result = self.run_qk("check", "s.stf", "t.stf", expect=1)
        rows = check_rows(result)
        counts = {}
        for kind, _, _, _ in rows:
            counts[kind] = counts.get(kind, 0) + 1
        summary = result.stderr.decode().split("\n")[-2]
        self.assertTrue(summary.startswith("quillkit: inconsistent 2\u3001"), summary)  # the most first
        parts = summary[len("quillkit: "):].split("\u3001")
        self.assertEqual("\u5408\u8a08 %d" % len(rows), parts[-1])
        self.assertEqual(sorted("%s %d" % item for item in counts.items()), sorted(parts[:-1]))
        # nothing found: no summary, and standard output stays empty
        clean = self.run_qk("check", "s.stf", "t.stf", "--kinds", "nul")
        self.assertEqual((b"", b""), (clean.stdout, clean.stderr))

    def test_broken_project_file_and_unknown_kinds_exit_2(self):
        self.tables()
        for text, where in ((b"[btn_*]\nmax-chars = 8\nwidth = 3\n", ":3: "), (b"max-lines = 1\n", ":1: "),
                            (b"[a]\nskip = unchanged, nope\n", ":2: ")):
            with self.subTest(text):
                self.put("quillkit.ini", text)
                result = self.run_qk("check", "s.stf", "t.stf", expect=2)
                self.assertEqual(b"", result.stdout)
                self.assertIn(("quillkit.ini" + where).encode(), result.stderr)
        os.remove(self.path("quillkit.ini"))
        for option in ("--kinds", "--skip"):
            result = self.run_qk("check", "s.stf", "t.stf", option, "numbers,nope", expect=2)
            self.assertIn("nope".encode(), result.stderr)
        self.assertIn(b"missing.ini", self.run_qk("check", "s.stf", "t.stf", "--config", "missing.ini",
                                                   expect=2).stderr)


    def test_stats_count_the_work_and_the_problems(self):
        self.tables()
        entries = [(100, b"number", "1,000"), (101, b"blank", " "), (102, b"gone", "Open the door")]
        self.put("s.stf", stf([(i, name, s) for i, (name, s, _, _) in enumerate(self.PLANTED)] + entries))
        figures = json.loads(self.run_qk("stats", "s.stf", "t.stf", "--format", "json").stdout)
        planted = len(self.PLANTED)
        self.assertEqual(planted + 3, figures["entries"])
        self.assertEqual(2, figures["not_work"])
        # the name the translation lacks is untranslated; "unchanged" is counted apart
        self.assertEqual({"entries": 1, "characters": 13, "words": 3}, figures["untranslated"])
        self.assertEqual({"entries": 1, "characters": 10, "words": 2}, figures["same_as_source"])
        self.assertEqual(planted - 1, figures["translated"]["entries"])
        self.assertEqual(0, figures["fuzzy"]["entries"])
        problems = {r[2] for r in check_rows(self.run_qk("check", "s.stf", "t.stf", expect=1))}
        self.assertEqual(len(problems - {"number", "blank"}), figures["with_problems"]["entries"])  # work only
        table = self.run_qk("stats", "s.stf", "t.stf").stdout.decode()
        self.assertRegex(table, r"\n\u672a\u7ffb\u8a33 +1 +13 +3\n")
        self.assertRegex(table, r"\n\u539f\u6587\u306e\u307e\u307e +1 +10 +2\n")
        alone = json.loads(self.run_qk("stats", "s.stf", "--format", "json").stdout)
        self.assertEqual(planted + 1, alone["untranslated"]["entries"])
        self.run_qk("stats", "s.stf", "--format", "xml", expect=2)

    def test_a_text_kept_as_its_source_on_purpose_is_translated_for_stats_and_check(self):
        self.put("s.stf", stf([(1, b"hp", "HP"), (2, b"ok", "OK"), (3, b"num", "0012"), (4, b"sum", "=1+1"),
                               (5, b"door", "Open the door"), (6, b"save", "Save"), (7, b"gone", "Gone")]))
        self.put("t.stf", stf([(1, b"hp", "HP"), (2, b"ok", "OK"), (3, b"num", "0012"), (4, b"sum", "=1+1"),
                               (5, b"door", "\u6249\u3092\u958b\u3051\u308b"), (6, b"save", "")]))
        header = "# quillkit review 1\n"
        # (review file, project file, same as source, translated, fuzzy, entries check calls unchanged)
        cases = [
            (None, None, 2, 2, 0, ["hp", "ok"]),
            (header + "reviewed\t1\thp\tHP\n", None, 1, 3, 0, ["ok"]),
            (None, "[ok]\nskip = unchanged\n", 1, 3, 0, ["hp"]),
            (header + "reviewed\t1\thp\tHP\n", "[o?]\nskip = unchanged\n", 0, 4, 0, []),
            # a mark given for another source: to be looked at again, as check says
            (header + "reviewed\t1\thp\tH.P.\n", None, 1, 2, 1, ["hp", "ok"]),
        ]
        for review, project, same, translated, fuzzy, unchanged in cases:
            with self.subTest(review=review, project=project):
                for name, data in (("t.stf.review", review), ("quillkit.ini", project)):
                    if data is None and os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                    elif data is not None:
                        self.put(name, data.encode())
                figures = json.loads(self.run_qk("stats", "s.stf", "t.stf", "--format", "json").stdout)
                self.assertEqual([same, translated, fuzzy, 2, 1],
                                 [figures["same_as_source"]["entries"], figures["translated"]["entries"],
                                  figures["fuzzy"]["entries"], figures["untranslated"]["entries"],
                                  figures["not_work"]])
                rows = check_rows(self.run_qk("check", "s.stf", "t.stf", expect=1))
                self.assertEqual(unchanged, [r[2] for r in rows if r[0] == "unchanged"])

    def test_po_carries_the_limits_as_extracted_comments(self):
        self.tables()
        self.put("quillkit.ini", b"[ok?]\nmax-chars = 8\nmax-lines = 1\n")
        catalog = self.put("t.po", self.run_qk("po", "s.stf", "t.stf").stdout)
        self.judge_po("t.po")
        with open(catalog, encoding="utf-8") as f:
            text = f.read()
        comment = "#. \u4e0a\u9650: 8 \u6587\u5b57\u30011 \u884c\n"  # limits: 8 characters, 1 line
        self.assertEqual(6, text.count(comment))
        self.assertIn(comment + "#: index:15\nmsgctxt \"ok1\"", text)
        # and unpo takes the catalog back as it was
        self.run_qk("unpo", "t.po", "-o", "back.stf")
        self.assertEqual(self.get("t.stf"), self.get("back.stf"))


class PoTest(QuillkitTest):
    ENTRIES = [(1, b"title", "Hello\r\nWorld"), (2, b"quit", 'Bye "now" \\ \t \U0001F600'), (3, b"dup", "same"),
               (4, b"dup", "same"), (5, b"empty", ""), (6, b"lf", "\nline\n"), (7, b"\x82\xa0\\", "\x01 ctrl")]

    def test_catalog_passes_msgfmt_survives_msgcat_and_comes_back(self):
        self.put("s.stf", stf(self.ENTRIES))
        self.put("s.po", self.run_qk("po", "s.stf").stdout)
        catted = self.judge_po("s.po")
        self.run_qk("unpo", catted, "-o", "back.stf", "--fill")
        self.assertEqual(self.get("s.stf"), self.get("back.stf"))
        self.run_qk("unpo", catted, "-o", "empty.stf")
        self.assertEqual([(i, n, "") for i, n, _ in self.ENTRIES], read_stf(self.get("empty.stf")))

    def test_translation_goes_to_msgstr_and_back(self):
        translated = [(i, n, t.upper()) for i, n, t in self.ENTRIES if i != 5]
        self.put("s.stf", stf(self.ENTRIES))
        self.put("t.stf", stf(translated))
        po = self.run_qk("po", "s.stf", "t.stf").stdout
        self.assertIn(b'#: index:2\nmsgctxt "quit"\nmsgid "Bye \\"now\\" \\\\ \\t \xf0\x9f\x98\x80"\n'
                      b'msgstr "BYE \\"NOW\\" \\\\ \\t \xf0\x9f\x98\x80"\n', po)
        self.assertIn(b'msgctxt "dup\\\\#3"', po)  # repeats are told apart by their index
        self.assertIn(b'msgctxt "dup\\\\#4"', po)
        self.put("t.po", po)
        self.run_qk("unpo", self.judge_po("t.po"), "-o", "back.stf")
        expected = [(i, n, t.upper()) for i, n, t in self.ENTRIES]
        self.assertEqual(expected, read_stf(self.get("back.stf")))

    def test_fill_takes_the_source_only_where_a_message_is_untranslated(self):
        self.put("p.po", PO_HEADER + b'\n#: index:1\nmsgctxt "a"\nmsgid "One"\nmsgstr "\xe4\xb8\x80"\n'
                         b'\n#: index:2\nmsgctxt "b"\nmsgid "Two"\nmsgstr ""\n'
                         b'\n#: index:3\nmsgctxt "c"\nmsgid ""\nmsgstr "\xe4\xb8\x89"\n'
                         b'\n#: index:4\nmsgctxt "d"\nmsgid "Four"\nmsgstr ""\n"\xe5\x9b\x9b"\n')
        self.run_qk("unpo", "p.po", "-o", "filled.stf", "--fill")
        self.assertEqual([(1, b"a", "\u4e00"), (2, b"b", "Two"), (3, b"c", "\u4e09"), (4, b"d", "\u56db")],
                         read_stf(self.get("filled.stf")))
        self.run_qk("unpo", "p.po", "-o", "plain.stf")
        self.assertEqual([(1, b"a", "\u4e00"), (2, b"b", ""), (3, b"c", "\u4e09"), (4, b"d", "\u56db")],
                         read_stf(self.get("plain.stf")))

    def test_errors_name_the_line(self):
        self.put("a.po", b'msgid ""\nmsgstr ""\n\n#: index:1\nmsgctxt "a"\nmsgid "x"\nmsgstr "y"\n\nmsgctxt "b"\n'
                         b'msgid "z"\nmsgstr ""\n')
        self.assertIn("a.po:9: 参照 \"#: index:N\" のないメッセージ", self.run_qk("unpo", "a.po", "-o", "o.stf", expect=2)
                      .stderr.decode())
        self.put("b.po", b'msgid ""\nmsgstr "Content-Type: text/plain; charset=CP932\\n"\n')
        self.assertIn("b.po:1: カタログの文字コードが CP932", self.run_qk("unpo", "b.po", "-o", "o.stf", expect=2)
                      .stderr.decode())

    def test_a_file_name_with_a_line_break_or_foreign_bytes_gives_a_valid_catalog(self):
        for name in (b"two\nlines.stf", b"cr\r\x01.stf", b"latin\xe9.stf"):
            with self.subTest(name):
                path = os.path.join(self.dir.encode(), name)
                with open(path, "wb") as f:
                    f.write(stf([(1, b"a", "x")]))
                self.put("n.po", self.run_qk("po", os.fsdecode(path)).stdout)
                self.judge_po("n.po")
                self.run_qk("unpo", "n.po", "-o", "back.stf", "--fill")
                self.assertEqual([(1, b"a", "x")], read_stf(self.get("back.stf")))


class CommandLineTest(QuillkitTest):
    def test_help_and_version(self):
        self.assertIn("使い方: quillkit コマンド".encode(), self.run_qk("--help").stdout)
        self.assertRegex(self.run_qk("--version").stdout.decode(), r"^quillkit \d+\.\d+\.\d+\n$")
        for command in COMMANDS:
            with self.subTest(command):
                self.assertIn(("使い方: quillkit " + command).encode(), self.run_qk(command, "--help").stdout)

    def test_usage_errors_exit_2_on_stderr(self):
        for args in (["nonsense"], [], ["dump"], ["dump", "a", "b"], ["dump", "--bogus", "a"],
                     ["dump", "a.stf", "--format", "xml"], ["import", "x.unknown", "-o", "o.stf"],
                     ["unpo", "a.po"]):
            with self.subTest(args):
                result = self.run_qk(*args, expect=2)
                self.assertEqual(b"", result.stdout)
                self.assertIn(b"quillkit: ", result.stderr)

    def test_a_failed_write_to_standard_output_exits_2(self):
        self.put("t.stf", stf([(1, b"a", "x")]))
        self.put("u.stf", stf([(1, b"a", "x\0")]))
        cases = [["--help"], ["--version"], ["po", "t.stf"], ["dump", "t.stf"], ["check", "t.stf", "u.stf"],
                 ["diff", "t.stf", "u.stf"]] + [[c, "--help"] for c in COMMANDS]
        with open("/dev/full", "wb") as full:
            for args in cases:
                with self.subTest(args):
                    result = subprocess.run(RUNNER + [QUILLKIT] + args, cwd=self.dir, stdout=full,
                                            stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual(2, result.returncode, args)
                    self.assertIn("標準出力に書けません", result.stderr.decode())

    def test_outputs_that_are_an_input_or_each_other_are_refused(self):
        self.put("new.stf", stf([(1, b"a", "x")]))
        self.put("ja.stf", stf([(1, b"a", "y")]))
        self.put("ja.stf.review", b"# quillkit review 1\nreviewed\t1\ta\tx\n")
        self.put("t.tsv", b"1\ta\tx\n")
        self.put("t.po", PO_HEADER + b'\n#: index:1\nmsgctxt "a"\nmsgid "x"\nmsgstr "y"\n')
        os.symlink("ja.stf", self.path("link.stf"))
        os.link(self.path("t.po"), self.path("hard.po"))
        os.mkdir(self.path("sub"))
        cases = [
            ["merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "out.stf"],
            ["merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "sub/../out.stf"],
            ["merge", "new.stf", "ja.stf", "-o", "./ja.stf"],
            ["merge", "new.stf", "ja.stf", "-o", "link.stf"],
            ["merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "sub/../new.stf"],
            ["merge", "new.stf", "ja.stf", "--old", "t.tsv", "-o", "o.stf", "--report", "./t.tsv"],
            ["import", "t.tsv", "-o", "./t.tsv"],
            ["unpo", "t.po", "-o", "hard.po"],
            # the review states beside the tables are outputs and inputs too
            ["merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "out.stf.review"],
            ["merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "sub/../ja.stf.review"],
            ["unpo", "t.po", "-o", "new.stf", "--source", "./new.stf"],
            # and so is every memory
            ["merge", "new.stf", "ja.stf", "--tm", "t.tmx", "--tm", "m.tmx", "-o", "out.stf", "--report", "./m.tmx"],
            ["merge", "new.stf", "ja.stf", "--tm", "m.tmx", "-o", "sub/../m.tmx"],
        ]
        self.put("t.tmx", tmx([]))
        self.put("m.tmx", tmx([]))
        before = {name: self.get(name) for name in ("new.stf", "ja.stf", "ja.stf.review", "t.tsv", "t.po", "m.tmx")}
        for args in cases:
            with self.subTest(args):
                result = self.run_qk(*args, expect=2)
                self.assertIn("と同じファイルには書けません", result.stderr.decode())
                self.assertEqual(before, {name: self.get(name) for name in before})
                self.assertFalse(os.path.exists(self.path("out.stf")))
        self.run_qk("merge", "new.stf", "ja.stf", "-o", "out.stf", "--report", "sub/out.stf")

    def test_out_of_memory_exits_2_and_leaves_the_output(self):
        if under_sanitizers(QUILLKIT):  # (before the inputs are made)
            self.skipTest("out of memory under the sanitizers: the native stage runs this case")
        # 64 MB of input against an address space that cannot hold it.
        big = self.path("big.tsv")
        with open(big, "wb") as f:
            line = b"1\ta\t" + b"x" * (1 << 20) + b"\n"
            for _ in range(64):
                f.write(line)
        self.put("big.po", PO_HEADER + b'\n#: index:1\nmsgctxt "a"\nmsgid "' + b"x" * (64 << 20) + b'"\nmsgstr ""\n')
        # 8 MB of tables whose every source changed: the index of the suggestions cannot be held.
        rng = random.Random(1)
        kanji = [chr(0x4E00 + c) for c in range(2000)]
        old = [(i, b"k%d" % i, "".join(rng.choices(kanji, k=100000))) for i in range(1, 21)]
        self.put("big-old.stf", stf(old))
        self.put("big-new.stf", stf([(i, name, "x" + text[1:]) for i, name, text in old]))
        self.put("big-tr.stf", stf([(i, name, "訳") for i, name, _ in old]))
        self.put("out.stf", b"keep me")
        for args in (["import", "big.tsv", "-o", "out.stf"], ["unpo", "big.po", "-o", "out.stf"],
                     ["merge", "big-new.stf", "big-tr.stf", "--old", "big-old.stf", "-o", "out.stf", "--report", "r.tsv"]):
            with self.subTest(args):
                result = run_in_little_memory(QUILLKIT, args, self.dir)
                self.assertEqual(2, result.returncode, result.stderr.decode("utf-8", "replace"))
                self.assertIn("メモリーが足りません", result.stderr.decode())
                self.assertEqual(b"keep me", self.get("out.stf"))

    def test_without_threads_the_work_is_done_on_one(self):
        # Commands that share their work among threads give the same output when none can be had.
        if under_sanitizers(QUILLKIT):  # (before the usual runs, which would be compared with nothing)
            self.skipTest("the sanitizers' shadow memory needs more address space than the limit leaves")
        rng = random.Random(3)
        words = ["Open", "the", "door", "Save", "game", "%d", "{0}", "gold", "..."]
        source = [(i, b"k%d" % i, " ".join(rng.choice(words) for _ in range(4))) for i in range(1, 20001)]
        self.put("src.stf", stf(source))
        self.put("tr.stf", stf([(i, name, text[::-1] if i % 5 else "\u8a33") for i, name, text in source[:-3]]))
        for args in (["check", "src.stf", "tr.stf"], ["diff", "src.stf", "tr.stf"], ["po", "src.stf", "tr.stf"],
                     ["stats", "src.stf", "tr.stf"]):
            with self.subTest(args):
                usual = self.run_qk(*args, expect=None)
                alone = run_without_threads(QUILLKIT, args, self.dir)
                self.assertEqual(usual.returncode, alone.returncode, alone.stderr.decode("utf-8", "replace"))
                self.assertIn(usual.returncode, (0, 1))
                self.assertTrue(usual.stdout == alone.stdout, "the outputs differ")

    def test_paths_that_no_ansi_code_page_spells(self):
        name = "\u8868\U0001F600\u00e9.stf"
        self.put(name, stf([(1, b"a", "x")]))
        self.assertIn(b"1\ta\tx", self.run_qk("dump", name).stdout)
        self.run_qk("import", "--format", "tsv", self.put("in.tsv", b"2\tb\ty\n"), "-o", "\u00e9\U0001F600.stf")
        self.assertEqual([(2, b"b", "y")], read_stf(self.get("\u00e9\U0001F600.stf")))


def random_text(rng, carriable):
    """Characters of every plane, with CR, LF, TAB and backslash among them."""
    pieces = []
    for _ in range(rng.randrange(0, 12)):
        kind = rng.randrange(10)
        if kind == 0:
            pieces.append(rng.choice(["\r", "\n", "\r\n", "\t", "\\", "<br>", '"', ",", " "]))
        elif kind == 1 and not carriable:
            pieces.append(rng.choice(["\0", "\ud800", "\udfff"]))
        else:
            plane = rng.randrange(17)
            while True:
                cp = plane * 0x10000 + rng.randrange(0x10000)
                if not (0xD800 <= cp <= 0xDFFF) and cp != 0:
                    break
            pieces.append(chr(cp))
    return "".join(pieces)


def random_name(rng):
    """Names of ASCII, code page 932 characters and bytes that spell nothing."""
    pieces = []
    for _ in range(rng.randrange(1, 6)):
        kind = rng.randrange(4)
        if kind == 0:
            pieces.append(bytes([rng.randrange(1, 256)]))
        elif kind == 1:
            pieces.append("\u3042\u8868\uff71".encode("cp932"))
        else:
            pieces.append(rng.choice([b"ui_", b"\\", b"title", b"x"]))
    return b"".join(pieces)


class RoundTripPropertyTest(QuillkitTest):
    def test_every_format_gives_the_same_table(self):
        rng = random.Random(20261213)
        for round_ in range(12):
            carriable = round_ % 2 == 0
            entries = sorted(((rng.randrange(0, 2**32) if rng.randrange(4) else rng.randrange(3)),
                              random_name(rng), random_text(rng, carriable)) for _ in range(rng.randrange(1, 60)))
            table = self.put("t.stf", stf(entries))
            original = self.get("t.stf")
            formats = ["tsv", "json"] + (["csv"] if carriable else [])
            for fmt in formats:
                with self.subTest(round=round_, format=fmt):
                    dumped = self.run_qk("dump", table, "--format", fmt).stdout
                    if fmt == "json":
                        self.assertEqual([e[2] for e in entries], [o["text"] for o in json.loads(dumped)])
                    if fmt == "csv":
                        rows = list(csv.reader(io.StringIO(dumped.decode("utf-8-sig"), newline="")))
                        self.assertEqual([e[2] for e in entries], [r[2] for r in rows[1:]])
                    self.put("d." + fmt, dumped)
                    self.run_qk("import", "d." + fmt, "-o", "back.stf")
                    self.assertEqual(original, self.get("back.stf"))
            if carriable:
                with self.subTest(round=round_, format="po"):
                    self.put("t.po", self.run_qk("po", table).stdout)
                    self.run_qk("unpo", "t.po", "--fill", "-o", "back.stf")
                    self.assertEqual(original, self.get("back.stf"))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--runner" in args:
        at = args.index("--runner")
        RUNNER = args[at + 1].split()
        del args[at:at + 2]
    QUILLKIT = os.path.abspath(args.pop(0))
    unittest.main(argv=[sys.argv[0]] + args, verbosity=1)
