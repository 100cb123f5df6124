#!/usr/bin/env python3
"""Fixtures and comparisons of the Windows stage (run.sh).

  stage.py converter-cases ROOT         write the converter's cases under ROOT, print the case table
  stage.py editor-files DIR             write the editor's input files into DIR
  stage.py kept-files DIR               write the table of the kept-texts scenario into DIR
  stage.py expect-file NAME             print the bytes a scenario's save must produce
  stage.py big-table FILE COUNT         an STF file of COUNT entries
  stage.py native-boxes STDERR [FROM TO]...            message boxes of a native run
  stage.py wine-boxes WATCHLOG RELAY [FROM TO]...      message boxes of a run under wine
  stage.py joined-log WATCHLOG RELAY [FROM TO]...      the watcher's log with the boxes joined to their calls
  stage.py log-text FILE [FROM TO]...                  a converter log, code page 932 to UTF-8
  stage.py fill TEMPLATE [NAME VALUE]...               a scenario or expected log with @NAME@ filled

Message boxes come out one per line: style, owner, caption and text, the
text's line feeds as \\n. FROM TO pairs replace a directory by a fixed word so
that runs in different places compare equal.
"""
import os
import re
import struct
import sys

ERROR = "エラー"
NOTICE = "通知"
TOPMOST = 0x40000


