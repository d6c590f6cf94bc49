#!/usr/bin/env python3
"""Rows around a panel's hang and outage, measured on the real program.

Each scenario is a fresh run of `telvium project.tdx /Autorun` (offscreen) against two simulated
panels ("Press" and "Oven", tools/hmisim on loopback), with the demo's project: a database linkage
(SQLite over ODBC) with the table "Periodic" (both panels' counters and levels every period) and
the table "Events" (both panels' counters on each rising edge of the Press's bit), and a workbook
linkage writing both panels' values every second (with its CSV file). A feeder changes both
panels' memory at the half of every wall-clock second and logs each step; the Press's bit rises
every third step. During the run the Oven is held (SIGSTOP: its connection stays open and nothing
is answered; SIGCONT lets it go on) or killed, then the program is ended by SIGTERM.

After each run the rows on disk and the run log are checked against the feeder's log. A value's
time is when it was its panel's value: from the step that fed it to the next step (a held Oven
answers as it goes on, with what it held or with a value fed meanwhile: those last until then).
  stale     a periodic row stamped s (its due time) holds values whose time meets
            [s - older, s + newer) (--older, --newer: one period each unless given); a trigger
            row, values whose time meets [its edge, the next edge). The edge of a trigger row is
            found from its stamp (the second it was taken in) and its values.
  shared    no two rows of one table or sheet share a stamp (two edge rows: a stamp and values)
  account   per table and sheet: the periods are due at start + k * period (k = 0, 1, ...; the
            first row is taken at the start, the whole second the linkage started in); the
            edges are the rises of the Press's bit after the run began. Those due by the
            SIGTERM less END_GRACE must each have a row or be counted by the run log ("... N
            periods skipped while ...", "... N triggers skipped ...", "table [T]: N rows not
            written ..."); none due after "Logging Stop" may be counted; a period or edge gets
            at most one row.

Scenarios: control (no fault), hang3, hang4.5 (the Oven held 3 or 4.5 s, three times), hang40
(held 40 s once), kill (killed and not back by the stop); slow300, slow600, slow1200 (the Oven
answers every request that many ms late, the whole run: its simulator's --reply-delay), and
pgslow600 (the database is PostgreSQL behind a loopback proxy that hands on each of its replies
600 ms late; the rows are copied into the SQLite file for the check once the program ended). The
summary tells per job the reasons the run log gave for what it counted, and the rows given up at
the stop. The exit code is 1 when a check fails.
With --press-only-period N the project also has the table "PressOnly": the Press's counter
alone every N s, a job of the healthy panel beside the two it shares with the held Oven; it is
checked as the periodic table is, for the Press's values.
Usage: hang_rows.py [--bin DIR] [--only control,hang3,...] [--seconds N] [--press-only-period N] [--keep]
                    [--again DIR]
"""
import argparse
import collections
import csv
import glob
import json
import math
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import demo  # noqa: E402  simulators, ODBC set-up, tables, template, free ports

EDGE_EVERY = demo.EDGE_EVERY
OVEN_BASE = 1000          # the Oven's counter is the step plus this
SLACK = 0.05              # a change fed reaches the simulator's memory within this
SHEET_PERIOD = 1.0        # the workbook writes every second
SIGTERM_PHASE = 0.7       # the stop comes this far into a second: the period due at its start
                          # has had the time to be written
TICK = 0.3                # the linkage's timer ticks every 100 ms near a due time; a row is
                          # taken within this of its reads
END_GRACE = 0.5           # a period or edge this close to the stop may be neither written nor
                          # counted: the stop may come before the tick that would take it up

# (what, seconds after the run's start, how long); the start is the whole second the program's
# periods count from. The fractions put the faults at different places of the period and the
# feeder's step (which comes at the half second).
SCENARIOS = collections.OrderedDict([
    ("control", []),
    ("hang3", [("hold", 15.3, 3.0), ("hold", 27.8, 3.0), ("hold", 40.1, 3.0)]),
    ("hang4.5", [("hold", 15.3, 4.5), ("hold", 27.8, 4.5), ("hold", 40.1, 4.5)]),
    ("hang40", [("hold", 12.3, 40.0)]),
    ("kill", [("kill", 20.3, None)]),
    ("slow300", []),
    ("slow600", []),
    ("slow1200", []),
    ("pgslow600", []),
])
# Scenarios of a slow peer: the Oven's replies (ms late), or the database's replies.
SLOW_PANEL = {"slow300": 300, "slow600": 600, "slow1200": 1200}
SLOW_DATABASE = {"pgslow600": 600}
# The time a scenario runs on after its last fault ends, so that what follows a return is seen. A
# panel held past its time-out counts as away and is tried again every 15 s with a log-in of its
# own time-out: back some 10 to 25 s after it goes on.
AFTER_SHORT_FAULT = 8.0
AFTER_OUTAGE = 28.0
READ_TIMEOUT = 5.0


# ---- Log lines -------------------------------------------------------------------------------

LOG_LINE = re.compile(r"^\s*\d+, (\w{3} (\w{3}) +(\d+) (\d\d):(\d\d):(\d\d))\.(\d+), (.*)$")
MONTHS = {m: i + 1 for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}


