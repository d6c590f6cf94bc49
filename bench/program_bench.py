#!/usr/bin/env python3
"""Whole-program benchmarks: the real `telvium project.tdx /Autorun` (offscreen) logging many
simulated HMIs into a SQLite file over ODBC, measured from outside through /proc.

  idle     100 HMIs, one database-logging linkage reading them every second: the program's CPU
           seconds per wall second, threads and RSS; once with no read due ("between reads")
           and once over whole periods with their reads, with the CPU split by thread. Between
           reads the whole program is also measured beside bench/idle_cost's plain keep-alive
           loop over 100 connections, at the same time, as a ratio per round.
  trigger  the first HMI's bit rises (through the simulators' standard input) and the triggered
           table gets its row: the time from the change to the row, p50 and p99 over 200.
  scale    1000 HMIs in one running project: the time Run takes to log in to all of them and to
           write their first row, threads, RSS, CPU, rows per period, and what went wrong.
  slow     one 1 s table over 50 healthy HMIs and two slow ones (hmisim --reply-delay 1500, each
           read request logged as it arrives): periods due, rows, periods the run log counted, and
           whether every period whose reads of both slow HMIs were asked in its window (the second
           before its due time) early enough to be answered by the next due time got its row.

The simulated HMIs are served by bench/program_sim_farm (one process, a simulator per port).
Usage: program_bench.py [--only idle,trigger,scale] [--bin DIR] [--bench-bin DIR] [--keep]
"""
import argparse
import ctypes
import os
import random
import re
import resource
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import queue
import shutil
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import demo  # noqa: E402  the demo's ODBC set-up, free ports and the autorun's delay

PASSWORD = demo.PASSWORD
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def raise_file_limit():
    """Each HMI is a socket in the program and one in the farm: the soft limit goes to the hard."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return soft, hard


def program_file_limit(limit):
    """The program's open-file limit: the hard one, or `limit` as soft and hard limit (the program
    raises its soft limit to the hard one itself, so only a hard limit shows what a low one breaks)."""
    def apply():
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        low = min(limit, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (low, low) if limit else (hard, hard))
    return apply


def word_hex(value):
    value &= 0xFFFF
    return "%02X %02X" % (value & 0xFF, value >> 8)


class Farm:
    """program_sim_farm: N simulated HMIs on free loopback ports in one process."""

    def __init__(self, binary, count, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([binary, "--count", str(count), "--password", PASSWORD], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True, bufsize=1,
                                     preexec_fn=raise_file_limit)
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "ports" or len(line) != count + 1:
            raise SystemExit("program_sim_farm did not start (see %s)" % log_path)
        self.ports = [int(p) for p in line[1:]]
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.answers.put(line.split())

    def send(self, line):
        """A line whose answer is taken later with answer()."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def answer(self, timeout=10):
        return self.answers.get(timeout=timeout)

    def ask(self, line, timeout=10):
        self.send(line)
        answer = self.answer(timeout)
        if answer[0] == "error":
            raise SystemExit("program_sim_farm: %s (for %r)" % (" ".join(answer), line))
        return answer

    def change(self, index, record, value):
        """Writes a word; the farm's CLOCK_MONOTONIC seconds just after the change."""
        return int(self.ask("%d %s = %s" % (index, record, value))[2]) / 1e9

    def set_bit(self, index, record, bit):
        return int(self.ask("%d bit %s = %d" % (index, record, bit))[2]) / 1e9

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Process:
    """CPU, threads and memory of a running process from /proc."""

    def __init__(self, pid):
        self.pid = pid

    def cpu_seconds(self):
        """CPU time of the process, ended threads included: its CPU clock in nanoseconds where the
        kernel gives it (the /proc/<pid>/stat figure counts in ticks of 10 ms, as much as an idle
        program spends in seconds), else user and system time from /proc/<pid>/stat."""
        try:
            # The process CPU clock of another process: ((~pid) << 3) | CPUCLOCK_SCHED.
            return time.clock_gettime(ctypes.c_int32(((~self.pid) << 3) | 2).value)
        except OSError:
            pass
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICK

    def threads(self):
        """{tid: (name, CPU seconds on the CPU in ns precision)} of the live threads."""
        out = {}
        for tid in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (self.pid, tid)) as f:
                    ns = int(f.read().split()[0])
                with open("/proc/%d/task/%s/comm" % (self.pid, tid)) as f:
                    name = f.read().strip()
            except OSError:
                continue  # ended meanwhile
            out[int(tid)] = (name, ns / 1e9)
        return out

    def status(self, key):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def rss_mb(self):
        return self.status("VmRSS") / 1024

    def thread_count(self):
        return self.status("Threads")

    def fd_count(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))


