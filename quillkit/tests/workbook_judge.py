#!/usr/bin/env python3
"""openpyxl judges the workbooks: it reads every cell of ours back as the same
string and as a string cell, the header frozen and the text wrapped; and what
openpyxl writes (strings, numbers, dates, formulas) comes back through our
reader, the strings as text and the rest flagged.
openpyxl 3.0 does not decode the workbook's "_xHHHH_" form of the characters
XML cannot carry (CR, other controls, U+FFFF), which spreadsheet programs
decode; it shows them in that form, so that is what it must show. (It drops
every "x005F_", the escape of a "_", so a text holding "_x005F_" itself is
left to the unit tests.)
Usage: workbook_judge.py PATH/TO/workbook_probe"""
import datetime
import re
import os
import subprocess
import sys
import tempfile
import warnings
import zipfile

import openpyxl

probe = sys.argv[1]
failures = []

# What a spreadsheet retypes, what XML cannot carry, what looks like an
# escape of the workbook's own, Japanese and a pair of surrogates.
TEXTS = ["0012", "1.10", "=1+1", "50%", "1/2", "12345678901234567890", "2024-01-02",
         "a\r\nb", "a\rb", "x\ty", "\x00nul", "\x01\x1f", "_x0041_", "\uffff",
         " lead ", "扉を開ける", "\U0001F600", "<b>&amp;</b>", "w" * 32767]


def write_ours(path, rows):
    lines = "\n".join("\t".join(cell.encode("utf-8", "surrogatepass").hex() for cell in row) for row in rows)
    subprocess.run([probe, "write", path], input=lines.encode() + b"\n", check=True)


def read_ours(path):
    out = subprocess.run([probe, "read", path], capture_output=True, check=True).stdout.decode()
    rows = {}
    for line in out.splitlines():
        number, *cells = line.split("\t")
        rows[int(number)] = [(bytes.fromhex(c.lstrip("!")).decode(), c.startswith("!")) for c in cells]
    return rows


def as_openpyxl_shows(text):
    return re.sub(r"[\x00-\x08\x0b-\x1f\ufffe\uffff]", lambda m: "_x%04X_" % ord(m.group()), text)


def check(condition, message):
    if not condition:
        failures.append(message)


with tempfile.TemporaryDirectory() as work:
    ours = os.path.join(work, "ours.xlsx")
    rows = [["index", "text"]] + [[str(i), t] for i, t in enumerate(TEXTS)]
    write_ours(ours, rows)
    sheet = openpyxl.load_workbook(ours).worksheets[0]
    check(sheet.freeze_panes == "A2", f"header not frozen: {sheet.freeze_panes}")
    for r, row in enumerate(rows, start=1):
        for c, text in enumerate(row, start=1):
            cell = sheet.cell(row=r, column=c)
            check(cell.value == as_openpyxl_shows(text), f"row {r} column {c}: {cell.value!r} != {text!r}")
            check(cell.data_type == "s", f"row {r} column {c}: data_type {cell.data_type}")
            if r > 1:
                check(cell.alignment.wrap_text, f"row {r} column {c}: not wrapped")
                check(cell.number_format == "@", f"row {r} column {c}: number format {cell.number_format}")

    theirs = os.path.join(work, "theirs.xlsx")
    book = openpyxl.Workbook()
    first = book.active
    first.append(["text", "0012", "a\r\nb", "_x0041_", "日本語"])
    first.append([12, 1.5, datetime.datetime(2024, 1, 2), "=1+1", True])
    book.create_sheet("second").append(["not this sheet"])
    book.save(theirs)
    back = read_ours(theirs)
    check(sorted(back) == [1, 2], f"rows {sorted(back)}")
    # openpyxl writes "_x0041_" as it is, which spreadsheets read as "A".
    check(back.get(1) == [("text", False), ("0012", False), ("a\r\nb", False), ("A", False), ("日本語", False)],
          f"strings: {back.get(1)}")
    check(all(flagged for _, flagged in back.get(2, [])) and len(back.get(2, [])) == 5,
          f"numbers, dates, formulas and booleans are flagged: {back.get(2)}")

    # A second entry of one name: openpyxl reads it, the first one would be
    # read here; such a workbook is refused instead of read differently.
    doubled = os.path.join(work, "doubled.xlsx")
    with zipfile.ZipFile(theirs) as source, zipfile.ZipFile(doubled, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            target.writestr(info.filename, source.read(info))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the duplicate name is the point
            target.writestr("xl/worksheets/sheet1.xml", source.read("xl/worksheets/sheet1.xml").replace(b">12<", b">13<"))
    check(openpyxl.load_workbook(doubled).worksheets[0]["A2"].value == 13, "openpyxl reads the second entry")
    refused = subprocess.run([probe, "read", doubled], capture_output=True)
    check(refused.returncode != 0 and "同じ名前の項目が 2 つあります" in refused.stderr.decode(),
          f"a doubled entry is refused: {refused.returncode} {refused.stderr.decode()!r}")

for failure in failures:
    print("FAIL", failure)
print(f"workbook judge: {len(failures)} failures")
sys.exit(1 if failures else 0)
