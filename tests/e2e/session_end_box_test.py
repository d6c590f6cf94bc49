"""SIGTERM while a box is up: the real program, offscreen, against two simulated panels, a SQLite
data source and a workbook. The box is answered as its Cancel (or No, or OK) would, the run stops,
and the process ends in time with every row it logged on disk."""
import glob
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import demo  # noqa: E402

BIN = os.path.abspath(os.environ.get("TELVIUM_BIN_DIR", os.path.join(ROOT, "build", "test", "bin")))
# The autorun's own wait, the run up to the box, and a margin for a loaded machine.
STATE_WAIT = demo.AUTORUN_DELAY + 60
# The stop's deadline and the saves, with the same margin.
END_WAIT = 40


class Sim(demo.Sim):
    """The demo's simulator with its log written as it comes, so a test can wait for a request."""

    def _drain(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.log.flush()


class Road:
    """One program with its own data, settings, lock, panels and project in a fresh folder."""

    def __init__(self, password, verbose_panels=False):
        self.folder = tempfile.mkdtemp(prefix="telvium-session-end-")
        self.user = os.path.join(self.folder, "user")
        self.books = os.path.join(self.folder, "workbooks")
        os.makedirs(self.books)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ.update({"XDG_DATA_HOME": self.user, "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
                           "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "offscreen"})
        if verbose_panels:
            os.environ["TELVIUM_DEMO_VERBOSE"] = "1"
        else:
            os.environ.pop("TELVIUM_DEMO_VERBOSE", None)
        demo.odbc_setup(self.folder, None)
        self.db = demo.Database(self.folder, None)
        template = os.path.join(self.folder, "template.xlsx")
        demo.make_template(template)
        self.sims = [Sim(os.path.join(BIN, "hmisim"), os.path.join(self.folder, name + "_hmisim.log"))
                     for name in ("press", "oven")]
        project = os.path.join(self.folder, "road.tdx")
        subprocess.run([os.path.join(BIN, "demoproject"), "--out", project, "--dsn", "TelviumDemo",
                        "--template", template, "--workbook-folder", self.books,
                        "--hmi1-port", str(self.sims[0].port), "--hmi2-port", str(self.sims[1].port),
                        "--server-port", str(demo.free_port()), "--password", password,
                        "--table-period", "1000"], capture_output=True, text=True, check=True)
        self.output = open(os.path.join(self.folder, "telvium_output.log"), "w")
        self.telvium = subprocess.Popen([os.path.join(BIN, "telvium"), project, "/Autorun"], cwd=self.folder,
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def close(self):
        if self.telvium.poll() is None:
            self.telvium.kill()
            self.telvium.wait()
        self.output.close()
        for sim in self.sims:
            sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_log(self):
        text = ""
        for path in glob.glob(os.path.join(self.user, "**", "*_Rpc.log"), recursive=True):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def wait_for(self, condition, what):
        """Polls the files the program and the panels write until `condition` holds; the bound
        only turns a hang into a failure."""
        until = time.monotonic() + STATE_WAIT
        while not condition():
            if self.telvium.poll() is not None:
                raise AssertionError("telvium ended (code %d) before %s" % (self.telvium.returncode, what))
            if time.monotonic() > until:
                raise AssertionError("no %s within %d s" % (what, STATE_WAIT))
            time.sleep(0.1)

    def end(self, test):
        self.telvium.send_signal(signal.SIGTERM)
        try:
            code = self.telvium.wait(END_WAIT)
        except subprocess.TimeoutExpired:
            test.fail("telvium still runs %d s after SIGTERM with a box up" % END_WAIT)
        self.output.flush()
        if code != 0:
            reason = demo.exit_faults(self.output.name, BIN)
            test.assertEqual(reason, "", "telvium ended with code %d" % code)
        return code

    def workbook_rows(self):
        books = glob.glob(os.path.join(self.books, "*.xlsx"))
        if len(books) != 1:
            return None
        return [r for r in demo.workbook_rows(books[0])[2:] if r[1] is not None]


class SessionEndWithABoxUp(unittest.TestCase):
    def test_database_failure_box(self):
        road = Road(demo.PASSWORD)
        self.addCleanup(road.close)
        road.wait_for(lambda: road.run_log().count("Data Ready") >= 2, "workbook rows")
        # The data source fails under the run: its linkage ends with a box, the workbook goes on.
        with sqlite3.connect(road.db.path) as db:
            db.execute('DROP TABLE "Periodic"')

        def rows_after_failure():
            log = road.run_log()
            at = log.find("Linkage [Line] stopped")
            return at >= 0 and log.count("Data Ready", at) >= 2
        # The box is posted when the failing tick ends; two workbook passes later the window's
        # thread has long been in the box's loop.
        road.wait_for(rows_after_failure, "workbook rows after the database failure")
        road.end(self)

        log = road.run_log()
        self.assertIn("Not shown, the session ends (OK)", log, "the second box of the failure comes after the signal")
        passes = log.count("Data Ready")
        rows = road.workbook_rows()
        self.assertIsNotNone(rows, "one workbook")
        self.assertEqual(len(rows), passes, "every pass has its row in the workbook, those made while the box was up too")
        for row in rows:
            self.assertRegex(str(row[0]), r"^\d\d:\d\d:\d\d$")
        csvs = glob.glob(os.path.join(road.books, "*.csv"))
        self.assertEqual(len(csvs), 1)
        with open(csvs[0], encoding="latin-1") as f:
            csv_rows = [line for line in f.read().splitlines()[2:] if line.strip(",")]
        self.assertEqual(len(csv_rows), passes, "the CSV file holds the same rows")

    def test_log_in_box(self):
        # The project holds a password the panels refuse: the autorun's log-in fails with a box,
        # and the password dialog comes after it.
        road = Road("not the panels' password", verbose_panels=True)
        self.addCleanup(road.close)

        def log_in_tried():
            with open(os.path.join(road.folder, "press_hmisim.log"), errors="replace") as f:
                return re.search(r"^connection \d+: command", f.read(), re.M) is not None
        road.wait_for(log_in_tried, "log-in")
        road.end(self)
        self.assertIn("OnQueryEndSession", road.run_log())
        self.assertNotIn("Logging Stop", road.run_log(), "no run started")


if __name__ == "__main__":
    unittest.main()
