#!/usr/bin/python3
"""The workbench over a whole project: a game of many tables (300 of 1,000
entries by default) in en/ and ja/, served as `quillkit serve en/ ja/`.

Measures the time from start to the printed address (every table read and
counted), the server's memory then (it keeps none of the tables) and after
opening some of them, the project list, and a search across all tables.
Targets: the start at most 10 s, the memory at start at most the files' size,
each table opened adding about what serving it alone takes.

Usage: serve_project_bench.py --quillkit PATH [--tables N] [--entries N]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "quillkit", "serve", "tests"))
from stf_tables import make_tables, write_stf  # noqa: E402


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--tables", type=int, default=300)
    parser.add_argument("--entries", type=int, default=1000)
    args = parser.parse_args()
    quillkit = os.path.abspath(args.quillkit)
    work = tempfile.TemporaryDirectory(prefix="quillkit-project-bench-")
    names = []
    files = 0
    for k in range(args.tables):
        name = "area%02d/table%03d.stf" % (k // 30, k)
        source, translation = make_tables(args.entries, seed=k)
        for side, entries in (("en", source), ("ja", translation)):
            path = os.path.join(work.name, side, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_stf(path, entries)
            files += os.path.getsize(path)
        names.append(name)

    began = time.monotonic()
    server = subprocess.Popen([quillkit, "serve", "en/", "ja/", "--no-open"], cwd=work.name,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    address = None
    for line in server.stdout:
        found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)", line)
        if found:
            address = found
            break
    started = time.monotonic() - began
    if not address:
        raise SystemExit("no address: " + server.stderr.read())
    port, token = address.group(1), address.group(2)

    def get(path):
        request = urllib.request.Request("http://127.0.0.1:%s%s" % (port, path), headers={"X-Quill-Token": token})
        t = time.monotonic()
        with urllib.request.urlopen(request, timeout=600) as answer:
            body = answer.read()
        return time.monotonic() - t, json.loads(body)

    try:
        at_start = rss_mb(server.pid)
        list_time, listed = get("/api/project")
        assert len(listed["tables"]) == args.tables
        opened = []
        for count in (1, 10):
            while len(opened) < count:
                open_time, _ = get("/api/table?count=1000&table=" + urllib.parse.quote(names[len(opened)], safe=""))
                opened.append(open_time)
            opened_rss = rss_mb(server.pid)
            print("opened %3d tables: server %.1f MB (first open %.3f s)" % (count, opened_rss, opened[0]))
        search_time, found = get("/api/search?q=dragon")
        list_again, _ = get("/api/project")
        print("tables %d x %d entries, files (en + ja) %.1f MB" % (args.tables, args.entries, files / 1e6))
        print("start to address: %.2f s (target 10 s)" % started)
        print("server at start: %.1f MB (target: at most the files, %.1f MB)" % (at_start, files / 1e6))
        print("project list: %.3f s; with 10 tables open: %.3f s" % (list_time, list_again))
        print("search across all tables: %.3f s (%d hits listed, more: %s)" % (search_time, len(found["hits"]), found["more"]))
        ok = started <= 10 and at_start <= files / 1e6 * 1.0 + 16
    finally:
        server.kill()
        server.wait()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
