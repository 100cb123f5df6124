#!/usr/bin/python3
"""The Windows build of `quillkit serve --no-open`, running under wine,
answers HTTP from the Linux side: the table, a refusal without the secret
and one for a foreign Host, an edit journaled and saved into the file (a
stale one refused), and Quit.

Usage: wine_serve_check.py OUTPUT_FILE TABLE.stf
  OUTPUT_FILE is where the server's standard output goes (its address);
  TABLE.stf is the table it serves (made by `make`), as Linux sees it.
       wine_serve_check.py make TABLE.stf
"""
import http.client
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stf_tables import make_tables, read_stf, write_stf  # noqa: E402

# Seconds: the bound of every wait for the server under wine, which a loaded
# machine stays far below (winstage/run.sh gives the server longer still).
WAIT = 300


def request(port, method, path, token=None, body=None, host=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
    headers = {"Host": host or "127.0.0.1:%d" % port}
    if token:
        headers["X-Quill-Token"] = token
    if body is not None:
        headers["Content-Type"] = "application/json"
        body = json.dumps(body).encode()
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    return response.status, response.read()


def main():
    if sys.argv[1] == "make":
        _, table = make_tables(2000)
        write_stf(sys.argv[2], table)
        return 0
    output, table_path = sys.argv[1:3]
    address = None
    deadline = time.time() + WAIT
    while time.time() < deadline and not address:
        with open(output, encoding="utf-8", errors="replace") as f:
            found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)", f.read())
        if found:
            address = found
        else:
            time.sleep(0.1)
    assert address, "no address printed within %d s" % WAIT
    port, token = int(address.group(1)), address.group(2)
    before = read_stf(table_path)

    status, body = request(port, "GET", "/?token=" + token)
    assert status == 200 and b"<script>" in body, ("the page", status)
    status, body = request(port, "GET", "/api/table", token)
    assert status == 200, ("the table", status, body[:200])
    table = json.loads(body)
    assert table["count"] == len(before), table["count"]
    assert table["text"][5] == before[5][2], "texts arrive exactly"
    assert request(port, "GET", "/api/table")[0] == 403, "no secret"
    assert request(port, "GET", "/api/table", token, host="attacker.example:%d" % port)[0] == 403, "foreign Host"
    assert request(port, "GET", "/api/save", token)[0] == 405, "GET that would save"

    status, body = request(port, "POST", "/api/edit", token, {"entry": 7, "text": "ウィンドウズ\r\n二行目 𠀋"})
    assert status == 200, ("edit", status, body)
    # The edit is journaled at once beside the table, and a stale one refused.
    journal = table_path + ".journal"
    assert os.path.exists(journal), "the edit is in the journal"
    status, body = request(port, "POST", "/api/edit", token, {"entry": 7, "text": "stale", "version": 0})
    assert status == 409 and json.loads(body)["stale"]["version"] == 1, ("stale edit", status, body)
    status, body = request(port, "POST", "/api/save", token, {})
    assert status == 200, ("save", status, body)
    after = read_stf(table_path)
    expected = list(before)
    expected[7] = (before[7][0], before[7][1], "ウィンドウズ\r\n二行目 𠀋")
    assert after == expected, "the saved table"
    assert not os.path.exists(journal), "the journal goes with the save"
    status, _ = request(port, "POST", "/api/quit", token, {})
    assert status == 200, ("quit", status)
    print("served %d entries to Linux, refused what it must, journaled and saved an edit, quit" % len(before))
    return 0


if __name__ == "__main__":
    sys.exit(main())
