#!/usr/bin/env python3
"""Prints what openpyxl reads from a workbook, one line per fact, for the tests to compare:
sheet|<name>|<state>, cell|<sheet>|<ref>|<python type>|<value>, comment|<sheet>|<ref>|<text>."""
import sys

import openpyxl


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print(f"sheet|{sheet.title}|{sheet.sheet_state}")
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print(f"cell|{sheet.title}|{cell.coordinate}|{type(cell.value).__name__}|{cell.value}")
                if cell.comment is not None:
                    print(f"comment|{sheet.title}|{cell.coordinate}|{cell.comment.text}")
        if sheet.protection.sheet:
            print(f"protected|{sheet.title}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
