#!/usr/bin/env python3
"""Prints the rows Python's csv module reads from a file, one row per line as a JSON list."""
import csv
import json
import sys


def main(path):
    with open(path, newline="", encoding="latin-1") as f:
        for row in csv.reader(f):
            print(json.dumps(row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
