#!/usr/bin/env python3
"""Suggestions for a version update, quillkit against gettext's msgmerge on
the same catalogs, side by side in one run (bench/quillkit.sh --suggestions).

Tables: OLD (COUNT English sentences), TR (its translation) and NEW: 1 % of
the sources changed by a word, 0.5 % removed, 0.5 % added under new names
(half the very text of another entry, half another entry's text with a word
changed). Every changed or added entry has one right suggestion: the
translation of the entry it was made from.

Timed (the fastest of RUNS): `msgmerge --previous TR.po NEW.pot` against
`quillkit merge NEW TR --old OLD --report`, whose suggestions are the part
to compare; quillkit's merge without --old is printed too, so that what
the suggestions alone cost shows. Target: quillkit's whole merge at most a
tenth of msgmerge's time, and every right suggestion msgmerge makes made by
quillkit too.
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import time

WORDS = ("open close the a door window gate key red blue green small large old new quest item sword shield "
         "potion of to from with for your you have has found lost cannot can must will enemy friend town castle "
         "forest river mountain gold silver level skill attack defend magic fire water wind earth light dark "
         "save load continue start end menu option sound music volume back next yes no ok cancel buy sell "
         "equip use drop talk give take").split()


def stf(entries):
    out = [b"\xCD\xAB\x00\x00\x01" + struct.pack("<II", len(entries) + 1, len(entries))]
    for index, _, text in entries:
        units = text.encode("utf-16-le")
        out.append(struct.pack("<III", index, 0xFFFFFFFF, len(units) // 2) + units)
    for index, name, _ in entries:
        out.append(struct.pack("<II", index, len(name)) + name)
    return b"".join(out)


def translate(text):
    return "訳:" + " ".join(reversed(text.split()))


def make_tables(directory, count):
    rng = random.Random(5)
    sentence = lambda: " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))).capitalize() + "."
    old = [(i, b"key_%d" % i, sentence()) for i in range(1, count + 1)]
    new, truth = [], {}  # truth: NEW's index -> the right suggestion's translation
    for index, name, text in old:
        roll = rng.random()
        if roll < 0.005:
            continue
        if roll < 0.015:
            words = text.split()
            words[rng.randrange(len(words))] = rng.choice(WORDS)
            changed = " ".join(words)
            if changed != text:
                truth[index] = translate(text)
                text = changed
        new.append((index, name, text))
    for n in range(count // 200):
        index, _, text = old[rng.randrange(count)]
        if n % 2:
            words = text.split()
            words[rng.randrange(len(words))] = rng.choice(WORDS)
            text_new = " ".join(words)
        else:
            text_new = text
        new.append((count + 1 + n, b"added_%d" % n, text_new))
        truth[count + 1 + n] = translate(text)
    tr = [(i, n, translate(t)) for i, n, t in old]
    for name, table in (("sg-old.stf", old), ("sg-new.stf", new), ("sg-tr.stf", tr)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(stf(table))
    return truth


def fastest(args, runs, directory):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, check=True, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def msgmerge_suggestions(path):
    """index -> msgstr of every fuzzy message msgmerge wrote."""
    import polib
    found = {}
    for entry in polib.pofile(path, wrapwidth=0):
        if "fuzzy" in entry.flags and entry.msgstr:
            for where, number in entry.occurrences:  # "#: index:N" reads as file "index", line N
                if where == "index":
                    found[int(number)] = entry.msgstr
    return found


def quillkit_suggestions(path):
    """index -> suggestion of every row of merge's report that has one."""
    found = {}
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        at_index, at_suggestion = header.index("index"), header.index("suggestion")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[at_suggestion]:
                found[int(fields[at_index])] = fields[at_suggestion]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    d, kit = args.dir, args.quillkit
    os.makedirs(d, exist_ok=True)
    truth = make_tables(d, args.count)
    with open(os.path.join(d, "sg-tr.po"), "wb") as f:
        f.write(subprocess.run([kit, "po", "sg-old.stf", "sg-tr.stf"], cwd=d, check=True, capture_output=True).stdout)
    with open(os.path.join(d, "sg-new.pot"), "wb") as f:
        f.write(subprocess.run([kit, "po", "sg-new.stf"], cwd=d, check=True, capture_output=True).stdout)

    msgmerge = fastest(["msgmerge", "--quiet", "--previous", "sg-tr.po", "sg-new.pot", "-o", "sg-mm.po"], args.runs, d)
    merge_plain = fastest([kit, "merge", "sg-new.stf", "sg-tr.stf", "-o", "sg-out.stf"], args.runs, d)
    merge = fastest([kit, "merge", "sg-new.stf", "sg-tr.stf", "--old", "sg-old.stf", "-o", "sg-out.stf",
                     "--report", "sg-report.tsv"], args.runs, d)

    theirs = msgmerge_suggestions(os.path.join(d, "sg-mm.po"))
    ours = quillkit_suggestions(os.path.join(d, "sg-report.tsv"))
    right_theirs = {i for i, s in theirs.items() if truth.get(i) == s}
    right_ours = {i for i, s in ours.items() if truth.get(i) == s}
    missed = right_theirs - right_ours
    print("%d entries, %d changed or added, each with one right suggestion" % (args.count, len(truth)))
    print()
    print("| | time | suggestions | right |")
    print("|---|---:|---:|---:|")
    print("| `msgmerge --previous TR.po NEW.pot` | %.2f s | %d | %d |" % (msgmerge, len(theirs), len(right_theirs)))
    print("| `quillkit merge NEW TR --old OLD --report R` | %.2f s | %d | %d |" % (merge, len(ours), len(right_ours)))
    print("| `quillkit merge NEW TR` (no suggestions) | %.2f s | | |" % merge_plain)
    print()
    print("quillkit / msgmerge: %.3f (target at most 0.1); right suggestions of msgmerge's that quillkit missed: %d"
          % (merge / msgmerge, len(missed)))
    ok = merge <= msgmerge / 10 and not missed
    return 0 if ok or args.report_only else 1


if __name__ == "__main__":
    sys.exit(main())