def stf(entries):
    """The bytes of an STF file: (index, name, text) with the name in code
    page 932 and the text in UTF-16LE, in the given order."""
    out = struct.pack("<HHBII", 0xABCD, 0, 1, len(entries) + 1, len(entries))
    for index, _, text in entries:
        units = text.encode("utf-16-le")
        out += struct.pack("<III", index & 0xFFFFFFFF, 0xFFFFFFFF, len(units) // 2) + units
    for index, name, _ in entries:
        raw = name if isinstance(name, bytes) else name.encode("cp932")
        out += struct.pack("<II", index & 0xFFFFFFFF, len(raw)) + raw
    return out


def sjis(text):
    return text.encode("cp932")


# --- The converter ------------------------------------------------------------

REQUEST = sjis("index\tname\tvalue\r\n>format -tsv\r\n>file %GAME%\\string\\ja\\ui.stf\r\n"
               "1\ttitle\tHello<br>World\r\n2\tquit\tBye\r\n")

# name, game directory under the case ("" none; "expand:" as REG_EXPAND_SZ),
# exit code, files (path relative to the case: bytes), arguments (relative to
# the case and made absolute, as Explorer hands them over; "~" an empty
# argument; one that starts with "-" is a switch and passed as it is).
# The case table is printed with "|" between the fields. An exit code "wN"
# marks a case of the Windows program alone, whose boxes are given in
# WINDOWS_ONLY_BOXES (the native command treats it otherwise).
CONVERTER_CASES = [
    ("game-directory", "game", 0, {"names.txt": REQUEST}, ["names.txt"]),
    ("stf-export", "game", 0,
     {"game\\string\\ja\\ui.stf": stf([(2, "quit", "Bye"), (1, "title", "Hello\r\nWorld")]),
      "Log.txt": b"left from the run before\r\n"},
     ["game\\string\\ja\\ui.stf"]),
    ("no-arguments", "", 255, {}, []),
    ("batch-with-failure", "", 253,
     {"a.txt": b"h\n1\ta\tx\n", "b.txt": b"", "c.txt": b"h\n3\tc\tz\n"},
     ["a.txt", "b.txt", "~", "c.txt", "a.txt"]),
    # A dropped file exists; a name that names nothing is passed over in silence.
    ("missing-file-is-passed-over", "", "w0", {"a.txt": b"h\n1\ta\tx\n"}, ["missing.txt", "a.txt"]),
    ("sections-without-game", "", 0,
     {"names.txt": b"h\n>file out/x.txt\n1\ta\tx\n>file %GAME%/data/y.txt\n2\tb\ty\n"
                   b"\n>FILE %GAME%z.txt\n3\tc\tz\n"},
     ["names.txt"]),
    ("japanese-paths", "", 0,
     {"サブ フォルダ\\名前表 1.txt": sjis("index\tname\tvalue\r\n1\t名前\t値です\r\n"),
      "表２.txt": sjis("h\r\n>file 出力\\結果.stf\r\n5\t見出し\t本文<br>二行目\r\n")},
     ["サブ フォルダ\\名前表 1.txt", "表２.txt"]),
    ("export-over-existing-text", "", 253,
     {"ui.stf": stf([(1, "a", "x")]), "ui.txt": b"keep me"}, ["ui.stf"]),
    # Every file starts with TAB, whatever the file before it chose.
    ("csv-directory-and-tab-again", "", 253,
     {"folder\\inside.txt": b"x", "csv.txt": b"h\n>format -csv\n1,a,x,y\n2,b,\n",
      "later.txt": b"h\n3\tc\tHello, dear, friend\n"},
     ["folder", "csv.txt", "later.txt"]),
    # Rows read back loudly: a lone CR ends its line and takes nothing with
    # it; a NUL and malformed Shift-JIS are losses; an index past 32 bits
    # fails its section, and the file is listed as failed and as lossy.
    ("rows-read-back", "", 253,
     {"r.txt": b"h\r\n>file r1.txt\r\n10\tten\tTen\r25\tb\ty\r\n1\tnul\tx\x00cut\r\n2\tbad\t\x81 z\r\n3\tdot\t\x81\x45\r\n"
               b">file big.txt\r\n4294967297\tc\tz\r\n"},
     ["r.txt"]),
    ("expand-sz-is-not-used", "expand:game", 0,
     {"names.txt": b"h\n>file %GAME%\\x.stf\n1\ta\tx\n"}, ["names.txt"]),
    # Characters the code page lacks and a lone LF: written as before,
    # reported as losses with their own exit code and a log line each.
    ("code-page", "ゲーム フォルダ", 252,
     {"rows.txt": sjis("h\n>file %GAME%\\表.stf\n1\t髙橋\t～①㈱ｶﾅ\\\n2\t \t\n")
                  + b"3\tx\t\x81\x60\x87\x90\xfa\x40\n",
      "wide.stf": stf([(1, "w", "\u301c\u00a5\u2014\u2225\uff5e\u00a6\U0001F600"),
                       (2, "lf", "x\r\ny\nz"), (0xFFFFFFFF, "last", "")])},
     ["rows.txt", "wide.stf"]),
    ("losses", "", 252,
     {"l.stf": stf([(1, "ok", "Hello"), (2, "accent", "caf\u00e9"), (3, "cr", "hi\rX>file ..\\owned.txt"),
                    (4, b"ta\tb", "x"), (5, "tag", "<br> typed"), (6, b"lead\x81", "y")]),
      "fine.stf": stf([(1, "a", "x")])},
     ["l.stf", "fine.stf"]),
    # A file that one section wrote keeps its rows: a later section naming
    # it, in the same input or another, however spelt, fails and is listed.
    ("one-output-two-sections", "", 253,
     {"one.txt": b"h\n>file out2.txt\n1\ta\tfirst\n>file out2.txt\n2\tb\tagain\n",
      "two.txt": b"h\n>file .\\out2.txt\n3\tc\tsecond\n>file fine.txt\n4\td\ty\n"},
     ["one.txt", "two.txt"]),
    # UTF-8 rows keep every character, out with the switch and back by the mark.
    ("utf8-rows", "", 0,
     {"t.stf": stf([(2, "名前", "日本<b>\r\n\u301c"), (1, "accent", "caf\u00e9 \u2014 \u20ac \U0001F600")]),
      "rows.txt": b"\xef\xbb\xbf" + "h\r\n>file 出力\\結果.txt\r\n1\t名前\tcaf\u00e9<br>\U0001F600\r\n".encode("utf-8")},
     ["--utf8", "t.stf", "rows.txt"]),
]

WINDOWS_ONLY_BOXES = {
    "missing-file-is-passed-over": "0x40000\tnone\t通知\t正常に終了しました\n",
}


def converter_cases(root):
    import os
    for name, game, code, files, arguments in CONVERTER_CASES:
        for path, data in files.items():
            full = os.path.join(root, name, *path.split("\\"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as out:
                out.write(data)
        os.makedirs(os.path.join(root, name), exist_ok=True)
        if name in WINDOWS_ONLY_BOXES:
            with open(os.path.join(root, name + ".boxes"), "w", encoding="utf-8") as out:
                out.write(WINDOWS_ONLY_BOXES[name])
        print("|".join([name, game, str(code)] + arguments))


# --- The editor ---------------------------------------------------------------

EDITOR_TABLE = [(2, "farewell", "Good\r\nbye"), (1, "greeting", "Hello"), (7, "名前", "日本語のテキスト"),
                (0xFFFFFFFF, "last", ""), (3, "lone", "a\nb")]
SECOND_TABLE = [(10, "second", "二つ目")]

# The table as the main scenario leaves it: entry 7 renamed, its index typed
# as 12abc and its text with a line break typed as <br>.
EDITED = [(1, "greeting", "Hello"), (2, "farewell", "Good<br>bye"), (3, "lone", "a\nb"),
          ("12", "新しい名前", "一行目<br>二行目"), ("-1", "last", "")]


def edited_rows():
    # The row text file never breaks an entry across lines: a line break left
    # in a text (the lone LF) is written as <br>.
    return b"".join(sjis(("%s\t%s\t%s" % row).replace("\n", "<br>") + "\r\n") for row in EDITED)


# Texts that code page 932 cannot show (é and €, 〜) beside ones it can.
KEPT_TABLE = [(1, "cafe", "caf\u00e9 \u20ac"), (2, "plain", "plain"), (3, "wave", "\u301c wave"),
              (4, "日本", "日本語")]


def kept_with(changes):
    return stf([(i, n, changes.get(i, t)) for i, n, t in KEPT_TABLE])


def kept_files(directory):
    import os
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "lossy.stf"), "wb") as out:
        out.write(stf(KEPT_TABLE))


# The table in list order (by index) with entry 7 renamed, as the keys
# scenario saves it.
KEYS_TABLE = [(1, "greeting", "Hello"), (2, "farewell", "Good\r\nbye"), (3, "lone", "a\nb"),
              (7, "キー", "日本語のテキスト"), (0xFFFFFFFF, "last", "")]


def rows_of(table):
    return b"".join(sjis(("%d\t%s\t%s" % (i if i < 0x80000000 else i - 0x100000000, n,
                                          t.replace("\r\n", "<br>").replace("\n", "<br>"))) + "\r\n")
                    for i, n, t in table)


EXPECTED_FILES = {
    "keys/ui.txt": b"index\tname\tvalue\r\n" + rows_of(KEYS_TABLE),
    "keys/saved.stf": stf(KEYS_TABLE),
    "keys/ui.stf": stf(EDITOR_TABLE),
    # Cancel and No wrote nothing; Yes wrote the file loaded then.
    "unsaved/ui.stf": stf(EDITOR_TABLE),
    "unsaved/second.stf": stf([(10, "second", "保存される")]),
    # Saved again over itself as UTF-8 rows, chosen as the dialog's file type.
    "ui.txt": b"\xef\xbb\xbfindex\tname\tvalue\r\n" + edited_rows().decode("cp932").encode("utf-8"),
    "utf8.txt": b"\xef\xbb\xbfindex\tname\tvalue\r\n" + edited_rows().decode("cp932").encode("utf-8"),
    # Only the entries edited differ from the file loaded.
    "kept/lossy.stf": kept_with({}),
    "kept/saved.stf": kept_with({2: "plainX"}),
    "kept/edited.stf": kept_with({1: "cafe ?!", 2: "plainX", 3: "? waves"}),
    "copy.txt": b"index\tname\tvalue\r\n" + edited_rows(),
    "saved.stf": stf([(int(i), n, t.replace("<br>", "\r\n")) for i, n, t in EDITED]),
    "ui.stf": stf(EDITOR_TABLE),
}


def editor_files(directory):
    import os
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "ui.stf"), "wb") as out:
        out.write(stf(EDITOR_TABLE))
    with open(os.path.join(directory, "second.stf"), "wb") as out:
        out.write(stf(SECOND_TABLE))
    with open(os.path.join(directory, "broken.stf"), "wb") as out:
        out.write(b"\xab\xcd" + stf(SECOND_TABLE)[2:])  # the magic in the wrong byte order


