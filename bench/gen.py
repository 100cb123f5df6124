#!/usr/bin/env python3
"""Makes synthetic string tables for the benchmark.

Writes a row text file in code page 932 ("index<TAB>name<TAB>value" rows after
the header line, CR LF line ends, "<br>" for line breaks) and, on request, the
same entries as a gettext PO catalog in UTF-8 (msgid = the name, msgstr = the
text with real line breaks).

The texts are 8 to 40 Japanese characters (kana, level-1 kanji, full-width
punctuation, a few ASCII letters and digits); about one in eight holds one or
two "<br>". Every character round-trips through code page 932 unchanged, so
the converter, iconv and gettext all see the same texts.

Index orders (--order):
  ascending        0, 1, 2, ...                       (the way writers save tables)
  shuffled         distinct indices in random order
  descending       distinct indices, descending
  outliers         distinct, ascending except every 97th, which is far out of order
  twice            every index twice, ascending: 0, 0, 1, 1, ...
  twice-shuffled   every index twice, in random order
  twice-descending every index twice, descending: the exchange sort's worst case
"""
import argparse
import random
import sys


def character_pool():
    pool = [chr(c) for c in range(0x3041, 0x3094)]          # hiragana
    pool += [chr(c) for c in range(0x30A1, 0x30F7)]         # katakana
    # Level-1 kanji: lead bytes 0x88 (from 0x9F) to 0x98 (up to 0x72).
    for lead in range(0x88, 0x99):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            if (lead == 0x88 and trail < 0x9F) or (lead == 0x98 and trail > 0x72):
                continue
            try:
                ch = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            if ch.encode("cp932") == bytes([lead, trail]):
                pool.append(ch)
    pool += list("、。「」・ー！？（）")
    # A little ASCII, as real texts have (numbers, item codes).
    pool += list("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") * 2
    for ch in pool:
        assert ch.encode("cp932").decode("cp932") == ch
    return pool


def indices(count, order, rng):
    if order == "ascending":
        return list(range(count))
    if order == "shuffled":
        values = list(range(count))
        rng.shuffle(values)
        return values
    if order == "descending":
        return list(range(count - 1, -1, -1))
    if order == "outliers":
        # The indices of every 97th entry, in reverse among themselves.
        values = list(range(count))
        far = values[96::97]
        values[96::97] = far[::-1]
        return values
    half = (count + 1) // 2
    twice = [i // 2 for i in range(count)]  # 0, 0, 1, 1, ...
    if order == "twice":
        return twice
    if order == "twice-shuffled":
        rng.shuffle(twice)
        return twice
    if order == "twice-descending":
        return [half - 1 - i for i in twice]
    raise SystemExit("unknown order: " + order)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, required=True, help="number of entries")
    parser.add_argument("--order", default="ascending",
                        choices=["ascending", "shuffled", "descending", "outliers", "twice", "twice-shuffled",
                                 "twice-descending"])
    parser.add_argument("--rows", required=True, help="row text file to write (code page 932)")
    parser.add_argument("--po", help="PO catalog to write (UTF-8); distinct indices only")
    parser.add_argument("--seed", type=int, default=932)
    args = parser.parse_args()
    if args.po and args.order in ("twice", "twice-shuffled", "twice-descending"):
        parser.error("a PO catalog needs distinct indices")

    rng = random.Random(args.seed)
    pool = character_pool()
    choices = rng.choices
    randint = rng.randint
    random01 = rng.random

    rows = ["index\tname\tvalue\r\n"]
    po = None
    if args.po:
        po = ['msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n']
    for index in indices(args.count, args.order, rng):
        text = "".join(choices(pool, k=randint(8, 40)))
        if random01() < 0.125:
            # One or two breaks, never at either end.
            for _ in range(randint(1, 2)):
                at = randint(1, len(text) - 1)
                text = text[:at] + "<br>" + text[at:]
        name = "str_%d" % index
        rows.append("%d\t%s\t%s\r\n" % (index, name, text))
        if po is not None:
            po.append('msgid "%s"\nmsgstr "%s"\n\n' % (name, text.replace("<br>", "\\n")))

    with open(args.rows, "wb") as out:
        out.write("".join(rows).encode("cp932"))
    if po is not None:
        with open(args.po, "wb") as out:
            out.write("".join(po).encode("utf-8"))


if __name__ == "__main__":
    sys.exit(main())
