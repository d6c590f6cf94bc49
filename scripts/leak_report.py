"""Reads what the sanitizers printed when a program ended, and tells whether it shows a fault of
ours: any AddressSanitizer or UndefinedBehaviorSanitizer error, or a leak with at least one frame
in our own code. Leaks allocated wholly inside the sanitizer runtimes or outside libraries (the X
library's tables, a runtime's own bookkeeping) are not ours and pass."""
import os
import re

FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+\s*(?:in (?P<rest>.*))?(?P<tail>\(.*\))?\s*$")
MODULE = re.compile(r"\((?P<module>[^()]*?)\+0x[0-9a-f]+\)\s*$")
BLOCK = re.compile(r"(?:Direct|Indirect) leak of \d+ byte\(s\) in \d+ object\(s\) allocated from:\n((?:[ \t]+#\d+ .*\n?)+)")


def frame_location(line):
    """The module or source path a frame names ("" when the frame names neither)."""
    line = line.rstrip()
    if "(<unknown module>)" in line:
        return ""
    found = MODULE.search(line)
    if found:
        return found.group("module")
    last = line.split()[-1] if line.split() else ""
    return re.sub(r"(:\d+)+$", "", last)


def is_ours(location, roots, build_dir):
    """A frame is ours when its file lies in one of our folders: the source tree or the folder of
    the programs. A relative source path (compilers record them when paths are rewritten) is taken
    from the build folder and counts only when that file exists in our tree."""
    if not location or "libsanitizer" in location or "compiler-rt" in location:
        return False
    if not os.path.isabs(location):
        if not build_dir:
            return False
        location = os.path.normpath(os.path.join(build_dir, location))
        if not os.path.exists(location):
            return False
    location = os.path.realpath(location)
    return any(location == root or location.startswith(root + os.sep) for root in roots)


def faults(text, roots, build_dir=None):
    """The list of reasons the output shows a fault of ours; empty when it shows none."""
    roots = [os.path.realpath(r) for r in roots]
    found = []
    if "ERROR: AddressSanitizer" in text:
        found.append("AddressSanitizer reported an error")
    if "runtime error:" in text:
        found.append("UndefinedBehaviorSanitizer reported a runtime error")
    for block in BLOCK.findall(text):
        frames = [line for line in block.splitlines() if line.strip()]
        ours = [f.strip() for f in frames if is_ours(frame_location(f), roots, build_dir)]
        if ours:
            found.append("leak allocated from our code: " + ours[0])
    if "ERROR: LeakSanitizer" in text and not BLOCK.search(text):
        found.append("LeakSanitizer reported leaks this check cannot read")
    return found


def report_text(text):
    """The sanitizers' part of a program's output, to show when the check fails."""
    start = text.find("=================================================================")
    if start < 0:
        start = max(text.find("ERROR: "), 0)
    return text[start:]
