#!/usr/bin/python3
"""Benchmark of `quillkit serve`: on a table of N entries (1,000,000 by
default), alone or with its source, in headless Chromium,
  - start to first rows: from starting `quillkit serve` to the page's first
    rows painted (the browser already running, as it is for a user);
  - filter: one filter over all entries, as typed into the box (substring
    without regard to case, and a regular expression), until the rows of the
    result are laid out;
  - edit: one edit sent by the page (a fetch of /api/edit) until its answer
    is read, median of 100 (target 5 ms on the loopback);
  - save: the page's Save after those edits until it says that it saved
    (the whole table written; no target).
The page takes such a table in many parts: every entry must arrive.
Prints the figures and exits 1 when a target (2 s, 150 ms, 5 ms) is missed, unless
--report-only.

Usage: serve_bench.py --quillkit PATH [--entries N] [--runs R] [--with-source] [--report-only]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "quillkit", "serve", "tests"))
from stf_tables import make_tables, write_stf  # noqa: E402
from browser_test import browser, start_server  # noqa: E402

FILTERS = [("substring, many matches", "dragon", False),
           ("substring, Japanese", "魔法", False),
           ("substring, rare", "ui_gold_00042", False),
           ("regular expression", "^ui_(sword|shield)_0+1", True)]


# The page's own way of sending an edit, timed one by one: each waits for its answer.
EDITS = """
    const count = arguments[0], done = arguments[arguments.length - 1];
    const token = new URLSearchParams(location.search).get("token");
    (async () => {
      const times = [];
      for (let k = 0; k < count; k++) {
        const t0 = performance.now();
        const res = await fetch("/api/edit", {method: "POST",
          headers: {"X-Quill-Token": token, "Content-Type": "application/json"},
          body: JSON.stringify({entry: k, text: "編集 " + k})});
        await res.json();
        times.push(performance.now() - t0);
      }
      done(times);
    })();"""

# The page's Save (as Ctrl+S), timed until the page says that it saved.
SAVE = """
    const done = arguments[arguments.length - 1], status = document.getElementById("status");
    const t0 = performance.now();
    document.getElementById("save").click();
    (function poll() {
      if (status.textContent.startsWith("保存しました")) done((performance.now() - t0) / 1000);
      else if (status.classList.contains("error")) done(null);
      else setTimeout(poll, 5);
    })();"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--report-only", action="store_true")
    parser.add_argument("--with-source", action="store_true", help="the source table beside it")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillkit-serve-bench-")
    table, source = os.path.join(work, "ja.stf"), os.path.join(work, "en.stf")
    en, ja = make_tables(args.entries)
    write_stf(table, ja)
    write_stf(source, en)
    size = os.path.getsize(table) + os.path.getsize(source)
    if not args.with_source:
        source, size = None, os.path.getsize(table)
    print("serve benchmark: %d entries%s (%.1f MB of STF)"
          % (args.entries, " with their source" if source else "", size / 1e6))

    driver = browser()
    starts, listens, loads, filters = [], [], [], {name: [] for name, _, _ in FILTERS}
    edits, saves = [], []
    try:
        for _ in range(args.runs):
            driver.get("about:blank")
            begin = time.time()
            server, address = start_server(args.quillkit, table, source)
            listening = time.time()
            driver.get(address)
            painted = None
            while time.time() - begin < 60:
                painted = driver.execute_script("return window.firstRowsPainted || null")
                if painted:
                    break
                time.sleep(0.02)
            if not painted:
                raise SystemExit("the page painted no rows within 60 s")
            starts.append(painted / 1000 - begin)
            listens.append(listening - begin)
            # The rest of the table and the filter's index come behind the first rows.
            while not driver.execute_script("return workbench.loaded()"):
                time.sleep(0.05)
            loads.append(time.time() - begin)
            shown = driver.execute_script("return workbench.count()")
            if shown != args.entries:
                raise SystemExit("the page has %d entries of %d" % (shown, args.entries))
            for name, text, regex in FILTERS:
                took = driver.execute_script("""
                    const box = document.getElementById('filter'), re = document.getElementById('regex');
                    re.checked = arguments[1];
                    box.value = arguments[0];
                    const t0 = performance.now();
                    workbench.filterNow();
                    const t1 = performance.now();
                    box.value = ''; re.checked = false; workbench.filterNow();
                    return t1 - t0;""", text, regex)
                filters[name].append(took)
            edits.extend(driver.execute_async_script(EDITS, 100))
            took = driver.execute_async_script(SAVE)
            if took is None:
                raise SystemExit("the page could not save: " + driver.find_element("id", "status").text)
            saves.append(took)
            server.kill()
            server.wait()
    finally:
        driver.quit()

    failed = False
    best = min(starts)
    print("  start to first rows painted: best %.2f s, median %.2f s (table loaded and listening after %.2f s)  target 2 s"
          % (best, statistics.median(starts), min(listens)))
    print("  every entry in the page, filter ready: best %.2f s" % min(loads))
    failed |= best > 2.0
    for name, _, _ in FILTERS:
        b = min(filters[name])
        print("  filter, %-24s best %4.0f ms, median %4.0f ms  target 150 ms" % (name + ":", b, statistics.median(filters[name])))
        failed |= b > 150
    edit = statistics.median(edits)
    print("  edit, sent and answered:     median %.1f ms of %d (slowest %.1f ms)  target 5 ms"
          % (edit, len(edits), max(edits)))
    failed |= edit > 5
    print("  save, every entry written:   best %.2f s, median %.2f s" % (min(saves), statistics.median(saves)))
    if failed and not args.report_only:
        print("serve benchmark: a target was missed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
