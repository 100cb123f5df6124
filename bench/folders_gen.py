#!/usr/bin/env python3
"""A generated game for the folder benchmark (bench/folders.sh): its string
tables in folders, two versions and a translation of the first.

    DIR/game-1.0/   300 tables, about 250,000 entries: three of 50,000 and the
                    rest small (10 to 700), in folders and subfolders
    DIR/game-1.1/   the next version: 1 % of the entries removed, 5 % changed by
                    a word, 0.5 % renamed within their table, 0.5 % moved to
                    another table, 1 % added; 3 tables removed, 5 added
    DIR/ja/         a translation of 1.0, each table with its review file (every
                    25th entry marked needs-review)
    DIR/memory.tmx  the studio's memory from earlier games: 20,000 units, a
                    tenth of them the very texts of entries new or changed in 1.1
    DIR/one/        each of the three as ONE table holding all its entries
                    (1.0.stf, 1.1.stf, ja.stf, ja.stf.review), every entry under
                    the same name and its own index, for the side-by-side runs

The seed is fixed: the same game every time.
Usage: folders_gen.py DIR [--scale F]   (F scales every table's size, for a quick run)
"""
import argparse
import os
import random
import struct

WORDS = ("the door key sword shield potion gold silver dragon castle village forest river mountain quest "
         "hero enemy friend battle magic spell fire ice wind earth light dark shadow stone tower gate road "
         "open close take give use equip buy sell talk rest save load start quit return continue").split()
MARKUP = ["%s", "%d", "{0}", "{1}", "<br>", "[color=red]", "[/color]"]
KANA = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"


def stf(entries):
    """The bytes of an STF file of (index, name, text) entries."""
    parts = [b"\xCD\xAB\x00\x00\x01", struct.pack("<II", len(entries) + 1, len(entries))]
    for index, _, text in entries:
        units = text.encode("utf-16-le")
        parts.append(struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2))
        parts.append(units)
    for index, name, _ in entries:
        parts.append(struct.pack("<II", index, len(name)) + name)
    return b"".join(parts)


