#!/usr/bin/env python3
"""Times quillcast against iconv and gettext on generated tables.

Times are the fastest of several hyperfine runs of each command.

Run through bench/run.sh, which installs the tools and builds quillcast.
For every size N: text to STF (quillcast, iconv CP932 -> UTF-16LE, msgfmt)
and STF to text (quillcast, iconv UTF-16LE -> CP932, msgunfmt), each timed
with hyperfine and its peak memory taken with /usr/bin/time. Then the STF to
text direction on tables whose indices are out of order. Prints one table,
checks the targets, and exits 1 when one is missed (unless --report-only).
"""
import argparse
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen.py")

# Targets at the size named by --target-size.
MAX_VS_ICONV = 2.0        # at most twice the time of iconv on the same data
MAX_VS_GETTEXT = 0.2      # at most a fifth of msgfmt / msgunfmt
MAX_GROWTH = 12.0         # 10x the entries, at most 12x the time
MAX_MEMORY_VS_FILES = 4.0  # peak memory below 4x input + output size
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
    if with_po:
        with open(os.path.join(directory, "rows.txt"), "rb") as src, \
                open(os.path.join(directory, "table.utf16"), "wb") as dst:
            run(["iconv", "-f", "CP932", "-t", "UTF-16LE"], stdin=src, stdout=dst)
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
    return to_stf, to_text


def file_bytes(command):
    produced = command.stdout or command.output
    return sum(os.path.getsize(p) for p in command.inputs) + os.path.getsize(produced)


def measure(command, count, scratch, slow=False):
    runs, warmup = runs_for(count, slow)
    log("  %-9s %d runs" % (command.name, runs))
    median, spread = time_command(command, runs, warmup, scratch)
    memory = peak_memory(command, scratch)
    return {"time": median, "spread": spread, "memory": memory, "files": file_bytes(command)}


def megabytes(n):
    return "%.1f MB" % (n / 1e6)


def seconds(t):
    return "%.3f s" % t if t < 10 else "%.1f s" % t


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quillcast", required=True)
    parser.add_argument("--dir", required=True, help="scratch directory for the tables")
    parser.add_argument("--sizes", default="10000,100000,200000,1000000")
    parser.add_argument("--target-size", type=int, default=200000)
    parser.add_argument("--order-size", type=int, default=200000,
                        help="entries of the tables whose indices are out of order")
    parser.add_argument("--sort-bench", help="the sort micro-benchmark (Google Benchmark) to run too")
    parser.add_argument("--report-only", action="store_true", help="never fail on a target")
    parser.add_argument("--markdown", help="also write the results as Markdown to this file")
    args = parser.parse_args()
    sizes = sorted({int(s) for s in args.sizes.split(",") if s})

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
            for command in commands:
                row[command.name] = measure(command, count, scratch,
                                            slow=command.name.startswith("msg"))
        # The round trip gives back the generated rows byte for byte.
        with open(os.path.join(directory, "rows.txt"), "rb") as a, open(table[:-3] + "txt", "rb") as b:
            if a.read() != b.read():
                raise SystemExit("STF to text did not give back the rows of %d entries" % count)

    orders = {}
    order_cases = [("ascending", "distinct, ascending"), ("shuffled", "distinct, shuffled"),
                   ("twice", "each twice, ascending"), ("twice-shuffled", "each twice, shuffled"),
                   ("twice-descending", "each twice, descending")]
    log("index orders, %d entries" % args.order_size)
    for order, label in order_cases:
        directory = make_table(root, args.order_size, order, with_po=False)
        table = make_stf(quillcast, directory)
        exported = table[:-3] + "txt"
        command = Command("quillcast", [quillcast, table], prepare="rm -f " + shlex.quote(exported),
                          output=exported, inputs=[table])
        orders[label] = measure(command, args.order_size, scratch)

    micro = run_sort_bench(args.sort_bench, scratch) if args.sort_bench else None
    lines, failures = report(results, sizes, orders, micro, args)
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


