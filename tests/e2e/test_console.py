"""The sysop's console end to end: console_demo draws a known screen on a real pseudo-terminal,
pyte renders it, and the test compares every cell with the screen the program holds; keys typed
on the terminal come back as PC key codes; and the terminal's modes are given back after a
normal end, an error, an abort, each ending signal and a hand-over to a child."""

import os
import select
import signal
import subprocess
import termios
import time
import unittest

import pyte

from ptyharness import PtyProgram, Timeout, open_terminal, program, scratch_dir

DEMO = program("platform/console_demo")

# pyte's names of the ANSI colours 30-37 / 40-47, indexed by the PC colour number.
PC_COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]

# The glyphs of the code page 437 bytes 0-31 and 127 (Python's cp437 codec keeps them as
# control characters).
LOW_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a"
              "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192"
              "\u2190\u221f\u2194\u25b2\u25bc")


def glyph(byte):
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def wait_for(condition, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise Timeout("timed out waiting for " + what)
        time.sleep(0.02)


class BlinkScreen(pyte.Screen):
    """pyte keeps no blink attribute; this screen remembers which cells were drawn blinking."""

    def __init__(self, cols, rows):
        super().__init__(cols, rows)
        self.blinking = set()
        self._blink = False

    def select_graphic_rendition(self, *attrs, **kwargs):
        for attr in attrs or (0,):
            if attr == 0 or attr == 25:
                self._blink = False
            elif attr == 5:
                self._blink = True
        super().select_graphic_rendition(*attrs, **kwargs)

    def draw(self, data):
        # The console draws runs within one row; that is all this needs to follow.
        y, x = self.cursor.y, self.cursor.x
        for i in range(len(data)):
            if x + i < self.columns:
                (self.blinking.add if self._blink else self.blinking.discard)((y, x + i))
        super().draw(data)

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 2:
            self.blinking.clear()
        super().erase_in_display(how, *args, **kwargs)

    def blinks(self, row, col):
        return (row - 1, col - 1) in self.blinking


class DemoOnConsole:
    """console_demo with KAVRIN_CONSOLE naming a pty pair the test owns: the test reads the
    drawing from the master and the terminal modes from the slave."""

    def __init__(self, test, mode, locale="C.UTF-8", env=None):
        self.term, self.slave, path = open_terminal()
        self.term.screen = BlinkScreen(80, 25)
        self.term.stream = pyte.ByteStream(self.term.screen)
        self.initial = termios.tcgetattr(self.slave)
        self.dump = os.path.join(scratch_dir(test, "console_e2e_"), "screen.bin")
        env = dict(os.environ, KAVRIN_CONSOLE=path, LC_ALL=locale, CONSOLE_DEMO_DUMP=self.dump,
                   **(env or {}))
        # No controlling terminal and nothing on the standard descriptors: only the console.
        self.process = subprocess.Popen(
            [DEMO, mode], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        test.addCleanup(self.close)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def raw(self):
        lflag = self.modes()[3]
        return not (lflag & (termios.ICANON | termios.ECHO | termios.ISIG))

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Timeout("console_demo still running; screen:\n" + self.term.dump())
            self.term.pump(0.1)
        while self.term.pump(0.05) and not self.term.closed:
            if not select_ready(self.term.fd):
                break
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        for fd in (self.slave, self.term.fd):
            try:
                os.close(fd)
            except OSError:
                pass


def select_ready(fd):
    return bool(select.select([fd], [], [], 0)[0])


def wait_first_paint(term):
    """Waits for the end of the first paint: the rows are drawn top to bottom with the cursor
    hidden, then it is put at the keys' field and shown. The rows alone do not say so, since the
    last of them come in after the status line and the cursor passes (11, 6) on row 11."""
    term.wait_until(lambda: "STATUS LINE" in term.row_text(24) and term.cursor() == (11, 6) and
                    not term.screen.cursor.hidden, what="the whole first paint")


class ConsoleDrawingTest(unittest.TestCase):
    def test_terminal_shows_every_cell_the_screen_holds(self):
        demo = DemoOnConsole(self, "normal")
        term = demo.term
        wait_first_paint(term)
        wait_for(lambda: os.path.exists(demo.dump), what="the screen dump")
        with open(demo.dump, "rb") as f:
            image = f.read()
        self.assertEqual(len(image), 4000)
        for row in range(1, 26):
            for col in range(1, 81):
                i = ((row - 1) * 80 + col - 1) * 2
                ch, attr = image[i], image[i + 1]
                cell = term.cell(row, col)
                where = "cell %d,%d" % (row, col)
                self.assertEqual(cell.data, glyph(ch), where)
                self.assertEqual(cell.fg, PC_COLOUR_NAMES[attr & 7], where)
                self.assertEqual(cell.bg, PC_COLOUR_NAMES[(attr >> 4) & 7], where)
                self.assertEqual(cell.bold, bool(attr & 0x08), where)
                self.assertEqual(term.screen.blinks(row, col), bool(attr & 0x80), where)
        # The picture itself, as the sysop sees it.
        self.assertEqual(term.row_text(5)[:6], "\u2554\u2550\u2550\u2550\u2550\u2557")
        self.assertEqual(term.row_text(6)[:6], "\u2551\u2588\u2593\u2592\u2591\u2551")
        self.assertEqual(term.row_text(9)[:17], "reverse \u2665\u2666\u2663\u2660 \u2191\u2193\u2192\u2190")
        blink_col = term.row_text(3).index("blinking") + 1
        blinking = term.cell(3, blink_col)
        self.assertTrue(term.screen.blinks(3, blink_col))
        self.assertFalse(term.screen.blinks(3, 1))
        self.assertEqual((blinking.fg, blinking.bg), ("brown", "red"))
        status = term.cell(24, 1)
        self.assertEqual((status.fg, status.bg, status.bold), ("brown", "red", True))
        self.assertEqual(term.cursor(), (11, 6))
        self.assertTrue(demo.raw())
        term.type("q")
        self.assertEqual(demo.wait_exit(), 0)
        self.assertEqual(demo.modes(), demo.initial)

    def test_only_changed_cells_are_sent(self):
        demo = DemoOnConsole(self, "normal")
        term = demo.term
        wait_first_paint(term)
        before = len(term.output)
        term.type("z")
        term.wait_for_text("keys: 007A", row=11)
        update = bytes(term.output[before:])
        self.assertLess(len(update), 80, update)  # five cells and the cursor, not a screen
        self.assertNotIn(b"NESTORA", update)
        term.type("q")
        self.assertEqual(demo.wait_exit(), 0)

    def test_utf8_unless_the_locale_or_the_setting_says_otherwise(self):
        # Launchers such as inetd and systemd start the door with no locale at all.
        frame = {True: "\u2554\u2550\u2550\u2550\u2550\u2557".encode("utf-8"),
                 False: b"\xc9\xcd\xcd\xcd\xcd\xbb"}
        cases = (("no locale", "C", {}, True),
                 ("a locale of another character set", "en_US.ISO-8859-1", {}, False),
                 ("code page 437 asked for", "C.UTF-8", {"KAVRIN_CONSOLE_CHARSET": "cp437"}, False))
        for name, locale, env, utf8 in cases:
            with self.subTest(name):
                demo = DemoOnConsole(self, "normal", locale=locale, env=env)
                term = demo.term
                term.wait_until(lambda: b"STATUS LINE" in term.output, what="the status line")
                self.assertIn(frame[utf8], term.output)
                self.assertNotIn(frame[not utf8], term.output)
                # The control glyphs never reach the terminal as control bytes.
                for control in (b"\x03", b"\x04", b"\x18", b"\x1a"):
                    self.assertNotIn(control, term.output)
                term.type("q")
                self.assertEqual(demo.wait_exit(), 0)


class ConsoleKeysTest(unittest.TestCase):
    def test_keys_arrive_as_pc_codes(self):
        demo = DemoOnConsole(self, "normal")
        term = demo.term
        term.wait_for_text("keys:", row=11)
        typed = [
            (b"\x1b[A", "4800"),      # Up, xterm
            (b"\x1bOP", "3B00"),      # F1, xterm and tmux
            (b"\x1b[21~", "4400"),    # F10, VT220
            (b"\x1b[[E", "3F00"),     # F5, Linux console
            (b"\x1bx", "2D00"),       # Alt-X as ESC x
            (b"\x7f", "0008"),        # Backspace
            (b"\x1b", "001B"),        # a lone Esc, settled by its timeout
            ("\u00e9".encode(), "0082"),  # a UTF-8 letter as its code page 437 byte
        ]
        shown = "keys:"
        for keys, code in typed:
            term.type(keys)
            shown += " " + code
            term.wait_for_text(shown, row=11)
        term.type("q")
        self.assertEqual(demo.wait_exit(), 0)


class ConsoleRestoreTest(unittest.TestCase):
    def check_restored(self, demo):
        self.assertEqual(demo.modes(), demo.initial)
        tail = bytes(demo.term.output[-200:])
        for sequence in (b"\x1b[0m", b"\x1b[?25h", b"\x1b[?1049l"):
            self.assertIn(sequence, tail)

    def test_normal_end(self):
        demo = DemoOnConsole(self, "normal")
        demo.term.wait_for_text("STATUS LINE", row=24)
        self.assertTrue(demo.raw())
        demo.term.type("q")
        self.assertEqual(demo.wait_exit(), 0)
        self.check_restored(demo)

    def test_error_unwinding_to_main(self):
        demo = DemoOnConsole(self, "error")
        demo.term.wait_for_text("STATUS LINE", row=24)
        demo.term.type("q")
        self.assertEqual(demo.wait_exit(), 1)
        self.assertIn(b"a failure on purpose", demo.process.stderr.read())
        self.check_restored(demo)

    def test_abort(self):
        demo = DemoOnConsole(self, "abort")
        demo.term.wait_for_text("STATUS LINE", row=24)
        demo.term.type("q")
        self.assertEqual(demo.wait_exit(), -signal.SIGABRT)
        self.check_restored(demo)

    def test_signals(self):
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=signo.name):
                demo = DemoOnConsole(self, "signal")
                demo.term.wait_for_text("STATUS LINE", row=24)
                self.assertTrue(demo.raw())
                demo.process.send_signal(signo)
                self.assertEqual(demo.wait_exit(), -signo)
                self.check_restored(demo)

    def test_hand_over_to_a_child_and_back(self):
        demo = DemoOnConsole(self, "normal")
        term = demo.term
        term.wait_for_text("STATUS LINE", row=24)
        term.type("h")
        term.wait_for_text("HANDED OVER")
        # The child has the terminal as the sysop had it: cleared, cooked, cursor shown.
        self.assertEqual(demo.modes(), demo.initial)
        self.assertNotIn("NESTORA", "\n".join(term.text()))
        self.assertFalse(term.screen.cursor.hidden)
        term.type("back\r")
        term.wait_for_text("TAKEN BACK", row=13)
        term.wait_for_text("NESTORA CONSOLE", row=1)  # drawn anew in full
        term.wait_for_text("STATUS LINE", row=24)
        self.assertTrue(demo.raw())
        term.type("q")
        self.assertEqual(demo.wait_exit(), 0)
        self.check_restored(demo)


class ConsoleChoiceTest(unittest.TestCase):
    def test_controlling_terminal_is_the_console(self):
        env = {"KAVRIN_CONSOLE": "", "LC_ALL": "C.UTF-8"}
        with PtyProgram([DEMO, "normal"], env=env) as prog:
            prog.wait_for_text("NESTORA CONSOLE", row=1)
            prog.type("\x1b[B")
            prog.wait_for_text("keys: 5000", row=11)
            prog.type("q")
            self.assertEqual(prog.wait_exit(), 0)

    def test_controlling_terminal_that_is_the_callers_line_is_not_used(self):
        env = {"KAVRIN_CONSOLE": "", "LC_ALL": "C.UTF-8"}
        with PtyProgram([DEMO, "normal", "caller-stdin"], env=env) as prog:
            prog.wait_for_text("headless")
            self.assertIn("the caller's line", "\n".join(prog.text()))
            self.assertEqual(prog.wait_exit(), 2)
            self.assertNotIn(b"NESTORA", prog.output)

    def test_headless_without_any_terminal(self):
        cases = [
            ("no terminal", {"KAVRIN_CONSOLE": ""}, "/dev/tty"),
            ("missing device", {"KAVRIN_CONSOLE": "/nonexistent/console"}, "/nonexistent/console"),
            ("not a terminal", {"KAVRIN_CONSOLE": "/dev/null"}, "not a terminal"),
        ]
        for name, extra, said in cases:
            with self.subTest(name):
                result = subprocess.run(
                    [DEMO, "normal"], env=dict(os.environ, **extra), stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
                    timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertIn(said.encode(), result.stderr)


if __name__ == "__main__":
    unittest.main()