def connected_to(ports):
    """How many of the ports have an established loopback TCP connection made to them."""
    wanted = set(ports)
    reached = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            port = int(parts[2].split(":")[1], 16)
            if parts[3] == "01" and port in wanted:
                reached.add(port)
    return len(reached)


class RowWatch:
    """Tells when rows appear in a table of the SQLite file: the file's change time and size are
    looked at every millisecond (no lock taken) and the table is counted when they change, or
    every 10 ms in case two writes fell into one time-stamp tick."""

    def __init__(self, path, table):
        self.path, self.table = path, table
        self.db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
        self.seen = None
        self.counted_at = 0

    def count(self):
        return self.db.execute('SELECT count(*) FROM "%s"' % self.table).fetchone()[0]

    def last(self):
        return self.db.execute('SELECT * FROM "%s" ORDER BY rowid DESC LIMIT 1' % self.table).fetchone()

    def wait_beyond(self, count, timeout):
        """The monotonic time at which the table first held more than `count` rows, or None."""
        end = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            try:
                st = os.stat(self.path)
                mark = (st.st_mtime_ns, st.st_size)
            except OSError:
                mark = None
            journal = os.path.exists(self.path + "-journal")
            if not journal and (mark != self.seen or now - self.counted_at >= 0.01):
                self.seen, self.counted_at = mark, now
                if self.count() > count:
                    return now
            if now > end:
                return None
            time.sleep(0.001)