def read_run_log(user_folder):
    """The lines of the program's daily "Rpc" logs as (wall time, message), in order. A line
    says "%5d, Www Mmm dd hh:mm:ss.<ms>, message" with the milliseconds not padded; the year
    comes from the file's name (Telvium_MM_DD_YYYY_Rpc.log)."""
    lines = []
    for path in sorted(glob.glob(os.path.join(user_folder, "**", "*_Rpc.log"), recursive=True)):
        m = re.search(r"_(\d\d)_(\d\d)_(\d{4})_Rpc\.log$", path)
        year = int(m.group(3)) if m else time.localtime().tm_year
        with open(path, errors="replace") as f:
            for raw in f:
                p = LOG_LINE.match(raw.rstrip("\r\n"))
                if not p:
                    continue
                stamp = time.mktime((year, MONTHS.get(p.group(2), 1), int(p.group(3)), int(p.group(4)),
                                     int(p.group(5)), int(p.group(6)), 0, 0, -1))
                lines.append((stamp + int(p.group(7)) / 1000.0, p.group(8).strip()))
    lines.sort(key=lambda x: x[0])
    return lines


def first_line(lines, text):
    return next((t for t, msg in lines if msg.startswith(text)), None)


COUNT_LINES = [
    # "Table [Periodic]: 3 periods skipped while HMI[Oven][127.0.0.1:p] was away", or
    # "...: 3 periods skipped: HMI[Oven][...] answers too slowly for the 2 s period: ..."
    (re.compile(r"^Table \[(.+?)\]: (\d+) (period|trigger)s? skipped(.*)$"), "table"),
    # "Sheet [Data]: 3 periods skipped while ..."; the workbook has one sheet
    (re.compile(r"^Sheet \[(.*?)\]: (\d+) (period|trigger)s? skipped(.*)$"), "sheet"),
]
# "Database [DSN]: table [Periodic]: 3 rows not written (why), first ..., last ..."
UNWRITTEN = re.compile(r"^Database \[.*?\]: table \[(.+?)\]: (\d+) rows? not written \((.*?)\)")


def reason_of(text):
    """The short reason of a count line's tail."""
    text = text.strip()
    if "answers too slowly" in text:
        return "too slow"
    if "away" in text:
        return "away"
    if "in time" in text:
        return "not read in time"
    return text[:40] or "-"


def counted(lines, reasons=None):
    """{("table", name, "period"|"trigger") or ("sheet", "", "period"|"trigger"): n} told by the log;
    `reasons` gets the same keys with a Counter of the reasons told."""
    counts = collections.Counter()
    for _, msg in lines:
        for pattern, kind in COUNT_LINES:
            m = pattern.match(msg)
            if m:
                key = (kind, m.group(1) if kind == "table" else "", m.group(3))
                counts[key] += int(m.group(2))
                if reasons is not None:
                    reasons.setdefault(key, collections.Counter())[reason_of(m.group(4))] += int(m.group(2))
        m = UNWRITTEN.match(msg)
        if m:
            counts[("unwritten", m.group(1), "")] += int(m.group(2))
            if reasons is not None:
                reasons.setdefault(("unwritten", m.group(1), ""), collections.Counter())[
                    "not written: " + m.group(3)] += int(m.group(2))
    return counts


def telling_lines(lines):
    """The log lines that count rows or tell of a fault, for the report."""
    keys = ("skipped", "not written", "did not answer", "stopped:", "Failure", "failure", "Fail!", "timout",
            "HMI [", "HMI[", "Logging Stop", "OnQueryEndSession")
    return [(t, msg) for t, msg in lines if any(k in msg for k in keys)]


# ---- The feeder and the panels' memory over time -----------------------------------------------

class Feeder(threading.Thread):
    """Feeds both panels at the half of every wall-clock second: the Press's counter is the step,
    the Oven's 1000 + step, each with its level; then the Press's bit, which rises on every
    EDGE_EVERY-th step and falls on the next. Each step is logged with its wall-clock and
    monotonic times and whether the Oven was held or gone when it was fed."""

    def __init__(self, sims, records, log_path, oven_state):
        super().__init__(daemon=True)
        self.sims, self.rec, self.log_path, self.oven = sims, records, log_path, oven_state
        self.stop_event = threading.Event()
        self.steps = []   # (step, wall before, wall after, monotonic, rise, oven state)
        self.error = None

    def run(self):
        try:
            self._feed()
        except Exception as e:  # noqa: BLE001  told in the report, the run goes on to its end
            self.error = repr(e)

    def _feed(self):
        press, oven = self.sims
        with open(self.log_path, "w") as log:
            log.write("# step wall_before wall_after monotonic rise oven\n")
            step = 0
            while True:
                rise = 1 if step % EDGE_EVERY == 0 and step > 0 else 0
                with self.oven.lock:
                    before = time.time()
                    press.send("%s = %s" % (self.rec["counter"], demo.word_hex(step)))
                    press.send("%s = %s" % (self.rec["level"], demo.word_hex(demo.level(step))))
                    state = self.oven.state
                    if state != "gone":
                        # A held simulator takes these up when it goes on (its pipe keeps them).
                        oven.send("%s = %s" % (self.rec["counter"], demo.word_hex(OVEN_BASE + step)))
                        oven.send("%s = %s" % (self.rec["level"], demo.word_hex(-demo.level(step))))
                    # The words first and the edge after them, as a PLC raises its bit once the
                    # data is in place.
                    press.send("bit %s = %d" % (self.rec["edge"], rise))
                    after = time.time()
                    mono = time.monotonic()
                self.steps.append((step, before, after, mono, rise, state))
                log.write("%d %.3f %.3f %.3f %d %s\n" % (step, before, after, mono, rise, state))
                log.flush()
                step += 1
                now = time.time()
                nxt = math.floor(now) + 0.5
                if nxt <= now + 0.05:
                    nxt += 1
                if self.stop_event.wait(nxt - now):
                    return