def report(results, sizes, orders, micro, args):
    lines, failures = [], []
    lines.append("| direction | entries | quillcast | iconv | gettext | vs iconv | vs gettext "
                 "| quillcast peak memory | files (in + out) | memory / files |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for direction in ("text to STF", "STF to text"):
        for count in sizes:
            row = results[(direction, count)]
            q, i = row["quillcast"], row["iconv"]
            g = row.get("msgfmt") or row.get("msgunfmt")
            gname = "msgfmt" if "msgfmt" in row else "msgunfmt"
            vs_iconv = q["time"] / i["time"]
            vs_gettext = q["time"] / g["time"]
            memory_ratio = q["memory"] / q["files"]
            lines.append("| %s | %d | %s | %s | %s (%s) | %.2f | %.3f | %s | %s | %.2f |" % (
                direction, count, seconds(q["time"]), seconds(i["time"]), seconds(g["time"]), gname,
                vs_iconv, vs_gettext, megabytes(q["memory"]), megabytes(q["files"]), memory_ratio))
            if count == args.target_size:
                if vs_iconv > MAX_VS_ICONV:
                    failures.append("%s, %d: %.2fx iconv (target %.1fx)" % (direction, count, vs_iconv, MAX_VS_ICONV))
                if vs_gettext > MAX_VS_GETTEXT:
                    failures.append("%s, %d: %.3fx %s (target %.2fx)" % (direction, count, vs_gettext, gname, MAX_VS_GETTEXT))
            if count >= 100000 and memory_ratio >= MAX_MEMORY_VS_FILES:
                failures.append("%s, %d: peak memory %.2fx the files (target below %.1fx)" % (
                    direction, count, memory_ratio, MAX_MEMORY_VS_FILES))

    lines.append("")
    lines.append("Peak memory of the other tools (same order as above):")
    lines.append("")
    for direction in ("text to STF", "STF to text"):
        cells = []
        for count in sizes:
            row = results[(direction, count)]
            cells.append("%d: %s" % (count, ", ".join(
                "%s %s" % (name, megabytes(r["memory"])) for name, r in row.items() if name != "quillcast")))
        lines.append("- %s: %s" % (direction, "; ".join(cells)))

    lines.append("")
    lines.append("| growth, 10x the entries | quillcast | iconv | gettext |")
    lines.append("|---|---:|---:|---:|")
    small, large = 100000, 1000000
    if small in sizes and large in sizes:
        for direction in ("text to STF", "STF to text"):
            a, b = results[(direction, small)], results[(direction, large)]
            growth = {name: b[name]["time"] / a[name]["time"] for name in a}
            gname = "msgfmt" if "msgfmt" in a else "msgunfmt"
            lines.append("| %s, %d -> %d | %.1fx | %.1fx | %.1fx |" % (
                direction, small, large, growth["quillcast"], growth["iconv"], growth[gname]))
            if growth["quillcast"] > MAX_GROWTH:
                failures.append("%s: %d -> %d entries took %.1fx as long (target %.0fx)" % (
                    direction, small, large, growth["quillcast"], MAX_GROWTH))

    lines.append("")
    iconv_back = results.get(("STF to text", args.order_size), {}).get("iconv")
    lines.append("| STF to text, %d entries, indices | quillcast | vs iconv | peak memory |" % args.order_size)
    lines.append("|---|---:|---:|---:|")
    for label, r in orders.items():
        ratio = "%.2f" % (r["time"] / iconv_back["time"]) if iconv_back else "-"
        lines.append("| %s | %s | %s | %s |" % (label, seconds(r["time"]), ratio, megabytes(r["memory"])))

    if micro:
        lines.append("")
        lines.append("Sort micro-benchmark (bench/sort_bench.cpp), milliseconds:")
        lines.append("")
        counts = sorted({n for (name, _, n) in micro if name == "BM_ExchangeSortOrder"})
        loads = sorted({n for (name, _, n) in micro if name == "BM_LoadStfTable"})
        lines.append("| indices | " + " | ".join("order of %d" % n for n in counts) + " | growth | " +
                     " | ".join("LoadStfTable, %d" % n for n in loads) + " |")
        lines.append("|---|" + "---:|" * (len(counts) + 1 + len(loads)))
        for label in orders:
            cells = ["%.1f" % micro[("BM_ExchangeSortOrder", label, n)] for n in counts]
            growth = micro[("BM_ExchangeSortOrder", label, counts[-1])] / micro[("BM_ExchangeSortOrder", label, counts[0])]
            load_cells = ["%.1f" % micro[("BM_LoadStfTable", label, n)] for n in loads]
            lines.append("| %s | %s | %.1fx | %s |" % (label, " | ".join(cells), growth, " | ".join(load_cells)))
            if counts[-1] == 10 * counts[0] and growth > MAX_SORT_GROWTH:
                failures.append("sort order, %s: %d -> %d entries took %.1fx as long (target %.0fx)" % (
                    label, counts[0], counts[-1], growth, MAX_SORT_GROWTH))
        stated = sorted((n, label, t) for (name, label, n), t in micro.items() if name == "BM_ExchangeSortAsStated")
        if stated:
            lines.append("")
            lines.append("The exchange sort run as stated, for scale: " + "; ".join(
                "%s, %d entries: %.0f ms" % (label, n, t) for n, label, t in stated))
    return lines, failures


if __name__ == "__main__":
    sys.exit(main())