def program_link(folder):
    """The program under the name "telvium-bench", a hard link beside it (the same file, the same
    program folder): the program lets one copy of itself run per machine by its name, so a
    telvium started meanwhile by a test or the demo neither stops this run at its message nor is
    stopped by it. Two benchmark runs at once would stop each other: the second one ends."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() == "telvium-bench":
                    raise SystemExit("another benchmark's program runs (pid %s): one at a time" % pid)
        except OSError:
            pass
    program = os.path.join(folder, "telvium")
    link = os.path.join(folder, "telvium-bench")
    if not os.path.exists(link) or not os.path.samefile(program, link):
        if os.path.lexists(link):
            os.remove(link)
        os.link(program, link)
    return link


class Run:
    """One program run: farm, data source, project, telvium /Autorun."""

    def __init__(self, args, folder, count, period_ms, name, edge_all=False, extra_ports=()):
        self.args, self.count, self.name = args, count + len(extra_ports), name
        self.folder = os.path.join(folder, name)
        os.makedirs(self.folder)
        os.environ["XDG_DATA_HOME"] = os.path.join(self.folder, "user")
        os.environ["QT_QPA_PLATFORM"] = "offscreen"
        demo.odbc_setup(self.folder, None)
        self.db_path = os.path.join(self.folder, "demo.db")
        columns = ", ".join('"C%04d" INTEGER' % (i + 1) for i in range(self.count))
        with sqlite3.connect(self.db_path) as db:
            db.execute('CREATE TABLE "Periodic" ("Stamp" VARCHAR(40), %s)' % columns)
            db.execute('CREATE TABLE "Events" ("Stamp" VARCHAR(40), "Counter" INTEGER)')
        started = time.monotonic()
        self.farm = Farm(os.path.join(args.bench_bin, "program_sim_farm"), count,
                         os.path.join(self.folder, "farm.log"))
        self.farm_start_s = time.monotonic() - started
        project = os.path.join(self.folder, "bench.tdx")
        out = subprocess.run([os.path.join(args.bin, "demoproject"), "--out", project, "--dsn", "TelviumDemo",
                              "--hmi-ports", ",".join(map(str, self.farm.ports + list(extra_ports))), "--server-port",
                              str(demo.free_port()), "--password", PASSWORD, "--table-period", str(period_ms)] + (["--edge-all"] if edge_all else []),
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("demoproject: " + out.stderr)
        self.records = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        # Each HMI's counter holds its number, so a row shows whose value went where.
        for i in range(count):
            self.farm.change(i, self.records["counter"], word_hex(i + 1))
        self.output = open(os.path.join(self.folder, "telvium_output.log"), "w")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program_link(args.bin), project, "/Autorun"], cwd=self.folder,
                                     stdout=self.output, stderr=subprocess.STDOUT,
                                     preexec_fn=program_file_limit(args.program_files))
        self.process = Process(self.proc.pid)
        self.periodic = RowWatch(self.db_path, "Periodic")
        self.events = RowWatch(self.db_path, "Events")
        self.problems = []

    def alive(self):
        return self.proc.poll() is None

    def wait_logged_in(self, timeout):
        """Seconds from the autorun's start until every HMI is connected, and the most threads
        seen meanwhile; None when not all connect in time."""
        autorun = self.started + demo.AUTORUN_DELAY
        most = 0
        end = time.monotonic() + timeout
        while time.monotonic() < end and self.alive():
            most = max(most, self.process.thread_count())
            if connected_to(self.farm.ports) >= self.count:
                return time.monotonic() - autorun, most
            time.sleep(0.05)
        return None, most

    def wait_first_row(self, timeout):
        at = self.periodic.wait_beyond(0, timeout)
        return None if at is None else at - (self.started + demo.AUTORUN_DELAY)

    def end(self):
        """SIGTERM, as a service manager ends the program; seconds it took to end."""
        took = None
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            began = time.monotonic()
            try:
                code = self.proc.wait(120)
                took = time.monotonic() - began
                if code != 0:
                    self.problems.append("telvium ended with code %d after SIGTERM" % code)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                self.problems.append("telvium did not end within 120 s of SIGTERM")
        else:
            self.problems.append("telvium ended by itself with code %s" % self.proc.returncode)
        self.output.close()
        self.farm.stop()
        return took

    def log_bytes(self):
        total = 0
        for base, _, files in os.walk(os.path.join(self.folder, "user")):
            total += sum(os.path.getsize(os.path.join(base, name)) for name in files if name.endswith(".log"))
        return total

    def log_lines(self):
        """The program's own log lines (its daily logs) and its output, for the report."""
        lines = []
        for base, _, files in os.walk(os.path.join(self.folder, "user")):
            for name in files:
                if name.endswith(".log"):
                    with open(os.path.join(base, name), errors="replace") as f:
                        lines += [l.rstrip() for l in f if l.strip()]
        with open(os.path.join(self.folder, "telvium_output.log"), errors="replace") as f:
            lines += [l.rstrip() for l in f if l.strip()]
        return lines


