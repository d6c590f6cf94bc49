#!/usr/bin/env python3
"""Runs the demo road with built programs: two simulated HMIs whose memory changes, a project with
database logging (SQLite over ODBC, or a throw-away PostgreSQL cluster) and a workbook, and
`telvium demo.tdx /Autorun` until SIGTERM; then tells what was written. With --check it also
compares the rows and the workbook with what the simulators held, and fails on a mismatch."""
import argparse
import fcntl
import glob
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import leak_report  # noqa: E402
# The autorun waits this long for the panels before it runs the project.
AUTORUN_DELAY = 10
PASSWORD = "demo"   # the panels' log-in password, also in the project
STEP = 1.0          # seconds between memory changes
EDGE_EVERY = 3      # the edge bit rises on every third step and falls on the next


def level(step):
    """The moving value of the Press at a step (signed); the Oven holds its negative."""
    return (step * 7) % 200 - 100


def level_fits(counter, value):
    """The counter and the level are separate words: the feeder writes them one after the other
    and the program reads them in separate requests, so a pair read while a step is being fed may
    straddle it: the level is then that of the step before or after the counter's, never older."""
    return any(value == level(counter + d) for d in (-1, 0, 1) if counter + d >= 0)


def word_hex(value):
    value &= 0xFFFF
    return "%02X %02X" % (value & 0xFF, value >> 8)


_port_claims = None  # the open record of handed-out ports; its locks last as long as this process
_claimed = set()


def _ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            first, last = (int(x) for x in f.read().split())
            return first, last
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A loopback port for the program's server: outside the kernel's ephemeral range, so no
    outgoing connection takes it before the server binds it, and locked for this process's life
    in the record the C++ tests' FreeTcpPort() keeps (byte N of one file per user stands for port
    N), so no test process running beside it is handed the same port."""
    global _port_claims
    if _port_claims is None:
        path = os.path.join(os.environ.get("TMPDIR") or "/tmp", "telvium-test-ports-%d.lock" % os.geteuid())
        _port_claims = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    first, last = _ephemeral_range()
    candidates = [p for p in range(20000, 65536) if (p < first or p > last) and p not in _claimed]
    random.shuffle(candidates)
    for port in candidates:
        try:
            fcntl.lockf(_port_claims, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, port)
        except OSError:
            continue  # another process's
        _claimed.add(port)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue  # bound by something else
        return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    """One hmisim on a free loopback port; its memory is changed through its standard input."""

    def __init__(self, binary, log_path, extra=()):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([binary, "--port", "0", "--address", "127.0.0.1", "--password", PASSWORD] + list(extra) + (["--verbose"] if os.environ.get("TELVIUM_DEMO_VERBOSE") else []), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True, bufsize=1)
        line = self.proc.stdout.readline()
        m = re.search(r"serving on 127\.0\.0\.1:(\d+)", line)
        if not m:
            raise SystemExit("hmisim did not start: " + line)
        self.port = int(m.group(1))
        # Its answers go to the log, read on a thread so that the pipe never fills.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.proc.stdout:
            self.log.write(line)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Feeder(threading.Thread):
    """Changes both HMIs' memory every STEP seconds and notes each step with its time."""

    def __init__(self, sims, records, feed_log):
        super().__init__(daemon=True)
        self.sims, self.rec, self.feed_log = sims, records, feed_log
        self.stop_event = threading.Event()

    def run(self):
        press, oven = self.sims
        with open(self.feed_log, "w") as log:
            step = 0
            while True:
                rise = step % EDGE_EVERY == 0 and step > 0
                # The words first and the edge right after them, as a PLC raises its bit once
                # the data is in place: a trigger row must hold this step's counter.
                for sim, counter, value in ((press, step, level(step)), (oven, 1000 + step, -level(step))):
                    sim.send("%s = %s" % (self.rec["counter"], word_hex(counter)))
                    sim.send("%s = %s" % (self.rec["level"], word_hex(value)))
                press.send("bit %s = %d" % (self.rec["edge"], 1 if rise else 0))
                log.write("%.3f %d %d\n" % (time.time(), step, 1 if rise else 0))
                log.flush()
                step += 1
                if self.stop_event.wait(STEP):
                    return


