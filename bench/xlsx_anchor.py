#!/usr/bin/env python3
"""The openpyxl side of xlsx_bench: writes the bench's rows in write-only mode
and reads both workbooks in read-only mode over values.

    xlsx_anchor.py ROWS.tsv OURS.xlsx THEIRS.xlsx

Prints one line per measure: "<name> <seconds> <cells>"."""
import datetime
import sys
import time

from openpyxl import Workbook, load_workbook


def parse(cell):
    kind, value = cell[:1], cell[1:]
    if kind == "T":
        return value
    if kind == "D":
        return datetime.datetime.strptime(value, "%Y-%m-%d")
    if kind == "S":
        return datetime.datetime.strptime(value, "%Y-%m-%d %H:%M:%S")
    if kind == "M":
        return int(value) / 100
    if kind == "I":
        return int(value)
    if kind == "B":
        return value == "1"
    return None


def main():
    rows_path, ours, theirs = sys.argv[1:4]
    with open(rows_path, encoding="utf-8") as f:
        rows = [[parse(c) for c in line.rstrip("\n").split("\t")] for line in f]

    start = time.perf_counter()
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Patients")
    for row in rows:
        sheet.append(row)
    book.save(theirs)
    cells = sum(1 for row in rows for v in row if v is not None)
    print("write", time.perf_counter() - start, cells)

    for name, path in (("read_ours", ours), ("read_theirs", theirs)):
        start = time.perf_counter()
        book = load_workbook(path, read_only=True)
        count = 0
        for ws in book.worksheets:
            for row in ws.iter_rows(values_only=True):
                count += sum(1 for v in row if v is not None)
        book.close()
        print(name, time.perf_counter() - start, count)


if __name__ == "__main__":
    main()