def measure(run, seconds):
    """CPU over a window: the whole process, and split by the threads' kind."""
    before_threads = run.process.threads()
    before_cpu = run.process.cpu_seconds()
    before_rows = run.periodic.count()
    before_log = run.log_bytes()
    most_threads, most_rss = 0, 0.0
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        most_threads = max(most_threads, run.process.thread_count())
        most_rss = max(most_rss, run.process.rss_mb())
        time.sleep(0.2)
    wall = time.monotonic() - began
    after_threads = run.process.threads()
    cpu = run.process.cpu_seconds() - before_cpu
    main = run.proc.pid
    # Unnamed threads carry the program's name, as the main thread does.
    program = after_threads.get(main, ("", 0))[0]
    lasting = {t: after_threads[t][1] - before_threads[t][1] for t in after_threads if t in before_threads}
    named = {}
    for tid, used in lasting.items():
        name = after_threads[tid][0]
        if tid != main and name != program:
            named[name] = named.get(name, 0.0) + used
    workers = [used for tid, used in lasting.items() if tid != main and after_threads[tid][0] == program]
    split = {
        "main thread (ticks, rows, SQL)": lasting.get(main, 0.0),
        "%d lasting worker threads (the HMIs' keep-alives and readers, the server)" % len(workers): sum(workers),
    }
    for name, used in sorted(named.items()):
        split["thread %r" % name] = used
    # Threads that ended within the window (reconnect attempts; before the lasting readers, every
    # cache read) are only in the process total.
    split["threads started and ended in the window"] = max(0.0, cpu - sum(lasting.values()))
    return {
        "wall": wall, "cpu": cpu, "share": 100 * cpu / wall, "threads": most_threads,
        "rss": most_rss, "rows": run.periodic.count() - before_rows, "split": split,
        "fds": run.process.fd_count(), "log": run.log_bytes() - before_log, "workers": workers,
    }


def profile(run, seconds):
    """Where the program's CPU goes: the top of a perf profile of a few seconds."""
    data = os.path.join(run.folder, "perf.data")
    recorded = subprocess.run(["perf", "record", "-q", "-F", "999", "-p", str(run.proc.pid), "-o", data, "--",
                               "sleep", str(seconds)], capture_output=True, text=True)
    if recorded.returncode != 0:
        print("      (perf record failed: %s)" % recorded.stderr.strip().splitlines()[-1:])
        return
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso,sym"],
                            capture_output=True, text=True)
    lines = [l for l in report.stdout.splitlines() if l.strip() and not l.startswith("#")][:10]
    print("      perf, %g s, the top symbols:" % seconds)
    for line in lines:
        print("        " + line.strip())


