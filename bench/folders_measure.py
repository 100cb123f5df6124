#!/usr/bin/env python3
"""quillkit over a whole game's folders, side by side in one run (see
bench/folders.sh): each folder command against the same command over ONE
table holding all the folder's entries (target: at most 1.5x), merge --old
--report --tm of the folder against msgmerge --previous over the same
catalogs (one per table, their times summed; target: at most 0.1x), and each
command's peak memory against the size of the files it reads (target: at
most 2x). Each time is the fastest of --runs runs, the two sides taking turns
so that both bear the machine's load alike. A command that the build does
not take for folders (exit 2 where the one table passes) is "unsupported".
Prints Markdown tables; exits 1 when a target is missed (0 with --report-only).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def files_size(paths):
    """Bytes of the files at paths (a folder: every file below it)."""
    total = 0
    for path in paths:
        if os.path.isdir(path):
            for top, _, names in os.walk(path):
                total += sum(os.path.getsize(os.path.join(top, n)) for n in names)
        elif os.path.exists(path):
            total += os.path.getsize(path)
    return total


def timed(args, cwd, stdout_path):
    """(wall seconds, peak resident kB, exit status, standard error) of one run, from /usr/bin/time."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as measured, open(stdout_path, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", measured.name] + args, cwd=cwd, stdout=out,
                              stderr=subprocess.PIPE)
        fields = measured.read().split()[-2:]
    return float(fields[0]), int(fields[1]), done.returncode, done.stderr.decode("utf-8", "replace")


