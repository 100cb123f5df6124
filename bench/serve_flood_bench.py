#!/usr/bin/python3
"""Benchmark of `quillkit serve` under a flood, on the loopback address only:
  - a request with the secret (a part of the table, on a new connection),
    timed alone, then with 1,000 idle connections held open (those the
    server closes are opened again before each request) and one client
    that sends 8 KB header lines as fast as they go, connection after
    connection (target: 1 s at most, every request);
  - the server's memory (RSS) before the flood, at its peak, and after it.
Exits 1 when a target is missed (a request over 1 s, or the memory after the
flood more than 1.5 times that before it, plus 8 MB), unless --report-only.

Usage: serve_flood_bench.py --quillkit PATH [--entries N] [--idle N]
                            [--flood-seconds S] [--requests N] [--report-only]
"""
import argparse
import os
import re
import resource
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "quillkit", "serve", "tests"))
from stf_tables import make_tables, write_stf  # noqa: E402

HEADER_LINE = b"X-Flood: " + b"f" * 7989 + b"\r\n"  # 8,000 bytes


def start_server(quillkit, table):
    process = subprocess.Popen([quillkit, "serve", table, "--no-open"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    deadline = time.time() + 60
    while time.time() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)", line)
        if found:
            # What it prints later must not fill the pipe and stop it.
            threading.Thread(target=process.stdout.read, daemon=True).start()
            return process, int(found.group(1)), found.group(2)
    process.kill()
    raise SystemExit("quillkit serve printed no address")


def memory(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def timed_request(port, token):
    """Seconds from connecting to the whole answer of one request; None when
    it failed."""
    begin = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            sock.sendall(("GET /api/table?from=0&count=10 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                          "X-Quill-Token: %s\r\nConnection: close\r\n\r\n" % (port, token)).encode())
            answer = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return None
    if not answer.startswith(b"HTTP/1.1 200"):
        return None
    return time.perf_counter() - begin


class Flood(threading.Thread):
    """One client that sends header lines without end, on one connection
    after another, until told to stop or `seconds` have passed."""

    def __init__(self, port, seconds):
        super().__init__(daemon=True)
        self.port, self.until = port, time.time() + seconds
        self.stopping = False
        self.connections = self.refused = 0
        self.sent = 0

    def run(self):
        while not self.stopping and time.time() < self.until and self.connections < 1000000:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
                    self.connections += 1
                    sock.sendall(b"GET /api/table HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port)
                    for _ in range(100000):  # the server ends it long before
                        if select.select([sock], [], [], 0)[0] or time.time() > self.until:
                            break
                        sock.sendall(HEADER_LINE)
                        self.sent += len(HEADER_LINE)
                    if sock.recv(64).startswith(b"HTTP/1.1 431"):
                        self.refused += 1
            except OSError:
                pass


class IdleConnections:
    """Connections that send nothing; those the server closed are opened again."""

    def __init__(self, port, count):
        self.port, self.count = port, count
        self.sockets = []
        self.reopened = 0

    def fill(self):
        alive = []
        for sock in self.sockets:
            if select.select([sock], [], [], 0)[0]:  # closed by the server
                sock.close()
                self.reopened += 1
            else:
                alive.append(sock)
        self.sockets = alive
        deadline = time.time() + 30
        while len(self.sockets) < self.count and time.time() < deadline:
            try:
                self.sockets.append(socket.create_connection(("127.0.0.1", self.port), timeout=5))
            except OSError:
                time.sleep(0.01)
        return len(self.sockets)

    def close(self):
        for sock in self.sockets:
            sock.close()
        self.sockets = []


def summary(times):
    ok = [t for t in times if t is not None]
    if not ok:
        return "every request failed"
    return "median %6.1f ms, slowest %7.1f ms (%d of %d answered)" % (
        statistics.median(ok) * 1000, max(ok) * 1000, len(ok), len(times))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--flood-seconds", type=float, default=12)
    parser.add_argument("--requests", type=int, default=20)
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()

    # This client holds a thousand sockets and more.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < args.idle + 100:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    work = tempfile.mkdtemp(prefix="quillkit-flood-bench-")
    table = os.path.join(work, "ja.stf")
    _, ja = make_tables(args.entries)
    write_stf(table, ja)
    server, port, token = start_server(args.quillkit, table)
    failed = False
    try:
        timed_request(port, token)  # the first request's own costs aside
        alone = [timed_request(port, token) for _ in range(args.requests)]
        before = memory(server.pid, "VmRSS")

        idle = IdleConnections(port, args.idle)
        held = idle.fill()
        flood = Flood(port, args.flood_seconds)
        flood.start()
        time.sleep(0.2)  # the flood under way
        flooded = []
        pause = max(args.flood_seconds - 1, 0) / max(args.requests, 1)
        for _ in range(args.requests):
            held = min(held, idle.fill())
            flooded.append(timed_request(port, token))
            time.sleep(pause)
        flood.join(args.flood_seconds + 30)
        peak = memory(server.pid, "VmHWM")
        idle.close()
        time.sleep(1.5)  # the server lets go of what it held for them
        after = memory(server.pid, "VmRSS")
        last = timed_request(port, token)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    print("serve flood benchmark: %d entries, %d idle connections, one header flood for %.0f s"
          % (args.entries, args.idle, args.flood_seconds))
    print("  request alone:                         %s" % summary(alone))
    print("  request with %4d idle + header flood:  %s  target 1 s" % (args.idle, summary(flooded)))
    print("    (at least %d idle connections held; %d reopened after the server closed them;"
          % (held, idle.reopened))
    print("     the flood: %d connections, %d refused with 431, %.0f MB sent)"
          % (flood.connections, flood.refused, flood.sent / 1e6))
    print("  server memory: %.1f MB before the flood, %.1f MB at its peak, %.1f MB after"
          % (before / 1e6, peak / 1e6, after / 1e6))
    print("  request after the flood:               %s" % summary([last]))
    if None in flooded or max(flooded) > 1.0 or last is None:
        failed = True
    if after > before * 1.5 + 8e6:
        failed = True
    if failed and not args.report_only:
        print("serve flood benchmark: a target was missed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
