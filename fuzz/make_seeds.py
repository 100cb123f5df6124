#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into DIR/<target>/.

Usage: make_seeds.py DIR

Small files of our own that reach the main paths of each target: whole STF
tables, tables cut short, converter inputs with every kind of line, rows for
the writer and code-page text.
"""
import os
import struct
import sys


def stf(entries, order_names=None):
    """entries: (index, name bytes, text str); names may be listed in another order."""
    out = bytearray(b"\xCD\xAB\x00\x00\x01")
    out += struct.pack("<II", len(entries) + 1, len(entries))
    for index, _, text in entries:
        units = text.encode("utf-16-le", "surrogatepass")
        out += struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2) + units
    for index, name, _ in order_names or entries:
        out += struct.pack("<II", index, len(name)) + name
    return bytes(out)


def load_stf_seeds():
    greeting = [(1, b"greeting", "Hello"), (2, b"farewell", "Good\r\nbye")]
    japanese = [(10, "名前".encode("cp932"), "日本語のテキスト"), (3, b"ui_ok", "OK"),
                (0xFFFFFFFF, b"last", "x\r\ny\nz")]
    seeds = {
        "two_entries": stf(greeting),
        "japanese_unsorted": stf(japanese),
        "names_in_other_order": stf(japanese, [japanese[1], japanese[2], japanese[0]]),
        "empty_text": stf([(7, b"a", "")]),
        "duplicate_index": stf([(5, b"b", "second"), (5, b"a", "first"), (1, b"c", "z")]),
        "zero_entries": stf([]),
        "negative_count": b"\xCD\xAB\x00\x00\x01\x00\x00\x00\x00\xFF\xFF\xFF\xFF",
        "wrong_magic": b"\xAB\xCD" + stf(greeting)[2:],
        "header_cut": stf(greeting)[:9],
        "text_cut": stf(greeting)[:30],
        "names_cut": stf(greeting)[:-5],
        "trailing_bytes": stf(greeting) + b"\x00garbage",
        "empty_name": stf([(1, b"", "no name")]),
        "breaks_and_lone_cr": stf([(4, b"n", "a\r\r\nb\rc<br>d<BR>e")]),
        "surrogates": stf([(8, b"s", "\U0001F600 \ud800 \udc00")]),
    }
    return seeds


def convert_text_seeds():
    header = b"index\tname\tvalue\r\n"
    seeds = {
        "plain_rows": header + b"1\ttitle\tHello<br>World\r\n2\tquit\tBye\r\n",
        "directives": header + b">format -tsv\r\n>file out\\ui.txt\r\n1\ttitle\tHello\r\n2\tquit\tBye\r\n",
        "csv_sections": header + b">FORMAT - csv\n>file a.csv\n1,a,x,y\n\n>File\tb.stf\n2,b,z\n",
        "game_placeholder": header + b">file %GAME%\\string\\ja\\ui.txt\n5\tname\tvalue\n",
        "game_slashes": header + b">file %GAME%/deep/x.txt\n6\tn\tv\n>file x%GAME%y.txt\n7\tm\tw\n",
        "rows_before_file": header + b"9\tdropped\tx\n>file kept.txt\n1\tk\tv\n",
        "empty_file_line": header + b">file a.txt\n1\ta\tb\n>file\n2\tc\td\n",
        "cr_only": b"header\r1\ta\tb\r2\tc\td\r",
        "lf_only": b"header\n1\ta\tb\n2\tc\td",
        "one_delimiter": header + b"7\tN\n",
        "no_delimiter": header + b"abc\n-1\tneg\tx\n4294967295\tbig\ty\n",
        "blank_row": header + b"   \n\t\n",
        "japanese": header + "1\t名前\t表示テキスト\r\n2\tソ\\\tカ\\タ\r\n".encode("cp932"),
        "utf8_rows": b"\xef\xbb\xbf" + header + "1\t名前\tcafé — €<br>😀\r\n2\tn\t\ud7ff\r\n".encode("utf-8", "surrogatepass"),
        "utf8_sections": b"\xef\xbb\xbf" + header + ">file 名前.txt\n1\ta\té\n>file café.txt\n2\tb\ty\n".encode("utf-8"),
        "utf8_malformed": b"\xef\xbb\xbf" + header + b"1\t\xc3\tx\xed\xa0\x80\xf4\x90\x80\x80\n2\t\xe5\x90\tok\n",
        "nul_in_row": header + b"1\ta\x00b\tc\n2\tz\tz\n",
        "unknown_directive": header + b">other\n>\n>formatx -tsvcsv\n1\ta\tb\n",
        "short_name": header + b">file ab\n1\ta\tb\n",
        "header_only": header,
        "stf_magic": stf([(1, b"a", "b")]),
    }
    return seeds


def write_rows_seeds():
    seeds = {
        "tab_rows": b"\x00" + b"1\ttitle\tHello<br>World\n2\tquit\tBye",
        "comma_rows": b"\x01" + b"5,NAME,a,b\n6,x,y",
        "converter_writer": b"\x06" + b"1\tok\tv\n7\tN\n8\t\tempty name",
        "breaks": b"\x00" + b"1\ta\t<br><BR><Br>&lt;<\n2\tb\t<<<<",
        "japanese": b"\x00" + "3\t名前\t日本語<br>テキスト\n4\t表\\\t\\".encode("cp932"),
        "indices": b"\x00" + b"-1\ta\tb\n  +12\tc\td\n4294967295\te\tf\nabc\tg\th\n",
        "no_delimiter": b"\x02" + b"just text",
        "empty_rows": b"\x00" + b"\n\n\n",
    }
    return seeds


def cp932_seeds():
    text = "日本語テキスト ｶﾀｶﾅ ①Ⅰ ～∥－￢ \\ ".encode("cp932")
    seeds = {
        "ansi_text": b"\x01" + text,
        "ansi_lone_lead": b"\x01" + b"a\x81" + b"\x81\x00b" + b"\xa0\xfd\xfe\xff\x80",
        "ansi_backslash_trail": b"\x01" + "ソ表能".encode("cp932") + b"\\x",
        "wide_text": b"\x00" + "日本語 ½ € 𝄞 \u301c\uff5e".encode("utf-16-le"),
        "wide_surrogates": b"\x00" + b"\x00\xd8a\x00\x00\xdc\x00\xd8",
        "wide_unmapped": b"\x00" + "\u00a5\u203e\u2014\u2225\uffe2\ue000".encode("utf-16-le"),
    }
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for target, seeds in (("load_stf", load_stf_seeds()), ("convert_text", convert_text_seeds()),
                          ("write_rows", write_rows_seeds()), ("cp932", cp932_seeds())):
        directory = os.path.join(root, target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