def odbc_setup(folder, postgres_state):
    """odbcinst.ini and odbc.ini of the demo; the data source "TelviumDemo"."""
    sqlite_driver = (glob.glob("/usr/lib/*/odbc/libsqlite3odbc.so") + glob.glob("/usr/lib/odbc/libsqlite3odbc.so"))
    pg_driver = glob.glob("/usr/lib/*/odbc/psqlodbcw.so") + glob.glob("/usr/lib/odbc/psqlodbcw.so")
    with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
        if sqlite_driver:
            f.write("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\n\n" % sqlite_driver[0])
        if pg_driver:
            f.write("[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver\nDriver=%s\n" % pg_driver[0])
    if postgres_state:
        def first(name):
            with open(os.path.join(postgres_state, name)) as f:
                return f.readline().strip()
        dsn = ("[TelviumDemo]\nDriver=PostgreSQL Unicode\nServername=%s\nPort=%s\nUsername=%s\nDatabase=telvium_demo\n"
               % (first("socket"), first("port"), first("user")))
    else:
        if not sqlite_driver:
            raise SystemExit("the SQLite ODBC driver (libsqliteodbc) is not installed")
        dsn = "[TelviumDemo]\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n" % os.path.join(folder, "demo.db")
    with open(os.path.join(folder, "odbc.ini"), "w") as f:
        f.write(dsn)
    os.environ["ODBCSYSINI"] = folder
    os.environ["ODBCINI"] = os.path.join(folder, "odbc.ini")


TABLES = [
    'CREATE TABLE "Periodic" ("Stamp" VARCHAR(40), "PressCounter" INTEGER, "PressLevel" INTEGER, '
    '"OvenCounter" INTEGER, "OvenLevel" INTEGER)',
    'CREATE TABLE "Events" ("Stamp" VARCHAR(40), "PressCounter" INTEGER, "OvenCounter" INTEGER)',
]


