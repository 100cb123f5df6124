#!/usr/bin/python3
"""Benchmark of the workbench's suggestions and concordance: `quillkit serve`
on a table of N entries (1,000,000 by default) with its source, over HTTP on
the loopback address (no browser),
  - index: from the page's first look for others' edits (which starts the
    build of the suggestions' index) to the first suggestions answered, and
    the server's memory before and after (VmRSS);
  - suggestions: one /api/suggestions for a random entry, median and 90th
    percentile of 200 (target: median 100 ms);
  - concordance: one /api/concordance of 200 hits at most, for a phrase found
    everywhere, a Japanese one and one found nowhere (the whole table read),
    median of 5 each (target 300 ms);
  - replace: one /api/replace of 1,000 edits (no target).
The generated sources draw on ten English words, so that each has thousands
of similar ones: a harder case than a game's text.
Prints the figures and exits 1 when a target is missed, unless --report-only.

Usage: serve_suggestions_bench.py --quillkit PATH [--entries N] [--report-only]
"""
import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "quillkit", "serve", "tests"))
from stf_tables import make_tables, write_stf  # noqa: E402


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillkit-suggestions-bench-")
    table_path, source_path = os.path.join(work, "ja.stf"), os.path.join(work, "en.stf")
    source, table = make_tables(args.entries)
    write_stf(table_path, table)
    write_stf(source_path, source)
    server = subprocess.Popen([args.quillkit, "serve", table_path, "--source", source_path, "--no-open"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        while True:
            line = server.stdout.readline()
            found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)", line)
            if found or not line:
                break
        if not found:
            raise SystemExit("quillkit serve printed no address")
        base, token = "http://127.0.0.1:" + found.group(1), found.group(2)

        def ask(path, body=None):
            request = urllib.request.Request(base + path, headers={"X-Quill-Token": token})
            if body is not None:
                request.data = json.dumps(body).encode()
                request.add_header("Content-Type", "application/json")
            t0 = time.perf_counter()
            with urllib.request.urlopen(request, timeout=600) as answer:
                data = json.loads(answer.read())
            return (time.perf_counter() - t0) * 1000, data

        before = rss(server.pid)
        t0 = time.perf_counter()
        ask("/api/changes?since=0")
        ask("/api/suggestions?entry=0")
        built = time.perf_counter() - t0
        after = rss(server.pid)
        rng = random.Random(7)
        times, offered = [], 0
        for _ in range(200):
            ms, data = ask("/api/suggestions?entry=%d" % rng.randrange(args.entries))
            times.append(ms)
            offered += len(data["suggestions"]) > 0
        times.sort()
        suggest_median, suggest_p90 = statistics.median(times), times[int(len(times) * 0.9)]
        concordance = {}
        for phrase in ("dragon", "魔法", "nowhere at all"):
            runs = [ask("/api/concordance?limit=200&phrase=" + urllib.parse.quote(phrase))[0] for _ in range(5)]
            concordance[phrase] = statistics.median(runs)
        edits = [{"entry": i, "version": 0, "text": "置換 %d" % i} for i in range(0, args.entries, args.entries // 1000)][:1000]
        replace_ms, _ = ask("/api/replace", {"edits": edits})
    finally:
        server.kill()
        server.wait()

    print("%d entries with their source" % args.entries)
    print("  index built (from the page's first look)  %.2f s; memory %.0f MB -> %.0f MB" % (built, before, after))
    print("  suggestions: median %.1f ms, 90th percentile %.1f ms (%d of 200 with one)" %
          (suggest_median, suggest_p90, offered))
    for phrase, ms in concordance.items():
        print("  concordance %-16s %.1f ms" % (repr(phrase), ms))
    print("  replace of 1,000 edits  %.1f ms" % replace_ms)
    missed = [what for what, ok in (("suggestions 100 ms", suggest_median <= 100),
                                    ("concordance 300 ms", max(concordance.values()) <= 300)) if not ok]
    if missed and not args.report_only:
        print("missed: " + ", ".join(missed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