def tsv(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def translate(text):
    """A deterministic stand-in for a translation: each word its own kana, the codes kept."""
    out = []
    for word in text.split(" "):
        if word in MARKUP:
            out.append(word)
        else:
            h = sum(ord(c) * (i + 7) for i, c in enumerate(word))
            out.append("".join(KANA[(h >> (3 * k)) % len(KANA)] for k in range(1 + len(word) // 2)))
    return "".join(out)


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(3, 12))]
    if rng.random() < 0.2:
        words.insert(rng.randrange(len(words)), rng.choice(MARKUP[:5]))
    if rng.random() < 0.05:
        at = rng.randrange(len(words))
        words[at:at + 1] = ["[color=red]", words[at], "[/color]"]
    return " ".join(words).capitalize()


class Entry:
    """uid: the entry's index in the one table of all; index: its index in its table, kept across versions."""
    __slots__ = ("uid", "name", "text", "index")

    def __init__(self, uid, name, text, index=0):
        self.uid, self.name, self.text, self.index = uid, name, text, index


def write_folder(root, tables):
    for table, entries in tables.items():
        path = os.path.join(root, table)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(stf([(e.index, e.name, e.text) for e in entries]))


def write_one(path, tables, text_of=lambda e: e.text):
    entries = sorted((e for entries in tables.values() for e in entries), key=lambda e: e.uid)
    with open(path, "wb") as f:
        f.write(stf([(e.uid, e.name, text_of(e)) for e in entries]))


def folders(rng):
    """Where the small tables go: a few folders and subfolders, as a game has them."""
    return ["ui", "ui/menus", "ui/hud", "system", "items", "skills"] + \
           ["quests/act%d" % a for a in range(1, 6)] + ["dialog/%s" % c for c in ("town", "castle", "forest")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    rng = random.Random(20261214)
    uid = [0]

    def entry(prefix):
        uid[0] += 1
        return Entry(uid[0], ("%s_%06d" % (prefix, uid[0])).encode(), sentence(rng))

    places = folders(rng)
    sizes = {"quests/main.stf": 50000, "items/descriptions.stf": 50000, "dialog/npc.stf": 50000}
    small = [rng.randint(10, 700) for _ in range(297)]
    total = sum(small)
    for n, size in enumerate(small):
        sizes["%s/t%03d.stf" % (places[n % len(places)], n)] = max(1, size * 100000 // total)
    old = {}
    for table, size in sizes.items():
        prefix = table.replace("/", "_")[:-4]
        old[table] = [entry(prefix) for _ in range(max(1, int(size * args.scale)))]
        for i, e in enumerate(old[table]):
            e.index = i

    # 1.1: entries removed, changed, renamed, moved; tables removed and added.
    names = sorted(old)
    removed_tables = set(rng.sample([t for t in names if sizes[t] < 1000], 3))
    new = {t: [] for t in names if t not in removed_tables}
    moves = []
    for table in names:
        if table in removed_tables:
            continue
        for e in old[table]:
            roll = rng.random()
            if roll < 0.01:
                continue
            if roll < 0.06:
                words = e.text.split(" ")
                words[rng.randrange(len(words))] = rng.choice(WORDS)
                e = Entry(e.uid, e.name, " ".join(words) + " now", e.index)
            elif roll < 0.065:
                e = Entry(e.uid, e.name + b"_v2", e.text, e.index)
            elif roll < 0.07:
                moves.append(e)
                continue
            new[table].append(e)
    kept = sorted(new)
    # a moved or added entry takes the next index of its table
    following = {t: len(old[t]) for t in kept}
    for e in moves:
        to = rng.choice(kept)
        new[to].append(Entry(e.uid, e.name, e.text, following[to]))
        following[to] += 1
    for n in range(5):
        table = "%s/added%d.stf" % (places[n], n)
        new[table] = [entry(table.replace("/", "_")[:-4]) for _ in range(rng.randint(50, 400))]
        for i, e in enumerate(new[table]):
            e.index = i
    for table in kept:
        for _ in range(len(new[table]) // 100):
            e = entry(table.replace("/", "_")[:-4])
            e.index = following[table]
            following[table] += 1
            new[table].append(e)

    write_folder(os.path.join(args.dir, "game-1.0"), old)
    write_folder(os.path.join(args.dir, "game-1.1"), new)
    ja = {t: [Entry(e.uid, e.name, translate(e.text), e.index) for e in entries] for t, entries in old.items()}
    write_folder(os.path.join(args.dir, "ja"), ja)
    for table, entries in old.items():
        with open(os.path.join(args.dir, "ja", table + ".review"), "w", encoding="utf-8", newline="\n") as f:
            f.write("# quillkit review 1\n")
            for i, e in enumerate(entries):
                if i % 25 == 0:
                    f.write("needs-review\t%d\t%s\t%s\n" % (e.index, e.name.decode(), tsv(e.text)))
    # The memory: other sentences, and some texts of 1.1 that 1.0 lacks (what it is there to suggest).
    texts_of_old = {e.text for entries in old.values() for e in entries}
    fresh = [e.text for t in sorted(new) for e in new[t] if e.text not in texts_of_old]
    memory = [sentence(rng) for _ in range(int(18000 * args.scale))] + rng.sample(fresh, min(len(fresh), int(2000 * args.scale)))
    with open(os.path.join(args.dir, "memory.tmx"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tmx version="1.4">\n<header creationtool="gen" '
                'creationtoolversion="1" segtype="block" o-tmf="gen" adminlang="en" srclang="en" '
                'datatype="plaintext"/>\n<body>\n')
        for n, text in enumerate(memory):
            f.write('<tu tuid="m%d"><tuv xml:lang="en"><seg>%s</seg></tuv><tuv xml:lang="ja"><seg>%s</seg></tuv></tu>\n'
                    % (n, escape(text), escape(translate(text))))
        f.write("</body>\n</tmx>\n")
    one = os.path.join(args.dir, "one")
    os.makedirs(one, exist_ok=True)
    write_one(os.path.join(one, "1.0.stf"), old)
    write_one(os.path.join(one, "1.1.stf"), new)
    write_one(os.path.join(one, "ja.stf"), old, lambda e: translate(e.text))
    with open(os.path.join(one, "ja.stf.review"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# quillkit review 1\n")
        for entries in old.values():
            for i, e in enumerate(entries):
                if i % 25 == 0:
                    f.write("needs-review\t%d\t%s\t%s\n" % (e.uid, e.name.decode(), tsv(e.text)))
    print("%d tables, %d entries in 1.0; %d tables, %d entries in 1.1" %
          (len(old), sum(map(len, old.values())), len(new), sum(map(len, new.values()))))


if __name__ == "__main__":
    main()