class OvenState:
    """What the fault driver did to the Oven's simulator, under the lock the feeder takes for a
    step, so that each step knows whether the Oven was held or gone when it was fed."""

    def __init__(self):
        self.lock = threading.Lock()
        self.state = "up"
        self.events = []  # (wall time, "hold" | "go on" | "kill")


def presence(feeder_steps, oven_events, end):
    """For each panel, {counter: (first, last)}: the wall times between which the feeder log says
    the counter was the panel's value, from the step that wrote it to the next. A held simulator
    answers its pending requests as it goes on, with what it held when it was stopped or any
    value fed meanwhile, so those values last until then; a killed one holds nothing from then
    on."""
    press, oven = {}, {}
    steps = feeder_steps
    for i, (step, before, _, _, _, _) in enumerate(steps):
        press[step] = (before, steps[i + 1][1] if i + 1 < len(steps) else end)
    fed = [(before, state, OVEN_BASE + step) for step, before, _, _, _, state in steps if state != "gone"]
    for i, (before, _, counter) in enumerate(fed):
        oven[counter] = [before, fed[i + 1][0] if i + 1 < len(fed) else end]
    holds = [t for t, what in oven_events if what == "hold"]
    resumes = [t for t, what in oven_events if what == "go on"]
    for held in holds:
        back = next((t for t in resumes if t >= held), end)
        # The value it held, and each one fed while it was held: it takes up the lines fed
        # meanwhile one by one as it goes on, and may answer between two of them.
        frozen = [c for before, state, c in fed if before < held][-1:]
        frozen += [c for before, state, c in fed if held <= before < back]
        for c in frozen:
            oven[c][1] = max(oven[c][1], back)
    kill_at = next((t for t, what in oven_events if what == "kill"), None)
    if kill_at is not None:
        for c in oven:
            oven[c][1] = min(oven[c][1], kill_at)
    return {"Press": press, "Oven": {c: tuple(v) for c, v in oven.items()}}


# ---- A slow database -------------------------------------------------------------------------

class DelayingProxy:
    """A TCP port on loopback that passes each connection on to a Unix socket: what the client
    sends goes on at once, each reply of the server `delay` s after it came, in order."""

    def __init__(self, target, delay):
        import socket
        self.target, self.delay = target, delay
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.closed = threading.Event()
        self.links = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        import socket
        while not self.closed.is_set():
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.socket(socket.AF_UNIX)
            try:
                upstream.connect(self.target)
            except OSError:
                client.close()
                continue
            self.links += [client, upstream]
            threading.Thread(target=self._pump, args=(client, upstream, 0.0), daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, self.delay), daemon=True).start()

    def _pump(self, source, sink, delay):
        import queue
        late = queue.Queue()

        def send_late():
            while True:
                due, data = late.get()
                if data is None:
                    break
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    sink.sendall(data)
                except OSError:
                    break
            try:
                sink.shutdown(2)
            except OSError:
                pass

        sender = threading.Thread(target=send_late, daemon=True)
        sender.start()
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            late.put((time.monotonic() + delay, data or None))
            if not data:
                return

    def close(self):
        self.closed.set()
        self.server.close()
        for link in self.links:
            try:
                link.close()
            except OSError:
                pass


# ---- One run ---------------------------------------------------------------------------------

