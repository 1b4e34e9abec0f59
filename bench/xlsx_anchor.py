#!/usr/bin/env python3
"""The openpyxl side of xlsx_bench: writes the bench's rows in write-only mode
and reads both workbooks in read-only mode over values.

    xlsx_anchor.py ROWS.tsv OURS.xlsx THEIRS.xlsx

Prints one line per measure: "<name> <seconds> <cells> <cpu seconds>".

The side of export_bench: writes a dumped workbook (its sheets, column widths
and hidden columns, header style, frozen row, filter, right-to-left views,
number formats and the very hidden "_meta" sheet) in write-only mode.

    xlsx_anchor.py --workbook CELLS.tsv THEIRS.xlsx

Prints "write <seconds>" and "peak_mib <MiB>"."""
import datetime
import resource
import sys
import time

from openpyxl import Workbook, load_workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter


def unescape(text):
    if "\\" not in text:
        return text
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            i += 1
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(text[i], text[i]))
        else:
            out.append(c)
        i += 1
    return "".join(out)


def parse(cell):
    kind, value = cell[:1], cell[1:]
    if kind == "T":
        return unescape(value)
    if kind == "N":
        return float(value)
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


# The export writer's formats, by the dump's kind letter.
FORMATS = {"D": "dd/mm/yyyy", "S": "dd/mm/yyyy hh:mm", "M": '#,##0.00 "EGP"', "I": "0", "T": "@"}


def read_dump(path):
    sheets, meta = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "#sheet":
                sheets.append({"name": unescape(fields[1]), "rtl": fields[2] == "1", "columns": [], "rows": []})
            elif fields[0] == "#col":
                sheets[-1]["columns"].append((unescape(fields[1]), float(fields[2]), fields[3] == "1", fields[4]))
            elif fields[0] == "#meta":
                meta.append((unescape(fields[1]), unescape(fields[2])))
            else:
                sheets[-1]["rows"].append([(c[:1], parse(c)) if c else None for c in fields])
    return sheets, meta


def write_workbook(sheets, meta, theirs):
    head_font = Font(bold=True)
    head_fill = PatternFill("solid", fgColor="FFDCE6F1")
    head_border = Border(bottom=Side(style="thin"))
    head_align = Alignment(wrap_text=True, vertical="center")
    book = Workbook(write_only=True)
    for sheet in sheets:
        ws = book.create_sheet(sheet["name"])
        ws.sheet_view.rightToLeft = sheet["rtl"]
        ws.freeze_panes = "A2"
        columns = sheet["columns"]
        for i, (_, width, hidden, _) in enumerate(columns, start=1):
            dim = ws.column_dimensions[get_column_letter(i)]
            dim.width = min(max(width, 4), 80)
            dim.hidden = hidden
        ws.auto_filter.ref = "A1:%s%d" % (get_column_letter(len(columns)), len(sheet["rows"]) + 1)
        header = []
        for label, _, _, _ in columns:
            cell = WriteOnlyCell(ws, value=label)
            cell.font, cell.fill, cell.border, cell.alignment = head_font, head_fill, head_border, head_align
            header.append(cell)
        ws.append(header)
        for row in sheet["rows"]:
            out = []
            for cell in row:
                if cell is None:
                    out.append(None)
                    continue
                kind, value = cell
                fmt = FORMATS.get(kind)
                if fmt is None:
                    out.append(value)
                    continue
                written = WriteOnlyCell(ws, value=value)
                written.number_format = fmt
                out.append(written)
            ws.append(out)
    if meta:
        ws = book.create_sheet("_meta")
        ws.sheet_state = "veryHidden"
        ws.append(["key", "value"])
        for pair in meta:
            ws.append(list(pair))
    book.save(theirs)


def workbook_main(cells_path, theirs):
    sheets, meta = read_dump(cells_path)
    start = time.perf_counter()
    write_workbook(sheets, meta, theirs)
    print("write", time.perf_counter() - start)
    print("peak_mib", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)


def main():
    if sys.argv[1] == "--workbook":
        workbook_main(sys.argv[2], sys.argv[3])
        return
    rows_path, ours, theirs = sys.argv[1:4]
    with open(rows_path, encoding="utf-8") as f:
        rows = [[parse(c) for c in line.rstrip("\n").split("\t")] for line in f]

    # Each measure also gives the process's CPU seconds: on a shared machine
    # a lowered priority stretches the wall time, not the work.
    start, cpu = time.perf_counter(), time.process_time()
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Patients")
    for row in rows:
        sheet.append(row)
    book.save(theirs)
    cells = sum(1 for row in rows for v in row if v is not None)
    print("write", time.perf_counter() - start, cells, time.process_time() - cpu)

    for name, path in (("read_ours", ours), ("read_theirs", theirs)):
        start, cpu = time.perf_counter(), time.process_time()
        book = load_workbook(path, read_only=True)
        count = 0
        for ws in book.worksheets:
            for row in ws.iter_rows(values_only=True):
                count += sum(1 for v in row if v is not None)
        book.close()
        print(name, time.perf_counter() - start, count, time.process_time() - cpu)


if __name__ == "__main__":
    main()
