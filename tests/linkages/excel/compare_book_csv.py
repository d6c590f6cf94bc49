#!/usr/bin/env python3
"""Compares one sheet of a workbook (read by openpyxl) with a CSV file (read by Python's csv
module) over the columns 1 to <right> and rows 1 to <bottom>. Prints one line per difference and
nothing when they hold the same cells. A number in the workbook matches the CSV text of the same
number ("-3.5", "0.0" for 0)."""
import csv
import sys

import openpyxl


def same(value, text):
    if value is None:
        return text == ""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        try:
            return float(text) == float(value)
        except ValueError:
            return False
    return str(value) == text


def main(book_path, sheet_name, csv_path, right, bottom):
    right, bottom = int(right), int(bottom)
    sheet = openpyxl.load_workbook(book_path)[sheet_name]
    with open(csv_path, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))
    if len(rows) != bottom:
        print(f"rows|{len(rows)} lines, not {bottom}")
    for r in range(1, bottom + 1):
        row = rows[r - 1] if r <= len(rows) else []
        if row and len(row) != right:
            print(f"row|{r}|{len(row)} cells, not {right}")
        for c in range(1, right + 1):
            text = row[c - 1] if c <= len(row) else ""
            value = sheet.cell(row=r, column=c).value
            if not same(value, text):
                print(f"cell|{sheet.cell(row=r, column=c).coordinate}|book {value!r}|csv {text!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