class Run:
    def __init__(self, args, base, name, faults):
        self.args, self.name, self.faults = args, name, faults
        self.folder = os.path.join(base, name)
        os.makedirs(self.folder)
        self.problems = []
        self.sims, self.proc, self.feeder = [], None, None
        self.oven = OvenState()
        self.start = None        # the whole second the periods count from
        self.sigterm_at = None
        self.pg_state = self.proxy = None

    def env(self):
        user = os.path.join(self.folder, "user")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        env = dict(os.environ)
        # Data, settings and the one-copy lock in the run's folder: no other copy of the program
        # on this machine (a test's, the demo's) is met.
        env.update(XDG_DATA_HOME=user, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        return env

    def run(self):
        args, folder = self.args, self.folder
        if self.name in SLOW_DATABASE:
            # PostgreSQL on its socket, reached by the program through a proxy on loopback that
            # hands on each reply late; the data source names the proxy.
            self.pg_state = os.path.join(folder, "postgres")
            subprocess.run(["bash", os.path.join(ROOT, "tests", "support", "postgres_fixture.sh"), "start",
                            self.pg_state], check=True, capture_output=True, timeout=120)
            with open(os.path.join(self.pg_state, "socket")) as f:
                socket_dir = f.readline().strip()
            with open(os.path.join(self.pg_state, "port")) as f:
                pg_port = f.readline().strip()
            self.proxy = DelayingProxy(os.path.join(socket_dir, ".s.PGSQL." + pg_port),
                                       SLOW_DATABASE[self.name] / 1000.0)
            dsn_state = os.path.join(folder, "dsn")
            os.makedirs(dsn_state)
            for name, value in (("socket", "127.0.0.1"), ("port", str(self.proxy.port))):
                with open(os.path.join(dsn_state, name), "w") as f:
                    f.write(value + "\n")
            shutil.copy(os.path.join(self.pg_state, "user"), os.path.join(dsn_state, "user"))
            demo.odbc_setup(folder, dsn_state)
            self.db = demo.Database(folder, self.pg_state)
        else:
            demo.odbc_setup(folder, None)   # the data source "TelviumDemo": folder/demo.db
            self.db = demo.Database(folder, None)
        template = os.path.join(folder, "template.xlsx")
        demo.make_template(template)
        self.book_folder = os.path.join(folder, "workbooks")
        os.makedirs(self.book_folder)
        delay = SLOW_PANEL.get(self.name)
        self.sims = [demo.Sim(os.path.join(args.tools, "hmisim"), os.path.join(folder, n + "_hmisim.log"),
                              ["--reply-delay", str(delay)] if delay and n == "oven" else [])
                     for n in ("press", "oven")]
        project = os.path.join(folder, "project.tdx")
        out = subprocess.run([os.path.join(args.tools, "demoproject"), "--out", project, "--dsn", "TelviumDemo",
                              "--template", template, "--workbook-folder", self.book_folder,
                              "--hmi1-port", str(self.sims[0].port), "--hmi2-port", str(self.sims[1].port),
                              "--server-port", str(demo.free_port()), "--password", demo.PASSWORD,
                              "--table-period", str(int(args.table_period * 1000)),
                              "--sheet-period", str(int(SHEET_PERIOD * 1000))]
                             + (["--postgres"] if self.pg_state else [])
                             + (["--press-only-period", str(int(args.press_only_period * 1000))]
                                if args.press_only_period else []),
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("demoproject: " + out.stderr.strip())
        records = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        if args.press_only_period:
            with sqlite3.connect(self.db.path) as db:
                db.execute('CREATE TABLE "PressOnly" ("Stamp" VARCHAR(40), "PressCounter" INTEGER)')
        self.feeder = Feeder(self.sims, records, os.path.join(folder, "memory_fed.log"), self.oven)
        self.feeder.start()
        self.output = open(os.path.join(folder, "telvium_output.log"), "w")
        self.proc = subprocess.Popen([os.path.join(args.bin, "telvium"), project, "/Autorun"], cwd=folder,
                                     stdout=self.output, stderr=subprocess.STDOUT, env=self.env())
        self.wait_for_start()
        for what, at, hold in self.faults:
            self.sleep_until(self.start + at)
            if what == "kill":
                with self.oven.lock:
                    self.sims[1].proc.send_signal(signal.SIGKILL)
                    self.oven.state = "gone"
                    self.oven.events.append((time.time(), "kill"))
            else:
                with self.oven.lock:
                    self.sims[1].proc.send_signal(signal.SIGSTOP)
                    self.oven.state = "held"
                    self.oven.events.append((time.time(), "hold"))
                self.sleep_until(self.start + at + hold)
                with self.oven.lock:
                    self.sims[1].proc.send_signal(signal.SIGCONT)
                    self.oven.state = "up"
                    self.oven.events.append((time.time(), "go on"))
        self.sleep_until(self.start + self.seconds() + SIGTERM_PHASE)
        self.stop_program()

    def seconds(self):
        need = [at + hold + (AFTER_OUTAGE if hold > READ_TIMEOUT else AFTER_SHORT_FAULT)
                for _, at, hold in self.faults if hold]
        return max([self.args.seconds] + [math.ceil(n) for n in need])

    def sleep_until(self, wall):
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("telvium ended by itself with code %d" % self.proc.returncode)
            left = wall - time.time()
            if left <= 0:
                return
            time.sleep(min(left, 0.2))

    def wait_for_start(self):
        """The run's start, from the run log: the periods count from the whole second the
        database linkage started in."""
        bound = time.time() + demo.AUTORUN_DELAY + 60
        while time.time() < bound:
            if self.proc.poll() is not None:
                raise RuntimeError("telvium ended by itself with code %d before the run" % self.proc.returncode)
            lines = read_run_log(os.path.join(self.folder, "user"))
            if first_line(lines, "Run Excel logging") is not None:
                self.start = math.floor(first_line(lines, "Run Database logging"))
                return
            time.sleep(0.2)
        raise RuntimeError("the run did not start within %d s" % (demo.AUTORUN_DELAY + 60))

    def stop_program(self):
        self.sigterm_at = time.time()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(60)
            if code != 0:
                self.problems.append("telvium ended with code %d after SIGTERM" % code)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.problems.append("telvium did not end within 60 s of SIGTERM")

    def cleanup(self):
        """Every process of the run ends here, whatever happened."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.feeder:
            self.feeder.stop_event.set()
            self.feeder.join(10)
        for sim in self.sims:
            if sim.proc.poll() is None:
                try:
                    sim.proc.send_signal(signal.SIGCONT)  # a held one takes its SIGTERM
                except OSError:
                    pass
            sim.stop()
        if getattr(self, "output", None):
            self.output.close()
        if self.pg_state:
            # The rows into the SQLite file the check reads, then the cluster goes.
            try:
                import sqlite3
                with sqlite3.connect(os.path.join(self.folder, "demo.db")) as lite:
                    for sql in demo.TABLES:
                        lite.execute(sql)
                    for table, marks in (("Periodic", 5), ("Events", 3)):
                        rows = [tuple(None if v == "" else v for v in r) for r in self.db.rows(table)]
                        lite.executemany('INSERT INTO "%s" VALUES (%s)' % (table, ",".join("?" * marks)), rows)
            finally:
                if self.proxy:
                    self.proxy.close()
                subprocess.run(["bash", os.path.join(ROOT, "tests", "support", "postgres_fixture.sh"), "stop",
                                self.pg_state], capture_output=True, timeout=120)


# ---- Checks ----------------------------------------------------------------------------------

def stamp_time(text, formats=("%Y-%m-%d %H:%M:%S",)):
    for f in formats:
        try:
            return time.mktime(time.strptime(text, f))
        except ValueError:
            pass
    return None


def workbook_rows(book_folder, near):
    """The workbook's data rows as (stamp, press counter, press level, oven counter, oven level),
    the stamps ("%H:%M:%S") put on the day that brings them nearest to `near`; and whether the
    CSV file holds the same rows."""
    books = sorted(glob.glob(os.path.join(book_folder, "*.xlsx")))
    if not books:
        return None, "no workbook was written"
    rows = []
    for book in books:
        for r in demo.workbook_rows(book)[2:]:
            if r[1] is None:
                continue
            rows.append([str(v) if v is not None else "" for v in r])
    out = []
    day = time.localtime(near)
    for r in rows:
        h, m, s = (int(x) for x in r[0].split(":"))
        best = None
        for shift in (-1, 0, 1):
            t = time.mktime((day.tm_year, day.tm_mon, day.tm_mday + shift, h, m, s, 0, 0, -1))
            if best is None or abs(t - near) < abs(best - near):
                best = t
        out.append((best, int(r[1]), int(r[2]), int(r[3]), int(r[4])))
    problem = None
    csvs = sorted(glob.glob(os.path.join(book_folder, "*.csv")))
    if not csvs:
        problem = "no CSV file was written"
    else:
        lines = []
        for path in csvs:
            with open(path, newline="", encoding="latin-1") as f:
                lines += [line[:5] for line in list(csv.reader(f))[2:] if any(line)]
        if lines != [r[:5] for r in rows]:
            problem = "the CSV files hold %d rows, not the workbook's %d" % (len(lines), len(rows))
    return out, problem


class Job:
    """One table or sheet: its rows, what is wrong with them, and the account."""

    def __init__(self, title, period):
        self.title, self.period = title, period
        self.rows = 0
        self.stale = []     # texts
        self.newer = []
        self.shared = 0
        self.extra = 0
        self.due = self.required = self.written = self.counted = 0
        self.missing = self.over = 0
        self.holes = []
        self.max_age = self.max_newer = None
        self.reasons = collections.Counter()  # what the run log gave for the rows it counted


def check_values(job, panel_values, stamp, window_low, window_high, where, refs):
    """Each panel's counter in the row was its value at some time in [low, high); otherwise the row
    is stale (older) or too new. A value is logged before it is sent, so it cannot have come
    earlier than logged, but the one it replaced may have lasted up to SLACK longer. The largest
    age (`refs[0]` less the time the value was replaced) and newness (the time it came less
    `refs[1]`) are kept for the summary."""
    for panel, counter, memory in panel_values:
        seen = memory.get(counter)
        label = time.strftime("%H:%M:%S", time.localtime(stamp))
        if seen is None:
            job.stale.append("%s %s: %s counter %d was never in its memory" % (where, label, panel, counter))
            continue
        first, last = seen
        age, newer = refs[0] - last, first - refs[1]
        job.max_age = age if job.max_age is None else max(job.max_age, age)
        job.max_newer = newer if job.max_newer is None else max(job.max_newer, newer)
        if last + SLACK < window_low:
            job.stale.append("%s %s: %s counter %d was replaced %.1f s before the stamp (%.1f s before the "
                             "window's start)" % (where, label, panel, counter, stamp - last, window_low - last))
        elif first >= window_high:
            job.newer.append("%s %s: %s counter %d came %.1f s after the stamp (%.1f s after the window's end)"
                             % (where, label, panel, counter, first - stamp, first - window_high))


def check_periodic(job, rows, memory, start, args, ends, counted_n, where):
    """rows: (stamp, press counter, oven counter), or (stamp, press counter). The periods are due at start + k * period
    (k >= 0: the first row is taken at the start); those due by the stop less END_GRACE must each
    have a row or be counted, none beyond those due by the stop's end may be."""
    period = job.period
    older = args.older if args.older is not None else period
    newer = args.newer if args.newer is not None else period
    job.rows = len(rows)
    stamps = collections.Counter(r[0] for r in rows)
    job.shared = sum(1 for n in stamps.values() if n > 1)
    for stamp, *counters in rows:
        check_values(job, [(panel, c, memory[panel]) for panel, c in zip(("Press", "Oven"), counters)], stamp,
                     stamp - older, stamp + newer, where, (stamp, stamp))
    required_end, allowed_end = ends
    dues = []
    k = 0
    while start + k * period <= allowed_end:
        dues.append(start + k * period)
        k += 1
    required = [d for d in dues if d <= required_end]
    on_grid = {s for s in stamps if any(abs(s - d) < 0.001 for d in dues)}
    job.due, job.required = len(dues), len(required)
    job.written = len(on_grid)
    job.extra = len(rows) - len(on_grid)
    job.holes = [d for d in required if not any(abs(d - s) < 0.001 for s in on_grid)]
    holes_allowed = len([d for d in dues if not any(abs(d - s) < 0.001 for s in on_grid)])
    job.counted = counted_n
    job.missing = max(0, len(job.holes) - counted_n)
    job.over = max(0, counted_n - holes_allowed)


def fits(values, memory, low, high):
    """Whether each panel's counter was its value at some time in [low, high), as check_values."""
    for panel, counter in values:
        seen = memory[panel].get(counter)
        if seen is None or seen[1] + SLACK < low or seen[0] >= high:
            return False
    return True


def check_edges(job, rows, memory, rises, ends, start_ends, counted_n):
    """rows: (stamp, press counter, oven counter). A trigger row is stamped with the second it is
    taken in (cut down), after its values were read: between its edge and the next one, or a
    tick later. So a row may belong to each edge whose time from its rise to a tick after the
    next rise meets the stamp's second; it is given to one of them whose window holds its values
    (the first not yet taken), else to the last, and its values are checked against that edge's
    window. The rises after the run's start and by the stop less END_GRACE must each have a row
    or be counted."""
    job.rows = len(rows)
    # Edge rows are stamped with the second they are taken in: two edges' rows, each of values
    # read between its edge and the next, may fall in one second. A row given twice (a copy of
    # another's stamp and values) may not.
    job.shared = sum(1 for n in collections.Counter(tuple(r) for r in rows).values() if n > 1)
    taken = collections.Counter()
    nxt = lambda i: rises[i + 1][1] if i + 1 < len(rises) else float("inf")  # noqa: E731
    for stamp, pc, oc in sorted(rows):
        values = [("Press", pc), ("Oven", oc)]
        candidates = [i for i, r in enumerate(rises) if r[1] < stamp + 1 and nxt(i) + TICK > stamp]
        if not candidates:
            job.stale.append("edge row %s: no rise before it" % time.strftime("%H:%M:%S", time.localtime(stamp)))
            continue
        fitting = [i for i in candidates if fits(values, memory, rises[i][1], nxt(i))]
        i = next((i for i in fitting if not taken[i]), fitting[0] if fitting else candidates[-1])
        taken[i] += 1
        check_values(job, [(p, c, memory[p]) for p, c in values], stamp, rises[i][1], nxt(i),
                     "edge row (edge of step %d)" % rises[i][0], (rises[i][1], nxt(i)))
    required_end, allowed_end = ends
    first_required, first_allowed = start_ends
    allowed = [i for i, r in enumerate(rises) if first_allowed <= r[1] <= allowed_end]
    required = [i for i in allowed if first_required <= rises[i][1] <= required_end]
    job.due, job.required = len(allowed), len(required)
    job.written = len([i for i in taken if i in allowed])
    job.extra = len(rows) - job.written
    job.holes = [rises[i][1] for i in required if i not in taken]
    holes_allowed = len([i for i in allowed if i not in taken])
    job.counted = counted_n
    job.missing = max(0, len(job.holes) - counted_n)
    job.over = max(0, counted_n - holes_allowed)


def save_record(run):
    """What the check needs besides the files, beside them: a kept folder can be checked again."""
    record = {"start": run.start, "sigterm_at": run.sigterm_at, "oven_events": run.oven.events,
              "table_period": run.args.table_period, "press_only_period": run.args.press_only_period,
              "feeder_error": run.feeder.error if run.feeder else None}
    with open(os.path.join(run.folder, "run.json"), "w") as f:
        json.dump(record, f)


class Record:
    """A finished run as the check sees it, from its folder."""

    def __init__(self, folder, args):
        with open(os.path.join(folder, "run.json")) as f:
            record = json.load(f)
        self.folder, self.args, self.problems = folder, args, []
        self.start, self.sigterm_at = record["start"], record["sigterm_at"]
        self.oven_events = [tuple(e) for e in record["oven_events"]]
        self.feeder_error = record["feeder_error"]
        self.table_period = record["table_period"]
        self.press_only_period = record.get("press_only_period")
        self.steps = []
        with open(os.path.join(folder, "memory_fed.log")) as f:
            for line in f:
                if not line.startswith("#"):
                    step, before, after, mono, rise, state = line.split()
                    self.steps.append((int(step), float(before), float(after), float(mono), int(rise), state))
        self.book_folder = os.path.join(folder, "workbooks")
        self.db_path = os.path.join(folder, "demo.db")

    def rows(self, table):
        with sqlite3.connect("file:%s?mode=ro" % self.db_path, uri=True) as db:
            return [tuple("" if v is None else str(v) for v in row)
                    for row in db.execute('SELECT * FROM "%s" ORDER BY "Stamp"' % table)]


def start_of(line_before, line_after, rows, period=1.0):
    """The whole second a linkage's periods count from: it was taken between the two log lines
    around the linkage's start (or in the next second, when the line came late in its own): where
    they fall in different seconds, the first row (taken at the start) tells which; where there is
    no row of the start (a slow panel's run may count it), the second that puts the most rows on
    the period's grid, of those the latest (a grid a whole period earlier puts as many rows on
    it)."""
    low, high = math.floor(line_before), math.floor(line_after)
    first = min((r[0] for r in rows), default=None)
    if low != high and first is not None and low <= first <= high:
        return first
    # The linkage's first row is of the second its first reads are asked in, at its timer's first
    # tick after the line: a line late in its second may have that tick in the next.
    if first is not None and first == high + 1 and line_after - high > 1 - TICK:
        return first
    if first is None or period <= 1:
        return high

    def on_grid(start):
        return sum(1 for r in rows if r[0] >= start and (r[0] - start) % period == 0)
    return max(range(int(low), int(high) + 2), key=lambda c: (on_grid(c), c))


def analyse(run):
    """The jobs of a finished run (a Record), with what is wrong; also prints the details."""
    args = run.args
    lines = read_run_log(os.path.join(run.folder, "user"))
    stop_line = first_line(lines, "Logging Stop") or time.time()
    db_line = first_line(lines, "Run Database logging")
    version_line = first_line(lines, "Run Version") or db_line
    steps = run.steps
    memory = presence(steps, run.oven_events, stop_line + 1)
    reasons = {}
    counts = counted(lines, reasons)
    start = run.start
    ends = (run.sigterm_at - END_GRACE, stop_line)
    rises = [(s, before) for s, before, _, _, rise, _ in steps if rise]

    periodic = [(stamp_time(r[0]), int(r[1]), int(r[3])) for r in run.rows("Periodic")]
    events = [(stamp_time(r[0]), int(r[1]), int(r[2])) for r in run.rows("Events")]
    book, book_problem = workbook_rows(run.book_folder, start)

    xl_line = first_line(lines, "Run Excel logging") or db_line
    jobs = []
    job = Job("table Periodic", run.table_period)
    check_periodic(job, periodic, memory, start_of(version_line, db_line, periodic, run.table_period), args, ends,
                   counts[("table", "Periodic", "period")] + counts[("unwritten", "Periodic", "")], "Periodic row")
    job.reasons = reasons.get(("table", "Periodic", "period"), collections.Counter()) + reasons.get(
        ("unwritten", "Periodic", ""), collections.Counter())
    jobs.append(job)
    if run.press_only_period:
        job = Job("table PressOnly", run.press_only_period)
        rows = [(stamp_time(r[0]), int(r[1])) for r in run.rows("PressOnly")]
        check_periodic(job, rows, memory, start_of(version_line, db_line, rows, run.press_only_period), args, ends,
                       counts[("table", "PressOnly", "period")] + counts[("unwritten", "PressOnly", "")],
                       "PressOnly row")
        job.reasons = reasons.get(("table", "PressOnly", "period"), collections.Counter()) + reasons.get(
            ("unwritten", "PressOnly", ""), collections.Counter())
        jobs.append(job)
    job = Job("table Events", None)
    check_edges(job, events, memory, rises, ends, (db_line + END_GRACE, version_line),
                counts[("table", "Events", "trigger")] + counts[("unwritten", "Events", "")])
    job.reasons = reasons.get(("table", "Events", "trigger"), collections.Counter()) + reasons.get(
        ("unwritten", "Events", ""), collections.Counter())
    jobs.append(job)
    job = Job("workbook sheet", SHEET_PERIOD)
    if book is None:
        run.problems.append("workbook: " + book_problem)
    else:
        if book_problem:
            run.problems.append("workbook: " + book_problem)
        check_periodic(job, [(r[0], r[1], r[3]) for r in book], memory, start_of(db_line, xl_line, book), args, ends,
                       counts[("sheet", "", "period")], "workbook row")
    job.reasons = reasons.get(("sheet", "", "period"), collections.Counter())
    jobs.append(job)

    print("  run: started %s (periods count from %s), SIGTERM at +%.1f s, \"Logging Stop\" at +%.1f s"
          % (time.strftime("%H:%M:%S", time.localtime(db_line)), time.strftime("%H:%M:%S", time.localtime(start)),
             run.sigterm_at - start, stop_line - start))
    if run.oven_events:
        print("  the Oven: " + ", ".join("%s at +%.2f s" % (what, t - start) for t, what in run.oven_events))
    if run.feeder_error:
        run.problems.append("the feeder stopped: " + run.feeder_error)
    shown = telling_lines([(t, m) for t, m in lines if t >= version_line])
    if shown:
        print("  the run log's counts and faults:")
        for t, msg in shown:
            print("    +%6.2f s  %s" % (t - start, msg))
    for job in jobs:
        for text in job.stale[:args.show] + job.newer[:args.show]:
            print("  %s: %s" % (job.title, text))
        more = len(job.stale) + len(job.newer) - min(len(job.stale), args.show) - min(len(job.newer), args.show)
        if more > 0:
            print("  %s: ... and %d more" % (job.title, more))
        if job.holes:
            print("  %s: no row for %s (%d; counted by the log: %d)"
                  % (job.title, spans([h - start for h in job.holes], job.period or EDGE_EVERY), len(job.holes),
                     job.counted))
    return jobs


def spans(offsets, step):
    """"+12..+18 s, +30 s": offsets in runs of one step."""
    parts, first, last = [], None, None
    for o in sorted(offsets):
        if first is not None and abs(o - last - step) < 0.6:
            last = o
            continue
        if first is not None:
            parts.append("+%.0f..+%.0f s" % (first, last) if last != first else "+%.0f s" % first)
        first = last = o
    if first is not None:
        parts.append("+%.0f..+%.0f s" % (first, last) if last != first else "+%.0f s" % first)
    return ", ".join(parts)


def fmt_age(v):
    return "-" if v is None else "%+.1f" % v


def check_folder(folder, args):
    """The check of one run's folder: its jobs and the problems found besides them."""
    try:
        record = Record(folder, args)
        return analyse(record), record.problems
    except Exception as e:  # noqa: BLE001  the scenario fails, the others are still checked
        return [], ["the check failed: %r" % e]


def check_again(args):
    """--again: the kept folders of an earlier run checked anew (after a change of the check)."""
    results = []
    for name in SCENARIOS:
        folder = os.path.join(args.again, name)
        if os.path.exists(os.path.join(folder, "run.json")):
            print("\n== %s (checked again: %s) ==" % (name, folder))
            jobs, problems = check_folder(folder, args)
            fails = problems + failures_of(jobs)
            print("  %s: %s" % (name, "FAIL: " + "; ".join(fails) if fails else "pass"))
            results.append((name, jobs, fails))
    return results


def print_table(results):
    print("\n== Summary ==")
    print("  due: periods (or edges) of the run; req: those that must be written or counted (due by the\n"
          "  SIGTERM less %.1f s); rows: rows on disk (extra: beyond one per period or edge, or off the\n"
          "  period grid); counted: told by the run log as skipped or not written; missing: required ones\n"
          "  neither written nor counted; over: counted beyond the periods without a row; stale: rows with\n"
          "  a value from outside its window; shared: stamps held by more than one row (edge rows: and\n"
          "  values); age: the most, in s, a value had been replaced before the row's stamp (an edge row:\n"
          "  before its edge); newer: the most a value came after the stamp (an edge row: after the next\n"
          "  edge). A periodic row may be a period older or newer (--older, --newer); an edge row's values\n"
          "  come between its edge and the next."
          % END_GRACE)
    head = "  %-9s %-15s %6s %4s %4s %5s %5s %7s %7s %4s %5s %6s %6s %6s"
    print(head % ("scenario", "job", "period", "due", "req", "rows", "extra", "counted", "missing", "over",
                  "stale", "shared", "age", "newer"))
    for name, jobs, _ in results:
        for job in jobs:
            print(head % (name, job.title, "%g s" % job.period if job.period else "edge", job.due, job.required,
                          job.rows, job.extra, job.counted, job.missing, job.over,
                          len(job.stale) + len(job.newer), job.shared, fmt_age(job.max_age),
                          fmt_age(job.max_newer)))
    told = [(name, job) for name, jobs, _ in results for job in jobs if job.reasons]
    if told:
        print("\n  the counted rows by the reason the run log gave (dropped at the stop: \"not written: did not"
              " answer by the stop\"):")
        for name, job in told:
            print("  %-9s %-15s %s" % (name, job.title,
                                       ", ".join("%d %s" % (n, why) for why, n in job.reasons.most_common())))


def failures_of(jobs):
    out = []
    for job in jobs:
        for what, n in (("rows with values outside their window", len(job.stale) + len(job.newer)),
                        ("shared stamps", job.shared),
                        ("periods or edges neither written nor counted", job.missing),
                        ("counted beyond what had no row", job.over),
                        ("rows beyond one per period or edge", job.extra)):
            if n:
                out.append("%s: %d %s" % (job.title, n, what))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="folder of telvium, hmisim and demoproject (default: the release preset's)")
    parser.add_argument("--tools", help="folder of hmisim and demoproject (default: --bin)")
    parser.add_argument("--only", default=",".join(SCENARIOS), help="comma list of " + ", ".join(SCENARIOS))
    parser.add_argument("--seconds", type=float, default=60,
                        help="the run's time from its start to SIGTERM (a scenario whose faults need more gets more)")
    parser.add_argument("--table-period", type=float, default=2.0, help="the periodic table's period in s (1 or 2)")
    parser.add_argument("--press-only-period", type=float,
                        help="also the table PressOnly, the Press's counter alone, with this period in s")
    parser.add_argument("--older", type=float, help="how much older than a periodic row's stamp its values may be "
                        "(default: one period)")
    parser.add_argument("--newer", type=float, help="how much newer than a periodic row's stamp its values may be "
                        "(default: one period)")
    parser.add_argument("--show", type=int, default=8, help="violations listed per job")
    parser.add_argument("--keep", action="store_true", help="leave the run folders and print where")
    parser.add_argument("--again", metavar="DIR", help="check the run folders kept in DIR (--keep) again; run nothing")
    args = parser.parse_args()
    if args.again:
        results = check_again(args)
        print_table(results)
        failed = [name for name, _, fails in results if fails]
        print("\n%s" % ("FAIL: " + ", ".join(failed) if failed else "PASS" if results else "FAIL: no run folders"))
        return 1 if failed or not results else 0
    args.bin = os.path.abspath(args.bin)
    args.tools = os.path.abspath(args.tools or args.bin)
    names = [n.strip() for n in args.only.split(",") if n.strip()]
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        parser.error("unknown scenario %s (known: %s)" % (", ".join(unknown), ", ".join(SCENARIOS)))
    for binary in (os.path.join(args.bin, "telvium"), os.path.join(args.tools, "hmisim"),
                   os.path.join(args.tools, "demoproject")):
        if not os.access(binary, os.X_OK):
            parser.error("%s is missing: build the release preset's telvium_program, hmisim and demoproject" % binary)
    sys.stdout.reconfigure(line_buffering=True)
    # Ended from outside: the run's processes are ended and its folders removed all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    base = tempfile.mkdtemp(prefix="telvium-hang-rows-")
    print("rows around a panel's hang and outage: %s; the periodic table every %g s, the sheet every %g s, "
          "an edge every %d s; %d CPUs, load %.1f"
          % (args.bin, args.table_period, SHEET_PERIOD, EDGE_EVERY, os.cpu_count(), os.getloadavg()[0]))
    results = []
    began = time.time()
    try:
        for name in names:
            faults = SCENARIOS[name]
            run = Run(args, base, name, faults)
            print("\n== %s: %s; SIGTERM %d s after the run's start ==" % (
                name, "; ".join("the Oven %s at +%.1f s%s" % ("held" if w == "hold" else "killed", at,
                                                               " for %g s" % h if h else " (not back by the stop)")
                                for w, at, h in faults) or "no fault", run.seconds()))
            jobs = []
            try:
                run.run()
            except Exception as e:  # noqa: BLE001  the scenario fails, the others still run
                run.problems.append("the run failed: %s" % e)
            finally:
                run.cleanup()
            if run.start is not None and run.sigterm_at is not None:
                save_record(run)
                jobs, problems = check_folder(run.folder, args)
                run.problems += problems
            fails = run.problems + failures_of(jobs)
            print("  %s: %s" % (name, "FAIL: " + "; ".join(fails) if fails else "pass"))
            results.append((name, jobs, fails))
    finally:
        if args.keep:
            print("\nrun folders: %s" % base)
        else:
            shutil.rmtree(base, ignore_errors=True)
    print_table(results)
    failed = [name for name, _, fails in results if fails]
    print("\n%s (%d scenarios in %.0f s)" % ("FAIL: " + ", ".join(failed) if failed else "PASS", len(results),
                                            time.time() - began))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