class Database:
    """The demo's tables, made before the run and read after it."""

    def __init__(self, folder, postgres_state):
        self.folder, self.pg = folder, postgres_state
        if self.pg:
            self.psql = [self._pg_bin("psql"), "-h", self._first("socket"), "-p", self._first("port"),
                         "-U", self._first("user"), "-X", "-q", "-A", "-t", "-F", "|"]
            self._run_psql("postgres", "CREATE DATABASE telvium_demo")
            for sql in TABLES:
                self._run_psql("telvium_demo", sql)
        else:
            import sqlite3
            self.path = os.path.join(folder, "demo.db")
            with sqlite3.connect(self.path) as db:
                for sql in TABLES:
                    db.execute(sql)

    def describe(self):
        if self.pg:
            return "PostgreSQL database \"telvium_demo\" (throw-away cluster, socket %s, port %s)" % (
                self._first("socket"), self._first("port"))
        return "SQLite database %s (ODBC data source \"TelviumDemo\")" % self.path

    def _first(self, name):
        with open(os.path.join(self.pg, name)) as f:
            return f.readline().strip()

    @staticmethod
    def _pg_bin(name):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
        return found[-1] if found else name

    def _run_psql(self, database, sql):
        out = subprocess.run(self.psql + ["-d", database, "-c", sql], capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("psql: " + out.stderr)
        return out.stdout

    def rows(self, table):
        sql = 'SELECT * FROM "%s" ORDER BY "Stamp"' % table
        if self.pg:
            return [tuple(line.split("|")) for line in self._run_psql("telvium_demo", sql).splitlines() if line]
        import sqlite3
        with sqlite3.connect(self.path) as db:
            return [tuple("" if v is None else str(v) for v in row) for row in db.execute(sql)]


def make_template(path):
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    sheet["A1"] = "Telvium demo: two HMIs"
    for column, title in zip("ABCDE", ["Time", "Press counter", "Press level", "Oven counter", "Oven level"]):
        sheet[column + "2"] = title
    book.save(path)


def workbook_rows(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    return [[c.value for c in row] for row in sheet.iter_rows(min_row=1, max_col=5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"))
    parser.add_argument("--tools", help="folder of hmisim and demoproject (default: --bin)")
    parser.add_argument("--folder", help="demo folder (default: a new temporary one)")
    parser.add_argument("--seconds", type=float, default=30, help="run time of the program")
    parser.add_argument("--keep", action="store_true", help="leave the demo folder and print its path")
    parser.add_argument("--postgres", action="store_true", help="log to a throw-away PostgreSQL cluster")
    parser.add_argument("--check", dest="check", action="store_true", default=True,
                        help="check rows, workbook and CSV against the memory fed and end with PASS or FAIL (the default)")
    parser.add_argument("--no-check", dest="check", action="store_false", help="only show what was written")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.tools = os.path.abspath(args.tools or args.bin)

    folder = args.folder or tempfile.mkdtemp(prefix="telvium-demo-")
    os.makedirs(folder, exist_ok=True)
    user = os.path.join(folder, "user")
    book_folder = os.path.join(folder, "workbooks")
    os.makedirs(book_folder, exist_ok=True)
    # The program's data, settings and one-copy lock all live in the demo folder: the demo
    # neither waits on other copies of the program (a plant's own, another tester's) nor leaves
    # its project among the user's recent files.
    os.environ["XDG_DATA_HOME"] = user
    os.environ["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        os.environ["QT_QPA_PLATFORM"] = "offscreen"

    pg_state = None
    sims = []
    failures = []
    try:
        if args.postgres:
            pg_state = os.path.join(folder, "postgres")
            subprocess.run(["bash", os.path.join(ROOT, "tests", "support", "postgres_fixture.sh"), "start", pg_state],
                           check=True)
            if os.path.exists(os.path.join(pg_state, "skip")):
                raise SystemExit("PostgreSQL: " + open(os.path.join(pg_state, "skip")).read())
        odbc_setup(folder, pg_state)
        db = Database(folder, pg_state)
        template = os.path.join(folder, "template.xlsx")
        make_template(template)

        sims = [Sim(os.path.join(args.tools, "hmisim"), os.path.join(folder, name + "_hmisim.log"))
                for name in ("press", "oven")]
        project = os.path.join(folder, "demo.tdx")
        out = subprocess.run([os.path.join(args.tools, "demoproject"), "--out", project, "--dsn", "TelviumDemo",
                              "--template", template, "--workbook-folder", book_folder,
                              "--hmi1-port", str(sims[0].port), "--hmi2-port", str(sims[1].port),
                              "--server-port", str(free_port()), "--password", PASSWORD] + (["--postgres"] if args.postgres else []),
                             capture_output=True, text=True, check=True)
        records = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        feeder = Feeder(sims, records, os.path.join(folder, "memory_fed.log"))
        feeder.start()

        print("Telvium demo in %s" % folder)
        print("  HMI \"Press\" on 127.0.0.1:%d, HMI \"Oven\" on 127.0.0.1:%d (simulated; memory changes every %g s)"
              % (sims[0].port, sims[1].port, STEP))
        print("  running telvium demo.tdx /Autorun for %g s (the autorun starts the project after %d s) ..."
              % (args.seconds, AUTORUN_DELAY))
        sys.stdout.flush()
        started = time.time()
        with open(os.path.join(folder, "telvium_output.log"), "w") as tlog:
            telvium = subprocess.Popen([os.path.join(args.bin, "telvium"), project, "/Autorun"], cwd=folder,
                                       stdout=tlog, stderr=subprocess.STDOUT)
            try:
                telvium.wait(args.seconds)
                failures.append("telvium ended by itself with code %d (see telvium_output.log)" % telvium.returncode)
            except subprocess.TimeoutExpired:
                telvium.send_signal(signal.SIGTERM)
                try:
                    code = telvium.wait(60)
                    print("  asked telvium to end (SIGTERM) after %.0f s; it ended with code %d"
                          % (time.time() - started, code))
                    if code != 0:
                        reason = exit_faults(os.path.join(folder, "telvium_output.log"), args.tools)
                        if reason:
                            failures.append("telvium ended with code %d: %s" % (code, reason))
                except subprocess.TimeoutExpired:
                    telvium.kill()
                    telvium.wait()
                    failures.append("telvium did not end within 60 s of SIGTERM")
        feeder.stop_event.set()
        feeder.join()

        report(folder, db, book_folder, user, failures if args.check else None)
        if args.check:
            check(folder, db, book_folder, failures)
    finally:
        for sim in sims:
            sim.stop()
        if pg_state:
            subprocess.run(["bash", os.path.join(ROOT, "tests", "support", "postgres_fixture.sh"), "stop", pg_state])
        if args.keep:
            print("\nThe demo folder stays: %s" % folder)
        elif not args.folder:
            shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("\nFAILED:")
        for f in failures:
            print("  " + f)
        print("\nFAIL: " + failures[0])
        return 1
    print("\nPASS: the rows, the workbook and the CSV file hold what the panels held"
          if args.check else "\nDone (not checked: --no-check)")
    return 0


def exit_faults(output_path, bin_dir):
    """Why a non-zero exit code is a failure, or "" when it came only from leaks that are not
    ours (the sanitizer runtimes' and outside libraries' own blocks); the sanitizers' report is
    printed when it is a failure."""
    with open(output_path, errors="replace") as f:
        text = f.read()
    if "ERROR: LeakSanitizer" not in text and "ERROR: AddressSanitizer" not in text and "runtime error:" not in text:
        return "no sanitizer report explains it (see telvium_output.log)"
    found = leak_report.faults(text, [ROOT, os.path.dirname(os.path.abspath(bin_dir))], os.path.dirname(os.path.abspath(bin_dir)))
    if not found:
        return ""
    print("\nThe sanitizers' report of telvium:\n" + leak_report.report_text(text))
    return "; ".join(found)


def show_rows(title, header, rows):
    print("\n%s: %d rows" % (title, len(rows)))
    if not rows:
        return
    print("  columns: " + ", ".join(header))
    shown = rows if len(rows) <= 4 else rows[:2] + [None] + rows[-2:]
    for row in shown:
        print("  ..." if row is None else "  " + " | ".join(str(v) for v in row))


def report(folder, db, book_folder, user, _):
    print("\nThe rows below were read back from the %s." % db.describe())
    show_rows("Database table \"Periodic\" (a row every 2 s)",
              ["Stamp", "PressCounter", "PressLevel", "OvenCounter", "OvenLevel"], db.rows("Periodic"))
    show_rows("Database table \"Events\" (a row per rising edge of the Press's $M10.0)",
              ["Stamp", "PressCounter", "OvenCounter"], db.rows("Events"))
    books = sorted(glob.glob(os.path.join(book_folder, "*.xlsx")))
    for book in books:
        rows = [r for r in workbook_rows(book) if any(v is not None for v in r)]
        print("\nWorkbook %s: %d filled rows; the first:" % (book, len(rows)))
        for row in rows[:6]:
            print("  " + " | ".join("" if v is None else str(v) for v in row))
    if not books:
        print("\nNo workbook was written in %s" % book_folder)
    csvs = sorted(glob.glob(os.path.join(book_folder, "*.csv")))
    if not csvs:
        print("\nNo CSV files were written in %s" % book_folder)
    for csv in csvs:
        with open(csv, errors="replace") as f:
            filled = [l for l in f.read().splitlines() if l.strip(", \t")]
        print("\nCSV file %s: %d filled lines; the first:" % (csv, len(filled)))
        for line in filled[:4]:
            print("  " + line)
    logs = sorted(glob.glob(os.path.join(user, "**", "*.log"), recursive=True))
    print("\nLog files of the program:" if logs else "\nThe program wrote no log files.")
    for log in logs:
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
        print("  %s (%d lines)" % (log, len(lines)))
        for line in [l for l in lines if l.strip()][:3]:
            print("    " + line)


def check(folder, db, book_folder, failures):
    """Rows and workbook against the memory the feeder wrote."""
    steps = []
    with open(os.path.join(folder, "memory_fed.log")) as f:
        for line in f:
            t, step, rise = line.split()
            steps.append((float(t), int(step), int(rise)))
    rises = [s for _, s, r in steps if r]
    fed_at = {s: t for t, s, _ in steps}

    def fresh(counter, stamp, text):
        """The counter was in the memory by the row's time (a stamp has whole seconds) and was
        still there when the row's read began: a periodic row takes the read started when its
        period's last second began, so no more than a second (and a margin) before its stamp. On
        a starved machine that read may end a second after the stamp's own second, and take
        what was fed meanwhile: a value read for the row, later, never one older than its period."""
        t = fed_at.get(counter)
        expect(t is not None and t <= stamp + 2 and stamp - t <= 5,
               "%s: counter %d was fed at %s, the row is from %s" % (text, counter, t and time.ctime(t), time.ctime(stamp)))
        replaced = fed_at.get(counter + 1)
        expect(replaced is None or replaced > stamp - 1.5,
               "%s: counter %d was replaced at %.3f, over 1.5 s before the row's time %s"
               % (text, counter, replaced or 0, time.ctime(stamp)))

    def expect(condition, text):
        if not condition:
            failures.append(text)
        return condition

    periodic = db.rows("Periodic")
    expect(len(periodic) >= 2, "fewer than 2 periodic rows: %d" % len(periodic))
    last = None
    for row in periodic:
        stamp, pc, pl, oc, ol = row[0], int(row[1]), int(row[2]), int(row[3]), int(row[4])
        expect(level_fits(pc, pl), "Periodic row %s: Press level %d is not the level of counter %d" % (row, pl, pc))
        expect(oc >= 1000 and level_fits(oc - 1000, -ol), "Periodic row %s: Oven values do not belong together" % (row,))
        expect(abs((oc - 1000) - pc) <= 1, "Periodic row %s: the HMIs' counters are more than a step apart" % (row,))
        fresh(pc, time.mktime(time.strptime(stamp, "%Y-%m-%d %H:%M:%S")), "Periodic row %s" % (row,))
        if last:
            expect(stamp > last[0] and pc >= last[1], "Periodic rows out of time order: %s after %s" % (row, last))
        last = (stamp, pc)

    events = db.rows("Events")
    expect(len(events) >= 1, "no trigger row")
    counters = [int(r[1]) for r in events]
    expect(len(set(counters)) == len(counters), "more than one trigger row for an edge: %s" % counters)
    # Each row holds the Press's counter of its rise and is written within a second of the edge (stamps have whole seconds); between the first and the last row no rise
    # is missing.
    matched = []
    for row, c in zip(events, counters):
        if not expect(c in rises, "trigger row %s holds counter %d, which is no rising edge's %s" % (row, c, rises)):
            continue
        matched.append(c)
        # The Oven is another process fed just before: at most a step behind.
        expect(0 <= c - (int(row[2]) - 1000) <= 1, "trigger row %s: the Oven's counter is not of the step" % (row,))
        stamp = time.mktime(time.strptime(row[0], "%Y-%m-%d %H:%M:%S"))
        expect(int(fed_at[c]) <= stamp <= fed_at[c] + 2,
               "trigger row %s written at %s, the edge rose at %s" % (row, row[0], time.ctime(fed_at[c])))
    if matched:
        between = [r for r in rises if matched[0] <= r <= matched[-1]]
        expect(sorted(matched) == between, "trigger rows %s against the rises %s" % (matched, between))
        expect(matched == sorted(matched), "trigger rows out of time order: %s" % matched)

    books = sorted(glob.glob(os.path.join(book_folder, "*.xlsx")))
    expect(len(books) == 1, "expected one workbook, found %s" % books)
    if books:
        rows = workbook_rows(books[0])
        expect(rows[0][0] == "Telvium demo: two HMIs", "the template's title is gone: %s" % rows[0])
        data = [r for r in rows[2:] if r[1] is not None]
        expect(len(data) >= 2, "fewer than 2 workbook rows: %d" % len(data))
        previous = -1
        for r in data:
            pc, pl, oc, ol = (int(v) for v in r[1:5])
            expect(level_fits(pc, pl) and level_fits(oc - 1000, -ol) and abs(oc - 1000 - pc) <= 1,
                   "workbook row %s does not hold the simulated memory" % r)
            expect(pc >= previous, "workbook rows out of order at %s" % r)
            if expect(re.fullmatch(r"\d\d:\d\d:\d\d", str(r[0])) is not None, "workbook time %r" % r[0]):
                day = time.strftime("%Y-%m-%d ", time.localtime(os.path.getmtime(books[0])))
                fresh(pc, time.mktime(time.strptime(day + r[0], "%Y-%m-%d %H:%M:%S")), "workbook row %s" % r)
            previous = pc
        # The CSV file of the sheet is written with the workbook and holds the same rows.
        csvs = sorted(glob.glob(os.path.join(book_folder, "*.csv")))
        expect(len(csvs) == 1, "expected one CSV file, found %s" % csvs)
        if csvs:
            import csv
            with open(csvs[0], newline="", encoding="latin-1") as f:
                lines = list(csv.reader(f))
            expect(lines[0] == ["Telvium demo: two HMIs", "", "", "", ""], "CSV title line %r" % lines[0])
            book_rows = [[str(v) for v in r] for r in data]
            csv_rows = [line for line in lines[2:] if any(line)]
            expect(csv_rows == book_rows, "CSV rows %s are not the workbook's %s" % (csv_rows[:3], book_rows[:3]))
    print("\nCheck: %s" % ("passed" if not failures else "%d failures" % len(failures)))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit as stop:
        # A set-up step that could not go on still ends with the one verdict line.
        if isinstance(stop.code, str):
            print(stop.code, file=sys.stderr)
            print("\nFAIL: " + stop.code.strip().splitlines()[0])
            sys.exit(1)
        raise