def big_table(path, count):
    # Indices in falling order, so that the load has to sort them all.
    with open(path, "wb") as out:
        out.write(struct.pack("<HHBII", 0xABCD, 0, 1, count + 1, count))
        texts = bytearray()
        names = bytearray()
        for i in range(count):
            index = count - i
            text = ("テキスト %d" % index).encode("utf-16-le")
            texts += struct.pack("<III", index, 0xFFFFFFFF, len(text) // 2) + text
            name = b"name%d" % index
            names += struct.pack("<II", index, len(name)) + name
        out.write(texts)
        out.write(names)


# --- Message boxes and logs ---------------------------------------------------

def replace_all(text, pairs):
    for old, new in pairs:
        text = text.replace(old, new)
    return text


def pairs_of(arguments):
    return list(zip(arguments[0::2], arguments[1::2]))


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def native_boxes(path, pairs):
    """The POSIX back end writes each box as "caption: text" on standard error;
    a text with line feeds goes on over the next lines. It has no owner and no
    style of its own: the style comes from the caption, as the programs' rule is."""
    boxes = []
    with open(path, encoding="utf-8", errors="replace") as errors:
        for line in errors.read().split("\n"):
            head = re.match("^(%s|%s): (.*)$" % (ERROR, NOTICE), line)
            if head:
                boxes.append([head.group(1), head.group(2)])
            elif boxes:
                boxes[-1][1] += "\n" + line
    if boxes and boxes[-1][1].endswith("\n"):
        boxes[-1][1] = boxes[-1][1][:-1]
    for caption, text in boxes:
        style = 0x40010 if caption == ERROR else 0x40000
        print("0x%X\tnone\t%s\t%s" % (style, caption, escape(replace_all(text, pairs))))


def wine_boxes(log_path, relay_path, pairs):
    """Joins what the watcher saw of each box with the MessageBoxA/W call that
    wine's relay trace recorded for it. Wine does not make a box topmost, so the
    watcher sees the style without MB_TOPMOST; the call shows the whole style.
    A box without its call, or whose look does not match its call, says so."""
    calls = []
    with open(relay_path, "rb") as relay:
        for line in relay.read().decode("latin-1").split("\n"):
            call = re.search(r"Call user32\.MessageBox([AW])\(([0-9a-f]+),.*,([0-9a-f]{8})\) ret=", line)
            if call:
                calls.append((call.group(1), int(call.group(2), 16), int(call.group(3), 16)))
    seen = []
    with open(log_path, encoding="utf-8") as log:
        for line in log.read().split("\n"):
            fields = line.split("\t")
            if fields[0] == "box":
                seen.append(fields[1:])
    for i, (style, owner, caption, text) in enumerate(seen):
        text = replace_all(text, [(old.replace("\\", "\\\\"), new) for old, new in pairs])
        if i >= len(calls):
            print("%s\t%s\t%s\t%s\t(no MessageBoxA call for this box)" % (style, owner, caption, text))
            continue
        function, call_owner, call_style = calls[i]
        if int(style, 16) != call_style & ~TOPMOST:
            style = "0x%X (but it looks like %s)" % (call_style, style)
        else:
            style = "0x%X" % call_style
        if (call_owner == 0) != (owner == "none"):
            owner += " (but the call has owner 0x%X)" % call_owner
        # The programs call MessageBoxA; the system's own boxes (the file
        # dialog's overwrite question) come through MessageBoxW.
        via = "" if function == "A" else "\t(system box)"
        print("%s\t%s\t%s\t%s%s" % (style, owner, caption, text, via))
    for function, _, style in calls[len(seen):]:
        print("(a MessageBox%s call with the style 0x%X that the watcher did not see)" % (function, style))


def joined_log(log_path, relay_path, pairs):
    """The watcher's log with each box line replaced by the box joined with its
    call (as wine-boxes prints it), without the info lines."""
    import contextlib
    import io
    joined = io.StringIO()
    with contextlib.redirect_stdout(joined):
        wine_boxes(log_path, relay_path, pairs)
    boxes = joined.getvalue().split("\n")
    extra = [line for line in boxes if line.startswith("(a MessageBox")]
    boxes = iter(boxes)
    with open(log_path, encoding="utf-8") as log:
        for line in log.read().split("\n"):
            if line.startswith("box\t"):
                print("box\t" + next(boxes))
            elif line and not line.startswith("info\t"):
                print(replace_all(line, [(old.replace("\\", "\\\\"), new) for old, new in pairs]))
    for line in extra:
        print(line)


def log_text(path, pairs):
    with open(path, "rb") as log:
        text = log.read().decode("cp932", errors="backslashreplace")
    sys.stdout.write(replace_all(text, pairs).replace("\r\n", "\\r\\n\n"))


def fill(template, values):
    with open(template, encoding="utf-8") as source:
        text = source.read()
    for name, value in values:
        text = text.replace("@%s@" % name, value)
    sys.stdout.write(text)


TMX_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<tmx version="1.4">\n<header srclang="en" segtype="block" ' \
           'datatype="plaintext" adminlang="en" o-tmf="t" creationtool="t" creationtoolversion="1"/>\n<body>\n'
TMX_TAIL = "</body>\n</tmx>\n"


def kit_tables(directory):
    """The tables and files that quillkit.exe and the native quillkit work on."""
    os.makedirs(directory, exist_ok=True)

    def table(name, entries):
        out = struct.pack("<HHBII", 0xABCD, 0, 1, len(entries) + 1, len(entries))
        for index, _, text in entries:
            units = text.encode("utf-16-le", "surrogatepass")
            out += struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2) + units
        for index, raw, _ in entries:
            out += struct.pack("<II", index, len(raw)) + raw
        with open(os.path.join(directory, name), "wb") as f:
            f.write(out)

    old = [(1, b"title", "Hello<br>World"), (2, b"quit", "Bye"), (3, b"dup", "one"), (4, b"dup", "two"),
           (5, b"gone", "Gone"), (6, "\u8868\u793a".encode("cp932"), "%s has {0}")]
    new = [(1, b"title", "Hello<br>World!"), (2, b"quit", "Bye"), (3, b"dup", "one"), (4, b"dup", "TWO"),
           (6, "\u8868\u793a".encode("cp932"), "%s has {0}"), (7, b"fresh\x01\xff", "New\r\n\t\\ \U0001F600")]
    ja = [(1, b"title", "\u3053\u3093\u306b\u3061\u306f<br>\u4e16\u754c"), (2, b"quit", "\u3058\u3083\u3042 "),
          (3, b"dup", "\u4e00"), (4, b"dup", "\u4e8c"), (5, b"gone", "\u6d88"),
          (6, "\u8868\u793a".encode("cp932"), "{0} \u306f %d \u00e9\U0001F600")]
    table("old.stf", old)
    table("new.stf", new)
    table("ja.stf", ja)
    table("\u8868\U0001F600\u00e9.stf", [(1, b"lone", "\ud800 broken"), (2, b"nul", "a\0b")])
    with open(os.path.join(directory, "broken.stf"), "wb") as f:
        f.write(b"\xCD\xAB\x00\x00\x01\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00")
    files = {
        "edited.po": 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                     '#: index:1\nmsgctxt "title"\nmsgid "Hello<br>World!"\nmsgstr "\u3084\u3042<br>\u4e16\u754c"\n\n'
                     '#: index:7\n#, fuzzy\nmsgctxt "fresh\\\\x01\\\\xFF"\nmsgid "New"\nmsgstr ""\n',
        "edited.csv": '\ufeffindex,name,text\r\n1,title,"\u3084\u3042\n""\u4e16\u754c"""\r\n2,quit,\U0001F600\r\n',
        "edited.json": '[{"index": 9, "name": "\u8868", "text": "\\ud83d\\ude00 \\u0000 \\udc00"}]',
        "bad.tsv": "1\ta\tok\n2\tb\n",
        # limits in characters, code page 932 bytes and lines, by name pattern
        "limits.ini": "[*]\nmax-bytes = 6\n[d?p]\nmax-chars = 1\nskip = unchanged\n[\u8868*]\nmax-lines = 1\n",
        "bad.ini": "[*]\nmax-chars = 8\nwidth = 3\n",
        # translation memories for merge --tm: the first given wins the tie on "TWO"
        "\u30e1\u30e2\u30ea\u30fc.tmx": TMX_HEAD + '<tu tuid="two"><tuv xml:lang="en"><seg>TWO</seg></tuv>'
                                     '<tuv xml:lang="ja"><seg>\u4e8c\u3064</seg></tuv></tu>\n' + TMX_TAIL,
        "memory.tmx": TMX_HEAD + '<tu tuid="\u65b0\u898f"><tuv xml:lang="en"><seg>New\n\t\\ \U0001F600</seg></tuv>'
                      '<tuv xml:lang="ja"><seg>\u65b0\u898f\n\t\U0001F600</seg></tuv></tu>\n'
                      '<tu tuid="two"><tuv xml:lang="en"><seg>TWO</seg></tuv>'
                      '<tuv xml:lang="ja"><seg>\u5f10</seg></tuv></tu>\n' + TMX_TAIL,
        "bad.tmx": TMX_HEAD + "<tu>\n</tuv>\n",
    }
    for name, text in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text.encode("utf-8"))


def main(argv):
    command, arguments = argv[1], argv[2:]
    if command == "converter-cases":
        converter_cases(arguments[0])
    elif command == "kit-tables":
        kit_tables(arguments[0])
    elif command == "editor-files":
        editor_files(arguments[0])
    elif command == "kept-files":
        kept_files(arguments[0])
    elif command == "expect-file":
        sys.stdout.buffer.write(EXPECTED_FILES[arguments[0]])
    elif command == "big-table":
        big_table(arguments[0], int(arguments[1]))
    elif command == "native-boxes":
        native_boxes(arguments[0], pairs_of(arguments[1:]))
    elif command == "wine-boxes":
        wine_boxes(arguments[0], arguments[1], pairs_of(arguments[2:]))
    elif command == "joined-log":
        joined_log(arguments[0], arguments[1], pairs_of(arguments[2:]))
    elif command == "log-text":
        log_text(arguments[0], pairs_of(arguments[1:]))
    elif command == "fill":
        fill(arguments[0], pairs_of(arguments[1:]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