def print_split(m):
    print("      the program's log files grew %.0f kB in the window: %.0f MB a day" % (
        m["log"] / 1e3, m["log"] / m["wall"] * 86400 / 1e6))
    for name, used in sorted(m["split"].items(), key=lambda kv: -kv[1]):
        print("      %-66s %7.1f ms CPU (%.2f%% of one core)" % (name, used * 1000, 100 * used / m["wall"]))
    # The workers one by one: the keep-alive loop and the server stand out from the HMIs' readers.
    workers = sorted(m["workers"], reverse=True)
    if workers:
        top = ", ".join("%.1f" % (w * 1000) for w in workers[:3])
        rest = workers[3:]
        print("      worker threads: the busiest three %s ms; the other %d %.1f ms together, %.2f ms each at the median"
              % (top, len(rest), sum(rest) * 1000, (sorted(rest)[len(rest) // 2] * 1000) if rest else 0))


def plain_loop(args, seconds):
    """bench/idle_cost's plain keep-alive loop over 100 connections, run beside the program: the
    process, its stretch begun (the line is read before returning), and a function giving its CPU
    seconds once it ended."""
    proc = subprocess.Popen([os.path.join(args.bench_bin, "idle_cost"), "--plain", str(seconds)],
                            stdout=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if line.startswith("window begins"):
            break

    def result():
        out, _ = proc.communicate(timeout=seconds + 60)
        words = out.split()
        if proc.returncode != 0 or "plain" not in words:
            raise SystemExit("idle_cost --plain failed: %s" % out)
        return float(words[words.index("loop:") + 1]) / 1000
    return result


def bench_whole_at_rest(args, run):
    """The whole program at rest (all its threads, the window's too) against the plain keep-alive
    loop over as many HMIs, measured at the same time so the machine's load weighs on both; a
    ratio per round, the rounds in turns."""
    ratios = []
    for k in range(args.rest_rounds):
        load = os.getloadavg()[0]
        plain = plain_loop(args, args.idle_seconds)
        m = measure(run, args.idle_seconds)
        base = plain()
        ratio = m["cpu"] / base if base > 0 else float("inf")
        ratios.append(ratio)
        print("    round %d (load %.1f): the program %.1f ms CPU (main thread %.1f ms), the plain loop %.1f ms: "
              "ratio %.2f" % (k + 1, load, m["cpu"] * 1000, m["split"]["main thread (ticks, rows, SQL)"] * 1000,
                              base * 1000, ratio))
    median = sorted(ratios)[len(ratios) // 2]
    print("  the whole program at rest against the plain keep-alive loop: median ratio %.2f of %d rounds "
          "(target within 1.5: %s)" % (median, len(ratios), "met" if median <= 1.5 else "NOT met"))


def bench_idle_and_trigger(args, folder, which):
    n = 100
    print("\n== Idle cost: %d simulated HMIs, one database-logging linkage over all of them ==" % n)
    # First no read falls due (what connected HMIs and the ticks cost between reads), then whole
    # periods of 1 s with their reads; the trigger bench runs in both, the second being its figure.
    phases = [(3600 * 1000, "idle_between_reads", "between reads (period 3600 s, no read due)", args.quiet_triggers,
               "no periodic read due", 50),
              (1000, "idle_and_trigger", "whole periods with their reads (period 1 s)", args.triggers,
               "the periodic table read every 1 s meanwhile", 100)]
    for period, name, title, triggers, situation, target_ms in phases:
        if "idle" not in which and not triggers:
            continue
        run = Run(args, folder, n, period, name)
        try:
            logged, _ = run.wait_logged_in(60)
            if logged is None or run.wait_first_row(60) is None:
                raise SystemExit("the HMIs were not all logged in / no first row (see %s)" % run.folder)
            if "idle" in which:
                # The keep-alive threads' first round (5 s) is behind the warm-up.
                time.sleep(args.warmup)
                m = measure(run, args.idle_seconds)
                target = 1.0 if period > 1000 else 0.5
                print("  %s: %.1f ms CPU in %.0f s = %.3f%% of one core (target < %g%%: %s); %d threads at most, "
                      "RSS %.1f MB; %d periodic rows in the window"
                      % (title, m["cpu"] * 1000, m["wall"], m["share"], target,
                         "met" if m["share"] < target else "NOT met", m["threads"], m["rss"], m["rows"]))
                print_split(m)
                if period > 1000 and args.rest_rounds:
                    bench_whole_at_rest(args, run)
                if args.perf and period == 1000:
                    profile(run, args.perf)
            if "trigger" in which and triggers:
                bench_trigger(run, triggers, situation, target_ms)
        finally:
            run.end()
        if run.problems:
            print("  problems: " + "; ".join(run.problems))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def bench_trigger(run, count, situation, target_ms):
    print("\n== Trigger to row: the first HMI's bit rises, the triggered table gets its row (%d triggers) =="
          % count)
    print("  100 HMIs, %s; the linkage's timer every 100 ms, a trigger or a finished read asks for a tick "
          "at once" % situation)
    rec = run.records
    times, requests, late, earlier = [], [], 0, 0
    rng = random.Random(20)
    first = int(run.farm.ask("triggers 0")[2])
    for k in range(count):
        counter = 5000 + k
        # The counter first, so a row shows whether it holds the value of its own trigger.
        run.farm.change(0, rec["counter"], word_hex(counter))
        before = run.events.count()
        raised = run.farm.set_bit(0, rec["edge"], 1)
        # The farm tells when the program answered the trigger request; that answer is taken
        # after the row is seen, so the watch starts at once.
        run.farm.send("wait-trigger 0 %d" % (first + k + 1))
        seen = run.events.wait_beyond(before, 5.0)
        answered = int(run.farm.answer()[3]) / 1e9
        if answered:
            requests.append(answered - raised)
        if seen is None:
            late += 1
        else:
            times.append(seen - raised)
            row = run.events.last()
            if row is None or int(row[1]) != counter:
                earlier += 1
        run.farm.set_bit(0, rec["edge"], 0)
        # A random pause, so the raises fall at every phase of the tick and the period.
        time.sleep(0.1 + rng.random() * 0.2)
    triggers = run.farm.ask("triggers 0")
    if not times:
        print("  no trigger gave a row")
        return
    p50, p99 = percentile(times, 50) * 1000, percentile(times, 99) * 1000
    print("  trigger to row: p50 %.0f ms, p99 %.0f ms (target p99 < %d ms: %s), min %.0f ms, max %.0f ms"
          % (p50, p99, target_ms, "met" if p99 < target_ms else "NOT met", min(times) * 1000, max(times) * 1000))
    if requests:
        print("  of which the trigger request (bit change to the program's answer, a new TCP connection each): "
              "p50 %.1f ms, p99 %.1f ms" % (percentile(requests, 50) * 1000, percentile(requests, 99) * 1000))
    print("  %d rows of %d triggers; %d without a row within 5 s; the simulator sent %d trigger requests, "
          "%s unanswered" % (len(times), count, late, int(triggers[2]) - first, triggers[3]))
    print("  %d rows hold the counter from before their trigger (the HMI's last cache read, up to a period old)"
          % earlier)
    edges = [10, 25, 50, 100, 250, 500]
    buckets = [0] * (len(edges) + 1)
    for t in times:
        buckets[next((i for i, e in enumerate(edges) if t * 1000 < e), len(edges))] += 1
    names = ["< %d" % edges[0]] + ["%d-%d" % (a, b) for a, b in zip(edges, edges[1:])] + [">= %d" % edges[-1]]
    print("  spread: " + ", ".join("%s ms: %d" % (n, c) for n, c in zip(names, buckets)))


def trigger_burst(run):
    """Every HMI's bit rises at once: as many trigger requests reach the program's server together
    (it holds 256 connections at once)."""
    n = run.count
    before = run.events.count()
    for i in range(n):
        run.farm.send("%d bit %s = 1" % (i, run.records["edge"]))
    began = None
    for _ in range(n):
        answer = run.farm.answer()
        began = began or int(answer[2]) / 1e9
    sent = unanswered = 0
    end = time.monotonic() + 15
    while time.monotonic() < end:
        counts = [run.farm.ask("triggers %d" % i) for i in range(n)]
        sent = sum(int(c[2]) for c in counts)
        unanswered = sum(int(c[3]) for c in counts)
        if sent >= n:
            break
        time.sleep(0.2)
    took = time.monotonic() - began
    row = run.events.wait_beyond(before, 10)
    print("  a burst of %d trigger requests at once: %d sent, %d of them unanswered; all done %.1f s after the "
          "first bit rose; %s" % (n, sent, unanswered, took,
                                  "a row in the triggered table" if row else "NO row in the triggered table"))


def bench_scale(args, folder):
    n = args.scale_hmis
    print("\n== Scale: %d simulated HMIs in one running project (period 1 s) ==" % n)
    # The server's cap of 256 connections is not met here: the program connects to the HMIs, and
    # only their trigger requests connect to it.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if args.program_files:
        print("  open-file limit of the program: %d soft and hard (--program-files)" % min(args.program_files, hard))
    else:
        print("  open-file limit of the program: raised to %d (the soft limit here was %d)" % (hard, args.soft_files))
    started = time.monotonic()
    run = Run(args, folder, n, 1000, "scale", edge_all=True)
    print("  %d simulators listening after %.1f s" % (n, run.farm_start_s))
    try:
        logged, most = run.wait_logged_in(args.scale_login_timeout)
        if logged is None:
            print("  NOT all HMIs logged in within %d s of the autorun: %d of %d connected"
                  % (args.scale_login_timeout, connected_to(run.farm.ports), n))
        else:
            print("  Run logged in to all %d HMIs %.1f s after the autorun started (%d threads at most meanwhile)"
                  % (n, logged, most))
        first = run.wait_first_row(120) if logged is not None else None
        if logged is None:
            print("  (with too few open files allowed, the program stops at its message box \"No response from "
                  "HMI\" for the first HMI it cannot connect to)")
        elif first is None:
            print("  no periodic row within 120 s")
        else:
            print("  first periodic row %.1f s after the autorun started" % first)
            time.sleep(args.warmup)
            m = measure(run, args.scale_seconds)
            print("  over %.0f s: %.1f ms CPU = %.2f%% of one core (target < 10%%: %s); %d threads at most, RSS %.1f MB, "
                  "%d open files; %d rows (one a second expected: %d)"
                  % (m["wall"], m["cpu"] * 1000, m["share"], "met" if m["share"] < 10 else "NOT met", m["threads"],
                     m["rss"], m["fds"], m["rows"], int(m["wall"])))
            print_split(m)
            row = run.periodic.last()
            if row:
                filled = sum(1 for i, v in enumerate(row[1:]) if v is not None and int(v) == i + 1)
                print("  the last row holds %d of %d HMIs' own counters" % (filled, n))
            trigger_burst(run)
    finally:
        took = run.end()
    if took is not None:
        print("  SIGTERM to the end of the program: %.1f s" % took)
    errors = [l for l in run.log_lines() if "rror" in l or "fail" in l.lower() or "disconnect" in l.lower()]
    print("  log lines telling of errors: %d%s" % (len(errors), (": " + errors[0]) if errors else ""))
    if run.problems:
        print("  problems: " + "; ".join(run.problems))
    print("  whole scale run: %.0f s" % (time.monotonic() - started))


class SlowSim:
    """An hmisim answering every request `delay_ms` late, each read request's arrival time kept."""

    READ_BLOCK = 21

    def __init__(self, binary, delay_ms, log_path):
        self.port = demo.free_port()
        self.log = open(log_path, "w")
        # Every request with its arrival time (the reply leaves delay_ms later), for a look at
        # the periods that got no row.
        self.requests = open(os.path.splitext(log_path)[0] + ".requests", "w")
        self.proc = subprocess.Popen([binary, "--port", str(self.port), "--password", PASSWORD, "--reply-delay",
                                      str(delay_ms), "--verbose"], stdout=subprocess.PIPE, stderr=self.log,
                                     text=True, bufsize=1)
        if "serving on" not in self.proc.stdout.readline():
            raise SystemExit("hmisim did not start (see %s)" % log_path)
        self.reads = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            now = time.time()
            self.requests.write("%.3f %s" % (now, line))
            if " command %d (" % self.READ_BLOCK in line:
                self.reads.append(now)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.log.close()
        self.reader.join(5)
        self.requests.close()


def bench_slow(args, folder):
    healthy, slow_ms = 50, 1500
    print("\n== Slow panels: one 1 s table over %d healthy HMIs and two answering %d ms late ==" % (healthy, slow_ms))
    slow = [SlowSim(os.path.join(args.bin, "hmisim"), slow_ms, os.path.join(folder, "slow%d.log" % i))
            for i in range(2)]
    run = Run(args, folder, healthy, 1000, "slow", extra_ports=[sim.port for sim in slow])
    try:
        if run.wait_first_row(120) is None:
            print("  no periodic row within 120 s")
            return
        time.sleep(args.slow_seconds)
    finally:
        ended = time.time()
        run.end()
        for sim in slow:
            sim.stop()
    with sqlite3.connect(run.db_path) as db:
        stamps = [r[0] for r in db.execute('SELECT "Stamp" FROM "Periodic" ORDER BY "Stamp"')]
    seconds = [time.mktime(time.strptime(s, "%Y-%m-%d %H:%M:%S")) for s in stamps]
    lines = run.log_lines()
    told = 0
    for line in lines:
        m = re.search(r"Table \[Periodic\]: (\d+) periods? skipped", line)
        if m:
            told += int(m.group(1))
    # The period due in the Stop's last second may be neither a row nor counted.
    first = int(seconds[0])
    due = list(range(first, int(ended) - 1))
    rows = set(int(s) for s in seconds)
    # Asked in the period's window and answered (slow_ms later) before the next period is due.
    latest = 1.0 - slow_ms / 1000.0
    servable = [t for t in due[1:] if all(any(t - 1 <= r < t + latest for r in sim.reads) for sim in slow)]
    asked = [t for t in due[1:] if all(any(t - 1 <= r < t for r in sim.reads) for sim in slow)]
    print("  %d periods due, %d rows, %d counted by the run log (%s)" % (
        len(due), len(rows), told, "every period a row or counted" if len(rows) + told >= len(due) else
        "%d neither" % (len(due) - len(rows) - told)))
    print("  both slow HMIs asked in the period's window: %d periods, %d of them with a row" % (
        len(asked), sum(1 for t in asked if t in rows)))
    print("  ... early enough to be answered by the next due time: %d periods, %d of them with a row%s" % (
        len(servable), sum(1 for t in servable if t in rows),
        "" if all(t in rows for t in servable) else " (MISSED: %s)" % ", ".join(
            time.strftime("%H:%M:%S", time.localtime(t)) for t in servable if t not in rows)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"))
    parser.add_argument("--bench-bin", default=os.path.join(ROOT, "build", "release", "bench"))
    parser.add_argument("--only", default="idle,trigger,scale,slow", help="comma list of idle, trigger, scale, slow")
    parser.add_argument("--slow-seconds", type=float, default=60, help="seconds of the slow run after its first row")
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--rest-rounds", type=int, default=3,
                        help="rounds of the program at rest beside bench/idle_cost's plain loop (0: none)")
    parser.add_argument("--warmup", type=float, default=6, help="seconds after the first row before measuring")
    parser.add_argument("--triggers", type=int, default=200)
    parser.add_argument("--quiet-triggers", type=int, default=50,
                        help="triggers also measured with no periodic read due, for comparison (0: none)")
    parser.add_argument("--scale-hmis", type=int, default=1000)
    parser.add_argument("--scale-seconds", type=float, default=20)
    parser.add_argument("--scale-login-timeout", type=int, default=90)
    parser.add_argument("--program-files", type=int, default=0,
                        help="the program's open-file limit (default: the hard limit)")
    parser.add_argument("--perf", type=float, default=0, help="seconds of a perf profile of the whole periods")
    parser.add_argument("--keep", action="store_true", help="leave the run folders and print where")
    args = parser.parse_args()
    args.bin, args.bench_bin = os.path.abspath(args.bin), os.path.abspath(args.bench_bin)
    which = set(args.only.split(","))
    args.soft_files, _ = raise_file_limit()
    sys.stdout.reconfigure(line_buffering=True)  # each figure as it comes, also into a pipe
    folder = tempfile.mkdtemp(prefix="telvium-bench-")
    print("whole-program benchmarks: %d CPUs, load average %s at the start"
          % (os.cpu_count(), " ".join("%.1f" % l for l in os.getloadavg())))
    try:
        if which & {"idle", "trigger"}:
            bench_idle_and_trigger(args, folder, which)
        if "scale" in which:
            bench_scale(args, folder)
        if "slow" in which:
            bench_slow(args, folder)
    finally:
        print("\nload average at the end: %s" % " ".join("%.1f" % l for l in os.getloadavg()))
        if args.keep:
            print("run folders: %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
