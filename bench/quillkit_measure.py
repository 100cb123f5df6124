#!/usr/bin/env python3
"""Times quillkit against its yardsticks (see bench/quillkit.sh): the fastest
of five hyperfine runs of each command, without a shell."""
import argparse
import json
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def make_tables(quillcast, directory, count):
    """old.stf, new.stf (the next version) and ja.stf (a translation of old)."""
    os.makedirs(directory, exist_ok=True)
    stamp = os.path.join(directory, "kit-%d.done" % count)
    if os.path.exists(stamp):
        return
    rows = os.path.join(directory, "kit-old.txt")
    run([sys.executable, os.path.join(HERE, "gen.py"), "--count", str(count), "--rows", rows])
    with open(rows, "rb") as f:
        lines = f.read().decode("cp932").split("\r\n")
    header, body = lines[0], [line for line in lines[1:] if line]
    rng = random.Random(1)
    new, ja = [], []
    for line in body:
        index, name, text = line.split("\t")
        ja.append("%s\t%s\t%s" % (index, name, text[::-1].replace(">rb<", "<br>")))
        roll = rng.random()
        if roll < 0.01:
            continue  # removed in the new version
        if roll < 0.06:
            text = text[1:] + "\u30c6"
        new.append("%s\t%s\t%s" % (index, name, text))
    for i in range(count // 100):
        new.append("%d\tadded_%d\t\u65b0\u3057\u3044" % (count + i, i))
    for name, table in (("kit-new.txt", new), ("kit-ja.txt", ja)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(("\r\n".join([header] + table) + "\r\n").encode("cp932"))
    for name in ("kit-old.txt", "kit-new.txt", "kit-ja.txt"):
        run([quillcast, os.path.join(directory, name)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(os.path.join(directory, name))
    open(stamp, "w").close()


def fastest(name, args, directory, output="null", runs=5, prepare=None):
    """The fastest wall time of the runs. -i: diff and check exit 1 for "found"."""
    export = os.path.join(directory, "kit-hyperfine.json")
    extra = ["--prepare", prepare] if prepare else []
    run(["hyperfine", "-N", "-i", "--style", "none", "--runs", str(runs), "--warmup", "1", "--export-json", export,
         "--command-name", name, "--output", output] + extra + [" ".join(args)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=directory)
    with open(export) as f:
        return json.load(f)["results"][0]["min"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillcast", required=True)
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--load-tables", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--count", type=int, default=1000000)
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    d = args.dir
    make_tables(args.quillcast, d, args.count)
    kit = args.quillkit
    out = os.path.join(d, "kit-out")
    load2 = fastest("load", [args.load_tables, "kit-old.stf", "kit-new.stf"], d)
    load3 = fastest("load", [args.load_tables, "kit-old.stf", "kit-new.stf", "kit-ja.stf"], d)
    # quillcast writes kit-new.txt beside the table and keeps a file that is there.
    exported = os.path.join(d, "kit-new.txt")
    rows = fastest("quillcast", [args.quillcast, "kit-new.stf"], d, prepare="rm -f " + exported)
    rows_bytes = os.path.getsize(exported)
    os.remove(exported)

    def output_bytes(command):
        """The size of what the command writes on standard output."""
        with open(os.path.join(d, "kit-size.out"), "wb") as f:
            subprocess.run([kit] + command, stdout=f, stderr=subprocess.DEVNULL, cwd=d)
        size = os.path.getsize(os.path.join(d, "kit-size.out"))
        os.remove(os.path.join(d, "kit-size.out"))
        return size

    # A project file as a game's would be: a limit for all, some by name pattern.
    limits = os.path.join(d, "kit-limits.ini")
    with open(limits, "w") as f:
        f.write("[*]\nmax-bytes = 80\n[*1]\nmax-chars = 30\nmax-lines = 2\n[str_9*]\nskip = numbers\n")
    # A translation whose review file holds a mark for every tenth entry, in
    # descending order (a file written by hand or another tool): read at once
    # whatever its order.
    reviewed = os.path.join(d, "kit-jr.stf")
    with open(os.path.join(d, "kit-ja.stf"), "rb") as f, open(reviewed, "wb") as g:
        g.write(f.read())
    dumped = subprocess.run([kit, "dump", "kit-new.stf"], stdout=subprocess.PIPE, check=True, cwd=d).stdout
    marks = [b"needs-review\t" + line for line in dumped.split(b"\n")[1:] if line][::10]
    with open(reviewed + ".review", "wb") as f:
        f.write(b"# quillkit review 1\n" + b"\n".join(reversed(marks)) + b"\n")
    # (name, seconds, yardstick seconds, what the yardstick is, target)
    # diff, merge and check: at most twice the load of the tables they read;
    # dump and po: write at least as many bytes a second as quillcast's
    # STF -> rows, so the yardstick is the time quillcast would take to write
    # as many bytes.
    results = [
        ("diff old new", fastest("diff", [kit, "diff", "kit-old.stf", "kit-new.stf"], d, out), load2,
         "load of 2", 2.0),
        ("merge new ja", fastest("merge", [kit, "merge", "kit-new.stf", "kit-ja.stf", "-o", "kit-merged.stf"], d),
         load2, "load of 2", 2.0),
        ("merge new ja --old old", fastest("merge", [kit, "merge", "kit-new.stf", "kit-ja.stf", "--old",
                                                     "kit-old.stf", "-o", "kit-merged.stf"], d), load3,
         "load of 3", 2.0),
        ("check new ja (every kind)", fastest("check", [kit, "check", "kit-new.stf", "kit-ja.stf"], d, out), load2,
         "load of 2", 2.0),
        ("check new ja --config (limits by name)",
         fastest("check", [kit, "check", "kit-new.stf", "kit-ja.stf", "--config", limits], d, out), load2,
         "load of 2", 2.0),
        ("check new jr (%d review marks, descending)" % len(marks),
         fastest("check", [kit, "check", "kit-new.stf", "kit-jr.stf"], d, out), load2, "load of 2", 2.0),
        ("merge new jr --old old (and its review file)",
         fastest("merge", [kit, "merge", "kit-new.stf", "kit-jr.stf", "--old", "kit-old.stf", "-o", "kit-merged.stf"],
                 d), load3, "load of 3", 2.0),
        ("check new merged (its review file tied to it)",
         fastest("check", [kit, "check", "kit-new.stf", "kit-merged.stf"], d, out), load2, "load of 2", 2.0),
        ("stats new ja", fastest("stats", [kit, "stats", "kit-new.stf", "kit-ja.stf"], d, out), load2,
         "load of 2", 2.0),
    ]
    for name, command in (("dump new (TSV)", ["dump", "kit-new.stf"]), ("po new", ["po", "kit-new.stf"]),
                          ("po new ja", ["po", "kit-new.stf", "kit-ja.stf"])):
        seconds = fastest(command[0], [kit] + command, d, out)
        size = output_bytes(command)
        results.append(("%s, %.0f MB out" % (name, size / 1e6), seconds, rows * size / rows_bytes,
                        "quillcast's rate", 1.0))
    print("%d entries; LoadStfTable of two tables %.3f s, of three %.3f s; quillcast STF -> rows %.3f s "
          "(%.0f MB out, %.0f MB/s)" % (args.count, load2, load3, rows, rows_bytes / 1e6, rows_bytes / 1e6 / rows))
    print()
    print("| quillkit | time | yardstick | ratio | target |")
    print("|---|---:|---:|---:|---:|")
    missed = []
    for name, seconds, yardstick, what, target in results:
        ratio = seconds / yardstick
        print("| %s | %.3f s | %.3f s (%s) | %.2f | %gx |" % (name, seconds, yardstick, what, ratio, target))
        if ratio > target:
            missed.append(name)
    if missed:
        print("\nmissed: " + ", ".join(missed))
        return 0 if args.report_only else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
