"""The end-to-end gate reads the sanitizers' report of the program's exit: a leak fails it only
when one of its frames is ours; every sanitizer error fails it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import leak_report  # noqa: E402

HEAD = "=================================================================\n==4242==ERROR: LeakSanitizer: detected memory leaks\n\n"
TAIL = "\nSUMMARY: AddressSanitizer: 96 byte(s) leaked in 6 allocation(s).\n"


def leak(*frames):
    return "Direct leak of 16 byte(s) in 1 object(s) allocated from:\n" + "".join(
        "    #%d 0x7f00000%04x %s\n" % (i, i, f) for i, f in enumerate(frames)) + "\n"


RUNTIME_CALLOC = "in calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77"
RUNTIME_STRDUP = "in __interceptor_strdup ../../../../src/libsanitizer/asan/asan_interceptors.cpp:439"
UBSAN = "in __ubsan::InitAsPlugin() (/lib/x86_64-linux-gnu/libubsan.so.1+0x2c1f2)"
X11 = "in _XrmInternalStringToQuark (/lib/x86_64-linux-gnu/libX11.so.6+0x5a1b2)"
QT = "in QGuiApplicationPrivate::createPlatformIntegration() (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x1a2b3)"
UNKNOWN = " (<unknown module>)"
STD = "in std::vector<int, std::allocator<int> >::push_back(int const&) /usr/include/c++/12/bits/stl_vector.h:1287"
LIBC = "in __libc_start_main ../csu/libc-start.c:360"


class LeakGate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.build = os.path.join(self.root, "build", "test")
        os.makedirs(os.path.join(self.root, "app"))
        os.makedirs(os.path.join(self.build, "bin"))
        open(os.path.join(self.root, "app", "main.cpp"), "w").close()
        self.ours_absolute = "in main %s:12" % os.path.join(self.root, "app", "main.cpp")
        self.ours_relative = "in main ../../app/main.cpp:12:5"
        self.ours_module = "in Parse (%s+0x1234)" % os.path.join(self.build, "bin", "Controller", "drv.so")

    def tearDown(self):
        self.tmp.cleanup()

    def faults(self, text):
        return leak_report.faults(text, [self.root], self.build)

    def test_leaks_that_are_not_ours_pass(self):
        cases = {
            "the runtime's own bookkeeping": leak(RUNTIME_CALLOC, UBSAN) + leak(RUNTIME_STRDUP, UBSAN, UBSAN),
            "the X library's tables": leak(RUNTIME_CALLOC, X11, X11, QT),
            "an unloaded module": leak(RUNTIME_CALLOC, UNKNOWN, UNKNOWN),
            "system headers and libc": leak(RUNTIME_CALLOC, STD, LIBC),
        }
        for name, blocks in cases.items():
            with self.subTest(name):
                self.assertEqual(self.faults(HEAD + blocks + TAIL), [])

    def test_a_leak_with_one_frame_of_ours_fails(self):
        for name, frame in {"source path": "ours_absolute", "relative source path": "ours_relative",
                            "our module": "ours_module"}.items():
            with self.subTest(name):
                text = HEAD + leak(RUNTIME_CALLOC, X11) + leak(RUNTIME_CALLOC, STD, getattr(self, frame), QT) + TAIL
                found = self.faults(text)
                self.assertEqual(len(found), 1)
                self.assertIn("our code", found[0])

    def test_sanitizer_errors_and_unreadable_reports_fail(self):
        cases = {
            "heap-use-after-free": "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n",
            "undefined behaviour": "app/x.cpp:3:5: runtime error: signed integer overflow\n",
            "a leak report without blocks": HEAD + "garbled\n" + TAIL,
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertNotEqual(self.faults(text), [])

    def test_a_relative_path_outside_our_tree_is_not_ours(self):
        # Resolved from the build folder, "../csu/x.c" would name build/csu/x.c, which is not there.
        self.assertEqual(self.faults(HEAD + leak(RUNTIME_CALLOC, "in f ../csu/x.c:1", "in g ../../nothere.cpp:2") + TAIL), [])

    def test_the_report_shown_starts_at_the_sanitizer_banner(self):
        text = "program output\n" + HEAD + leak(RUNTIME_CALLOC, self.ours_absolute) + TAIL
        self.assertTrue(leak_report.report_text(text).startswith("====="))
        self.assertIn("#1", leak_report.report_text(text))


if __name__ == "__main__":
    unittest.main()
