#!/usr/bin/env python3
"""Prints what openpyxl reads of the places that name sheets, one line per fact, for the tests to
compare: sheet|<name>, name|<defined name>|<formula>, series|<sheet>|<formula> for each chart
series' values, formula|<sheet>|<ref>|<formula> for each formula cell."""
import sys

import openpyxl


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print(f"sheet|{sheet.title}")
    for name in book.defined_names.definedName:
        print(f"name|{name.name}|{name.attr_text}")
    for sheet in book.worksheets:
        for chart in sheet._charts:
            for series in chart.series:
                print(f"series|{sheet.title}|{series.val.numRef.f}")
        for row in sheet.iter_rows():
            for cell in row:
                if isinstance(cell.value, str) and cell.value.startswith("="):
                    print(f"formula|{sheet.title}|{cell.coordinate}|{cell.value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