class Side:
    def __init__(self):
        self.seconds, self.peak, self.status, self.error = None, 0, 0, ""

    def add(self, result):
        seconds, peak, status, error = result
        self.seconds = seconds if self.seconds is None else min(self.seconds, seconds)
        self.peak = max(self.peak, peak)
        self.status, self.error = status, error

    @property
    def failed(self):
        return self.status not in (0, 1)  # diff and check say 1 for "found"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0, help="of every table's size (a quick run)")
    parser.add_argument("--no-msgmerge", action="store_true")
    parser.add_argument("--only", help="the commands to run, by their first word: po,xliff")
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    d = os.path.abspath(args.dir)
    kit = os.path.abspath(args.quillkit)
    stamp = os.path.join(d, "folders-%g.done" % args.scale)
    if not os.path.exists(stamp):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        subprocess.run([sys.executable, os.path.join(HERE, "folders_gen.py"), d, "--scale", str(args.scale)],
                       check=True)
        open(stamp, "w").close()
    out = os.path.join(d, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    load_before = os.getloadavg()

    # (name, folder command, one-table command, what both read)
    folder_sets = {"1.0": "game-1.0", "1.1": "game-1.1", "ja": "ja"}
    one_sets = {"1.0": "one/1.0.stf", "1.1": "one/1.1.stf", "ja": "one/ja.stf"}
    commands = [
        ("diff", lambda s: ["diff", s["1.0"], s["1.1"]], ["1.0", "1.1"]),
        ("merge --old --report --tm", lambda s: ["merge", s["1.1"], s["ja"], "--old", s["1.0"], "--report",
                                                 "out/report-%s.tsv" % s["tag"], "--tm", "memory.tmx", "-o",
                                                 "out/merged-" + s["tag"] + s["ext"]], ["1.0", "1.1", "ja", "tm"]),
        ("merge --old --report", lambda s: ["merge", s["1.1"], s["ja"], "--old", s["1.0"], "--report",
                                            "out/report-%s.tsv" % s["tag"], "-o", "out/merged-" + s["tag"] + s["ext"]],
         ["1.0", "1.1", "ja"]),
        ("check", lambda s: ["check", s["1.1"], s["ja"]], ["1.1", "ja"]),
        ("stats", lambda s: ["stats", s["1.1"], s["ja"]], ["1.1", "ja"]),
        ("po", lambda s: ["po", s["1.1"], s["ja"]] + (["-o", "out/po"] if s["tag"] == "folder" else []),
         ["1.1", "ja"]),
        ("xliff", lambda s: ["xliff", s["1.1"], s["ja"]] + (["-o", "out/xliff"] if s["tag"] == "folder" else []),
         ["1.1", "ja"]),
        ("tmx", lambda s: ["tmx", s["1.0"], s["ja"]], ["1.0", "ja"]),
        ("sheet", lambda s: ["sheet", s["1.1"], s["ja"], "-o", "out/sheet-%s.xlsx" % s["tag"]], ["1.1", "ja"]),
        ("dump", lambda s: ["dump", s["1.1"]], ["1.1"]),
    ]
    if args.only:
        only = args.only.split(",")
        commands = [c for c in commands if c[0] in only or c[0].split()[0] in only]
    folder = dict(folder_sets, tag="folder", ext="")
    one = dict(one_sets, tag="one", ext=".stf")
    rows = []
    for name, make, reads in commands:
        sides = (Side(), Side())
        for _ in range(args.runs):
            for side, sets in zip(sides, (folder, one)):
                if not side.failed:
                    side.add(timed([kit] + make(sets), d, os.path.join(out, "stdout")))
            if sides[1].failed:
                break

        def read_bytes(sets):
            return files_size([os.path.join(d, "memory.tmx" if r == "tm" else sets[r]) for r in reads] +
                              ([os.path.join(d, sets["ja"] + ".review")] if "ja" in reads and sets is one else []))
        rows.append((name, sides, read_bytes(folder), read_bytes(one)))

    # msgmerge --previous over the same catalogs: po of each table of 1.0 with
    # its translation, and of 1.1 as the template, merged table by table.
    msgmerge_seconds, merged_tables = None, 0
    if not args.no_msgmerge:
        catalogs = os.path.join(d, "catalogs")
        if not os.path.exists(os.path.join(catalogs, "done")):
            shutil.rmtree(catalogs, ignore_errors=True)
            for top, _, names in os.walk(os.path.join(d, "game-1.1")):
                for table in names:
                    rel = os.path.relpath(os.path.join(top, table), os.path.join(d, "game-1.1"))
                    if not os.path.exists(os.path.join(d, "game-1.0", rel)):
                        continue  # a table new in 1.1 has no catalog to merge
                    target = os.path.join(catalogs, rel)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target + ".po", "wb") as f:
                        subprocess.run([kit, "po", os.path.join("game-1.0", rel), os.path.join("ja", rel)], cwd=d,
                                       stdout=f, check=True)
                    with open(target + ".pot", "wb") as f:
                        subprocess.run([kit, "po", os.path.join("game-1.1", rel)], cwd=d, stdout=f, check=True)
            open(os.path.join(catalogs, "done"), "w").close()
        msgmerge_seconds = 0.0
        for top, _, names in os.walk(catalogs):
            for catalog in sorted(n for n in names if n.endswith(".po")):
                po = os.path.join(top, catalog)
                seconds, _, status, error = timed(["msgmerge", "--previous", "-q", "-o", os.path.join(out, "m.po"),
                                                   po, po[:-3] + ".pot"], d, os.path.join(out, "stdout"))
                if status != 0:
                    sys.exit("msgmerge %s: %s" % (po, error))
                msgmerge_seconds += seconds
                merged_tables += 1
    load_after = os.getloadavg()

    missed = []
    entries = {}
    for tag, path in (("1.0", "one/1.0.stf"), ("1.1", "one/1.1.stf")):
        with open(os.path.join(d, path), "rb") as f:
            entries[tag] = int.from_bytes(f.read(13)[9:13], "little")
    tables = sum(len([n for n in names if n.endswith(".stf")]) for _, _, names in os.walk(os.path.join(d, "game-1.1")))
    print("A game of %d tables (%d entries in 1.0, %d in 1.1); fastest of %d runs; load average %.2f before, "
          "%.2f after (2 cores)" % (tables, entries["1.0"], entries["1.1"], args.runs, load_before[0], load_after[0]))
    print()
    print("| command | folder | one table | ratio | target | folder's peak memory | files read | ratio | target |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, (f, o), folder_bytes, _ in rows:
        if o.failed:
            print("| %s | | failed: %s | | | | | | |" % (name, o.error.strip().splitlines()[0] if o.error else o.status))
            missed.append(name)
            continue
        if f.failed:
            print("| %s | unsupported | %.3f s | | 1.5x | | | | 2x |" % (name, o.seconds))
            continue
        ratio, memory = f.seconds / o.seconds, f.peak * 1024 / folder_bytes
        print("| %s | %.3f s | %.3f s | %.2f | 1.5x | %.0f MB | %.0f MB | %.2f | 2x |" %
              (name, f.seconds, o.seconds, ratio, f.peak / 1024, folder_bytes / 1e6, memory))
        if ratio > 1.5 or memory > 2:
            missed.append(name)
    merges = [(name, sides[0]) for name, sides, _, _ in rows if name.startswith("merge")]
    if msgmerge_seconds is not None and merges:
        print()
        print("| merge of the folder | time | msgmerge --previous, %d catalogs summed | ratio | target |" % merged_tables)
        print("|---|---:|---:|---:|---:|")
        for name, merge in merges:
            if merge.failed:
                print("| %s | unsupported | %.2f s | | 0.1x |" % (name, msgmerge_seconds))
                continue
            ratio = merge.seconds / msgmerge_seconds
            print("| %s | %.3f s | %.2f s | %.3f | 0.1x |" % (name, merge.seconds, msgmerge_seconds, ratio))
            if ratio > 0.1:
                missed.append(name + " against msgmerge")
    unsupported = [name for name, (f, o), _, _ in rows if f.failed and not o.failed]
    if unsupported:
        print("\nunsupported for folders in this build: " + ", ".join(unsupported))
    if missed:
        print("\nmissed: " + ", ".join(missed))
        return 0 if args.report_only else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
