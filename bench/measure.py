#!/usr/bin/env python3
"""Times quillcast against iconv and gettext on generated tables.

quillcast and iconv on the same bytes are run interleaved, one after the
other in each round; a time is the median of the rounds and a ratio the
median of the ratios within each round, so that a disturbance of the shared
machine falls on both alike. gettext is timed apart with hyperfine.

Run through bench/run.sh, which installs the tools and builds quillcast.
For every size N: text to STF (quillcast, iconv CP932 -> UTF-16LE, msgfmt)
and STF to text (quillcast, iconv UTF-16LE -> CP932, msgunfmt), with peak
memory taken with /usr/bin/time. Then both directions and the editor's load
on tables of every index order, at one size and for the growth from 100,000
to 1,000,000 entries. Prints the tables, checks the targets, and exits 1 when
one is missed (unless --report-only).
"""
import argparse
import hashlib
import json
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen.py")

# Targets at the size named by --target-size (and --order-size).
MAX_VS_ICONV = 1.5        # at most 1.5 times iconv on the same bytes, every index order
MAX_EDITOR_VS_ICONV = 2.0  # the editor's load, sort and list lines: at most twice iconv
MAX_VS_GETTEXT = 0.2      # at most a fifth of msgfmt / msgunfmt
MAX_GROWTH = 11.0         # 10x the entries, at most 11x the time, every index order
MAX_MEMORY_VS_FILES = 2.0  # peak memory at most 2x input + output size, every index order
# The sort's order, 100,000 -> 1,000,000 entries, whatever the indices: n log n
# and the caches give 11x to 13x; the exchange sort as stated gives 100x.
MAX_SORT_GROWTH = 20.0


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def generator_digest():
    with open(GENERATOR, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def make_table(root, count, order, with_po):
    """Generated rows (and catalog) in a directory of their own, kept between runs."""
    directory = os.path.join(root, "%s-%d" % (order, count))
    stamp = os.path.join(directory, "stamp")
    digest = generator_digest()
    if os.path.exists(stamp) and open(stamp).read() == digest:
        return directory
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    log("generating %d entries (%s)" % (count, order))
    args = [sys.executable, GENERATOR, "--count", str(count), "--order", order,
            "--rows", os.path.join(directory, "rows.txt")]
    if with_po:
        args += ["--po", os.path.join(directory, "catalog.po")]
    run(args)
    # The same texts in UTF-16LE, for iconv.
    with open(os.path.join(directory, "rows.txt"), "rb") as src, \
            open(os.path.join(directory, "table.utf16"), "wb") as dst:
        run(["iconv", "-f", "CP932", "-t", "UTF-16LE"], stdin=src, stdout=dst)
    if with_po:
        run(["msgfmt", "-o", os.path.join(directory, "catalog.mo"),
             os.path.join(directory, "catalog.po")])
    with open(stamp, "w") as f:
        f.write(digest)
    return directory


def make_stf(quillcast, directory):
    """The STF table of the rows, as quillcast writes it, alone in stf/."""
    run([quillcast, os.path.join(directory, "rows.txt")], stderr=subprocess.DEVNULL)
    stf_dir = os.path.join(directory, "stf")
    shutil.rmtree(stf_dir, ignore_errors=True)
    os.makedirs(stf_dir)
    table = os.path.join(stf_dir, "table.stf")
    os.replace(os.path.join(directory, "rows.stf"), table)
    return table


class Command:
    def __init__(self, name, args, stdout=None, prepare=None, output=None, inputs=()):
        self.name = name
        self.args = args
        self.stdout = stdout      # file that receives standard output
        self.prepare = prepare    # shell command run before every run
        self.output = output      # the file the command makes
        self.inputs = inputs


def time_command(command, runs, warmup, scratch):
    """The fastest wall time of the runs and their spread, in seconds, from
    hyperfine: on a shared machine the fastest run is the least disturbed one,
    for the tools compared alike."""
    export = os.path.join(scratch, "hyperfine.json")
    # No shell (-N): nothing to subtract from the times of the small tables.
    args = ["hyperfine", "-N", "--style", "none", "--runs", str(runs), "--warmup", str(warmup),
            "--export-json", export, "--command-name", command.name, "--output", command.stdout or "null"]
    if command.prepare:
        args += ["--prepare", command.prepare]
    run(args + [shlex.join(command.args)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(export) as f:
        result = json.load(f)["results"][0]
    return result["min"], result["stddev"] or 0.0


def run_once(command):
    """Wall time of one run in seconds (its preparation not counted)."""
    if command.prepare:
        run(["sh", "-c", command.prepare])
    out = open(command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        run(command.args, stdout=out, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start
    finally:
        if command.stdout:
            out.close()


def time_interleaved(commands, runs):
    """Times of each command over `runs` rounds (after one round of warm-up);
    in each round every command runs once, in a random order."""
    times = {c.name: [] for c in commands}
    shuffle = random.Random(932).shuffle
    for round_ in range(runs + 1):
        order = list(commands)
        shuffle(order)
        for command in order:
            t = run_once(command)
            if round_ > 0:
                times[command.name].append(t)
    return times


def ratio(times, name, base):
    """Median and spread of the ratios of name to base within each round."""
    ratios = [a / b for a, b in zip(times[name], times[base])]
    return statistics.median(ratios), min(ratios), max(ratios)


def peak_memory(command, scratch):
    """Peak resident memory in bytes, from /usr/bin/time."""
    if command.prepare:
        run(["sh", "-c", command.prepare])
    report = os.path.join(scratch, "time.txt")
    out = open(command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    try:
        run(["/usr/bin/time", "-f", "%M", "-o", report] + command.args,
            stdout=out, stderr=subprocess.DEVNULL)
    finally:
        if command.stdout:
            out.close()
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


def runs_for(count, slow):
    """Fewer runs for the larger tables and the slow tools: minutes, not hours."""
    if slow:
        return (10, 1) if count <= 20000 else (5, 1) if count <= 300000 else (1, 0)
    return (20, 2) if count <= 20000 else (10, 1) if count <= 300000 else (5, 1)


# The converter flushes every file it writes to the disk before it replaces
# the old one; iconv does not. To compare the conversions alike, the
# converter also runs with its flushes made no-ops (eatmydata's library, as
# that tool would load it), and the flush is reported as the difference.
EATMYDATA = "/usr/lib/x86_64-linux-gnu/libeatmydata.so"


def without_flush(name, command):
    return Command(name, ["env", "LD_PRELOAD=" + EATMYDATA] + command.args, stdout=command.stdout,
                   prepare=command.prepare, output=command.output, inputs=command.inputs)


def commands_for(quillcast, directory, table):
    out = os.path.join(directory, "out")
    os.makedirs(out, exist_ok=True)
    rows = os.path.join(directory, "rows.txt")
    utf16 = os.path.join(directory, "table.utf16")
    po = os.path.join(directory, "catalog.po")
    mo = os.path.join(directory, "catalog.mo")
    exported = table[:-3] + "txt"
    to_stf = [
        Command("quillcast", [quillcast, rows], output=rows[:-3] + "stf", inputs=[rows]),
        Command("iconv", ["iconv", "-f", "CP932", "-t", "UTF-16LE", rows],
                stdout=os.path.join(out, "iconv.utf16"), inputs=[rows]),
        Command("msgfmt", ["msgfmt", "-o", os.path.join(out, "catalog.mo"), po],
                output=os.path.join(out, "catalog.mo"), inputs=[po]),
    ]
    to_text = [
        # The export never overwrites: the file it makes goes before each run.
        Command("quillcast", [quillcast, table], prepare="rm -f " + shlex.quote(exported),
                output=exported, inputs=[table]),
        Command("iconv", ["iconv", "-f", "UTF-16LE", "-t", "CP932", utf16],
                stdout=os.path.join(out, "iconv.txt"), inputs=[utf16]),
        Command("msgunfmt", ["msgunfmt", mo], stdout=os.path.join(out, "catalog.po"), inputs=[mo]),
    ]
    to_stf.insert(2, without_flush("quillcast, no flush", to_stf[0]))
    to_text.insert(2, without_flush("quillcast, no flush", to_text[0]))
    return to_stf, to_text


def file_bytes(command):
    produced = command.stdout or command.output
    return sum(os.path.getsize(p) for p in command.inputs) + os.path.getsize(produced)


def measure(command, count, scratch, slow=False):
    runs, warmup = runs_for(count, slow)
    log("  %-9s %d runs" % (command.name, runs))
    fastest, spread = time_command(command, runs, warmup, scratch)
    memory = peak_memory(command, scratch)
    return {"time": fastest, "spread": spread, "memory": memory, "files": file_bytes(command)}


def measure_pair(commands, count, scratch):
    """quillcast and iconv interleaved: medians, and the median ratio."""
    runs, _ = runs_for(count, False)
    log("  %s interleaved, %d rounds" % (" and ".join(c.name for c in commands), runs))
    times = time_interleaved(commands, runs)
    results = {}
    for command in commands:
        results[command.name] = {"time": statistics.median(times[command.name]),
                                 "memory": peak_memory(command, scratch), "files": file_bytes(command)}
    results["quillcast"]["vs iconv"] = ratio(times, "quillcast", "iconv")
    results["quillcast"]["no flush vs iconv"] = ratio(times, "quillcast, no flush", "iconv")
    results["quillcast"]["flush"] = results["quillcast"]["time"] - results["quillcast, no flush"]["time"]
    return results


def megabytes(n):
    return "%.1f MB" % (n / 1e6)


def seconds(t):
    return "%.3f s" % t if t < 10 else "%.1f s" % t


# Index orders of the tables: generator name, label. The targets hold for all.
ORDERS = [("ascending", "sorted"), ("shuffled", "shuffled"), ("descending", "descending"),
          ("outliers", "sorted, every 97th far out of order"), ("twice-shuffled", "every index twice, shuffled"),
          ("twice", "every index twice, sorted"), ("twice-descending", "every index twice, descending")]


def measure_orders(quillcast, editor_load, root, count, orders, scratch):
    """Both directions (and the editor's load) on a table of every index
    order, each with iconv on the same bytes, interleaved."""
    results = {}
    for order, label in orders:
        directory = make_table(root, count, order, with_po=False)
        table = make_stf(quillcast, directory)
        rows = os.path.join(directory, "rows.txt")
        utf16 = os.path.join(directory, "table.utf16")
        out = os.path.join(directory, "out")
        os.makedirs(out, exist_ok=True)
        exported = table[:-3] + "txt"
        commands = [
            Command("to text", [quillcast, table], prepare="rm -f " + shlex.quote(exported),
                    output=exported, inputs=[table]),
            Command("iconv to text", ["iconv", "-f", "UTF-16LE", "-t", "CP932", utf16],
                    stdout=os.path.join(out, "iconv.txt"), inputs=[utf16]),
            Command("to STF", [quillcast, rows], output=rows[:-3] + "stf", inputs=[rows]),
            Command("iconv to UTF-16", ["iconv", "-f", "CP932", "-t", "UTF-16LE", rows],
                    stdout=os.path.join(out, "iconv.utf16"), inputs=[rows]),
        ]
        commands += [without_flush(c.name + ", no flush", c) for c in commands if c.name in ("to text", "to STF")]
        if editor_load:
            commands.append(Command("editor", [editor_load, table], inputs=[table]))
        runs = 11 if count <= 300000 else 5
        log("%d entries, %s: %d interleaved rounds" % (count, label, runs))
        times = time_interleaved(commands, runs)
        r = {"label": label, "times": times}
        for name, base in (("to text", "iconv to text"), ("to STF", "iconv to UTF-16"),
                           ("editor", "iconv to text")):
            if name in times:
                r[name] = {"time": statistics.median(times[name]), "vs iconv": ratio(times, name, base)}
                if name != "editor":
                    r[name]["no flush vs iconv"] = ratio(times, name + ", no flush", base)
                    r[name]["flush"] = r[name]["time"] - statistics.median(times[name + ", no flush"])
        for command in commands:
            if command.name in ("to text", "to STF"):
                r[command.name]["memory"] = peak_memory(command, scratch)
                r[command.name]["files"] = file_bytes(command)
            if command.name == "editor":
                r["editor"]["memory"] = peak_memory(command, scratch)
        results[order] = r
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quillcast", required=True)
    parser.add_argument("--dir", required=True, help="scratch directory for the tables")
    parser.add_argument("--sizes", default="10000,100000,200000,1000000")
    parser.add_argument("--target-size", type=int, default=200000)
    parser.add_argument("--order-size", type=int, default=200000,
                        help="entries of the tables whose indices are out of order")
    parser.add_argument("--growth-sizes", default="100000,1000000",
                        help="two sizes for the growth of every index order (empty: none)")
    parser.add_argument("--editor-load", help="the editor's load without its window, to time too")
    parser.add_argument("--sort-bench", help="the sort micro-benchmark (Google Benchmark) to run too")
    parser.add_argument("--report-only", action="store_true", help="never fail on a target")
    parser.add_argument("--markdown", help="also write the results as Markdown to this file")
    args = parser.parse_args()
    for tool in ("quillcast", "editor_load", "sort_bench"):
        if getattr(args, tool):
            setattr(args, tool, os.path.abspath(getattr(args, tool)))
    sizes = sorted({int(s) for s in args.sizes.split(",") if s})
    if not os.path.exists(EATMYDATA):
        raise SystemExit("missing %s (tools/deps.sh native bench installs eatmydata)" % EATMYDATA)

    root = os.path.abspath(args.dir)
    os.makedirs(root, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=root, prefix="run-")
    # The converter writes its log beside itself: a copy of its own keeps the build clean.
    quillcast = os.path.join(scratch, "quillcast")
    shutil.copy2(args.quillcast, quillcast)

    results = {}  # (direction, size) -> {tool: result}
    for count in sizes:
        directory = make_table(root, count, "ascending", with_po=True)
        table = make_stf(quillcast, directory)
        to_stf, to_text = commands_for(quillcast, directory, table)
        log("%d entries: text to STF, STF to text" % count)
        for direction, commands in (("text to STF", to_stf), ("STF to text", to_text)):
            row = results.setdefault((direction, count), {})
            row.update(measure_pair(commands[:3], count, scratch))
            row[commands[3].name] = measure(commands[3], count, scratch, slow=True)
        # The round trip gives back the generated rows byte for byte.
        with open(os.path.join(directory, "rows.txt"), "rb") as a, open(table[:-3] + "txt", "rb") as b:
            if a.read() != b.read():
                raise SystemExit("STF to text did not give back the rows of %d entries" % count)

    orders = measure_orders(quillcast, args.editor_load, root, args.order_size, ORDERS, scratch)
    growth = {}
    growth_sizes = sorted({int(x) for x in args.growth_sizes.split(",") if x})
    if len(growth_sizes) == 2:
        for count in growth_sizes:
            growth[count] = measure_orders(quillcast, None, root, count, ORDERS[:5], scratch)

    micro = run_sort_bench(args.sort_bench, scratch) if args.sort_bench else None
    lines, failures = report(results, sizes, orders, growth, micro, args)
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("\nmissed targets:\n" + "\n".join("  " + f for f in failures))
        if not args.report_only:
            return 1
    else:
        print("\nall targets met")
    return 0


def run_sort_bench(path, scratch):
    """Milliseconds per run of each micro-benchmark case, by name and label."""
    log("sort micro-benchmark")
    export = os.path.join(scratch, "sort_bench.json")
    run([path, "--benchmark_format=json", "--benchmark_out=" + export, "--benchmark_out_format=json"],
        stdout=subprocess.DEVNULL, cwd=scratch)
    with open(export) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        name = b["name"].split("/")[0]
        entries = int(b["name"].split("/")[2])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        times[(name, b.get("label", ""), entries)] = b["real_time"] * scale
    return times


def spread(r):
    median, low, high = r
    return "%.2f (%.2f-%.2f)" % (median, low, high)


def report(results, sizes, orders, growth, micro, args):
    lines, failures = [], []
    lines.append("| direction | entries | quillcast | iconv | gettext | vs iconv (spread) | no flush, vs iconv "
                 "| flush | vs gettext | quillcast peak memory | files (in + out) | memory / files |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for direction in ("text to STF", "STF to text"):
        for count in sizes:
            row = results[(direction, count)]
            q, i = row["quillcast"], row["iconv"]
            g = row.get("msgfmt") or row.get("msgunfmt")
            gname = "msgfmt" if "msgfmt" in row else "msgunfmt"
            vs_iconv = q["no flush vs iconv"][0]
            vs_gettext = q["time"] / g["time"]
            memory_ratio = q["memory"] / q["files"]
            lines.append("| %s | %d | %s | %s | %s (%s) | %s | %s | %.0f ms | %.3f | %s | %s | %.2f |" % (
                direction, count, seconds(q["time"]), seconds(i["time"]), seconds(g["time"]), gname,
                spread(q["vs iconv"]), spread(q["no flush vs iconv"]), 1000 * q["flush"], vs_gettext,
                megabytes(q["memory"]), megabytes(q["files"]), memory_ratio))
            if count == args.target_size:
                if vs_iconv > MAX_VS_ICONV:
                    failures.append("%s, %d: %.2fx iconv without the flush (target %.1fx)" % (
                        direction, count, vs_iconv, MAX_VS_ICONV))
                if vs_gettext > MAX_VS_GETTEXT:
                    failures.append("%s, %d: %.3fx %s (target %.2fx)" % (direction, count, vs_gettext, gname, MAX_VS_GETTEXT))
            if count >= 100000 and memory_ratio > MAX_MEMORY_VS_FILES:
                failures.append("%s, %d: peak memory %.2fx the files (target %.1fx)" % (
                    direction, count, memory_ratio, MAX_MEMORY_VS_FILES))

    lines.append("")
    lines.append("Peak memory of the other tools (same order as above):")
    lines.append("")
    for direction in ("text to STF", "STF to text"):
        cells = []
        for count in sizes:
            row = results[(direction, count)]
            cells.append("%d: %s" % (count, ", ".join(
                "%s %s" % (name, megabytes(r["memory"])) for name, r in row.items()
                if not name.startswith("quillcast"))))
        lines.append("- %s: %s" % (direction, "; ".join(cells)))

    lines.append("")
    lines.append("| growth, 10x the entries | quillcast | iconv | gettext |")
    lines.append("|---|---:|---:|---:|")
    small, large = 100000, 1000000
    if small in sizes and large in sizes:
        for direction in ("text to STF", "STF to text"):
            a, b = results[(direction, small)], results[(direction, large)]
            rise = {name: b[name]["time"] / a[name]["time"] for name in a}
            gname = "msgfmt" if "msgfmt" in a else "msgunfmt"
            lines.append("| %s, %d -> %d | %.1fx | %.1fx | %.1fx |" % (
                direction, small, large, rise["quillcast"], rise["iconv"], rise[gname]))
            if rise["quillcast"] > MAX_GROWTH:
                failures.append("%s: %d -> %d entries took %.1fx as long (target %.0fx)" % (
                    direction, small, large, rise["quillcast"], MAX_GROWTH))

    lines.append("")
    lines.append("%d entries, every index order; time / iconv on the same bytes, with the converter's flush "
                 "to the disk and without it: median of the rounds (lowest-highest):" % args.order_size)
    lines.append("")
    lines.append("| indices | STF to text | vs iconv | no flush, vs iconv | text to STF | vs iconv "
                 "| no flush, vs iconv | editor's load | vs iconv | memory / files, to text | to STF |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for order, r in orders.items():
        editor = r.get("editor")
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %.2f (%s) | %.2f (%s) |" % (
            r["label"], seconds(r["to text"]["time"]), spread(r["to text"]["vs iconv"]),
            spread(r["to text"]["no flush vs iconv"]), seconds(r["to STF"]["time"]),
            spread(r["to STF"]["vs iconv"]), spread(r["to STF"]["no flush vs iconv"]),
            seconds(editor["time"]) if editor else "-", spread(editor["vs iconv"]) if editor else "-",
            r["to text"]["memory"] / r["to text"]["files"], megabytes(r["to text"]["memory"]),
            r["to STF"]["memory"] / r["to STF"]["files"], megabytes(r["to STF"]["memory"])))
        # The conversions are compared alike, without the flush that iconv
        # does not do; the editor's load writes nothing.
        for name, key, limit in (("to text", "no flush vs iconv", MAX_VS_ICONV),
                                 ("to STF", "no flush vs iconv", MAX_VS_ICONV),
                                 ("editor", "vs iconv", MAX_EDITOR_VS_ICONV)):
            if name in r and r[name][key][0] > limit:
                failures.append("%s, %s, %d: %.2fx iconv%s (target %.1fx)" % (
                    name, r["label"], args.order_size, r[name][key][0],
                    " without the flush" if key != "vs iconv" else "", limit))
    flushes = [1000 * r[name]["flush"] for r in orders.values() for name in ("to text", "to STF")]
    if flushes:
        lines.append("")
        lines.append("The flush to the disk (median with it less median without): %.0f-%.0f ms." % (
            min(flushes), max(flushes)))
        for name in ("to text", "to STF"):
            m = r[name]["memory"] / r[name]["files"]
            if m > MAX_MEMORY_VS_FILES:
                failures.append("%s, %s: peak memory %.2fx the files (target %.1fx)" % (
                    name, r["label"], m, MAX_MEMORY_VS_FILES))

    if len(growth) == 2:
        small, large = sorted(growth)
        lines.append("")
        lines.append("| growth, %d -> %d entries | STF to text | text to STF | iconv to text | iconv to UTF-16 |"
                     % (small, large))
        lines.append("|---|---:|---:|---:|---:|")
        for order in growth[small]:
            a, b = growth[small][order], growth[large][order]
            rise = {name: statistics.median(b["times"][name]) / statistics.median(a["times"][name])
                    for name in ("to text", "to STF", "iconv to text", "iconv to UTF-16")}
            lines.append("| %s | %.1fx | %.1fx | %.1fx | %.1fx |" % (
                a["label"], rise["to text"], rise["to STF"], rise["iconv to text"], rise["iconv to UTF-16"]))
            for name in ("to text", "to STF"):
                if rise[name] > MAX_GROWTH:
                    failures.append("%s, %s: %d -> %d entries took %.1fx as long (target %.0fx)" % (
                        name, a["label"], small, large, rise[name], MAX_GROWTH))

    if micro:
        lines.append("")
        lines.append("Sort micro-benchmark (bench/sort_bench.cpp), milliseconds:")
        lines.append("")
        labels = []
        for (name, label, _) in micro:
            if name == "BM_ExchangeSortOrder" and label not in labels:
                labels.append(label)
        counts = sorted({n for (name, _, n) in micro if name == "BM_ExchangeSortOrder"})
        loads = sorted({n for (name, _, n) in micro if name == "BM_LoadStfTable"})
        lines.append("| indices | " + " | ".join("order of %d" % n for n in counts) + " | growth | " +
                     " | ".join("LoadStfTable, %d" % n for n in loads) + " |")
        lines.append("|---|" + "---:|" * (len(counts) + 1 + len(loads)))
        for label in labels:
            cells = ["%.1f" % micro[("BM_ExchangeSortOrder", label, n)] for n in counts]
            rise = micro[("BM_ExchangeSortOrder", label, counts[-1])] / micro[("BM_ExchangeSortOrder", label, counts[0])]
            load_cells = ["%.1f" % micro[("BM_LoadStfTable", label, n)] if ("BM_LoadStfTable", label, n) in micro
                          else "-" for n in loads]
            lines.append("| %s | %s | %.1fx | %s |" % (label, " | ".join(cells), rise, " | ".join(load_cells)))
            if counts[-1] == 10 * counts[0] and rise > MAX_SORT_GROWTH:
                failures.append("sort order, %s: %d -> %d entries took %.1fx as long (target %.0fx)" % (
                    label, counts[0], counts[-1], rise, MAX_SORT_GROWTH))
        stated = sorted((n, label, t) for (name, label, n), t in micro.items() if name == "BM_ExchangeSortAsStated")
        if stated:
            lines.append("")
            lines.append("The exchange sort run as stated, for scale: " + "; ".join(
                "%s, %d entries: %.0f ms" % (label, n, t) for n, label, t in stated))
    return lines, failures


if __name__ == "__main__":
    sys.exit(main())
