"""The sysop at the console end to end: the real zuno in FOSSIL mode with the caller's line on
one pseudo-terminal and the sysop's console (KAVRIN_CONSOLE) on another, both screens rendered
by pyte. The sysop's function keys are typed on the console as a terminal sends them; a chat
runs between the two, and a real shell is handed the console and given it back. Every wait is
under a deadline, never a fixed sleep.
"""

import os
import time
import unittest

import ptyharness as h
from test_zuno import PROTOCOLS_SHOWN, Node

# The keys as an xterm sends them from the sysop's keyboard.
F5 = b"\x1b[15~"
F9 = b"\x1b[20~"
F10 = b"\x1b[21~"
ESC = b"\x1b"


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class SysopConsoleTest(Node, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.console, self.console_slave, console_path = h.open_terminal()
        self.env.update({"KAVRIN_CONSOLE": console_path, "SHELL": "/bin/sh",
                         "PS1": "sysop$ ", "ENV": ""})
        self.caller_line = self.caller()

    def tearDown(self):
        super().tearDown()
        os.close(self.console_slave)
        os.close(self.console.fd)

    # Both screens are read while waiting, so neither side's output ever backs up.
    def wait(self, condition, what, timeout=h.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise h.Timeout("timed out waiting for %s\ncaller:\n%s\nconsole:\n%s" %
                                (what, self.caller_line.dump(), self.console.dump()))
            self.caller_line.pump(0.02)
            self.console.pump(0.02)

    def on_screen(self, screen, text, row=None):
        rows = [row] if row else range(1, screen.rows + 1)
        return any(text in screen.row_text(r) for r in rows)

    def wait_both(self, text, row=None):
        self.wait(lambda: self.on_screen(self.caller_line, text, row) and
                  self.on_screen(self.console, text, row), repr(text) + " on both screens")

    def wait_both_at_row_start(self, text, row):
        self.wait(lambda: all(self.on_screen(screen, text, row) and
                              screen.cursor() == (row + 1, 1)
                              for screen in (self.caller_line, self.console)),
                  repr(text) + " and the cursor below it on both screens")

    def blank(self, screen, rows=range(1, 24)):
        return all(screen.row_text(r).strip() == "" for r in rows)

    def to_menu(self):
        prog = self.caller_line
        self.wait(lambda: self.on_screen(prog, "Press (ENTER) to Continue", 23), "the title")
        prog.type("\r")
        self.wait_both("Press (R) to Retrun to BBS", 19)

    def light_green(self, screen, row, col):
        cell = screen.cell(row, col)
        return cell.fg == "green" and cell.bold

    def test_chat_with_the_local_display_off(self):
        caller, console = self.caller_line, self.console
        self.to_menu()
        console.type(F9)
        self.wait(lambda: self.blank(console, range(1, 26)), "the local display off")
        self.assertIn("Press (R) to Retrun to BBS", caller.row_text(19))

        console.type(F10)
        self.wait_both("Sysop CHAT active at ", 1)
        self.assertTrue(self.blank(caller, range(2, 24)))
        # Both sides type into one chat: each waits for the other's Enter to be shown (the
        # cursor at the start of the next row) before typing, or the keys interleave; the
        # sysop's Esc ends the chat, so it too waits for the caller's last Enter.
        caller.type("Hello sysop\r")
        self.wait_both_at_row_start("Hello sysop", 3)
        console.type("Hi caller, what can I do?\r")
        self.wait_both_at_row_start("Hi caller, what can I do?", 4)
        for screen in (caller, console):
            self.assertTrue(self.light_green(screen, 3, 1))
            self.assertTrue(self.light_green(screen, 4, 1))
        # Keys from the caller are never the sysop's: an F9 sent on the line changes nothing.
        caller.type(F9 + b"ok\r")
        self.wait_both_at_row_start("[20~ok", 5)

        console.type(ESC)
        self.wait(lambda: self.on_screen(caller, "Sysop CHAT ended at "), "the end of the chat")
        self.wait(lambda: self.blank(console, range(1, 26)), "the local screen blank again")
        self.wait(lambda: self.on_screen(caller, "Press (ENTER) to Continue", 23), "the pause")
        self.assertTrue(self.blank(console, range(1, 26)))
        caller.type("\r")
        # The caller's screen is repainted from the local screen as saved at the start of the
        # chat, which was dark; the menu's input goes on where it was. The screen is blank
        # from the first byte of the replay on, so the wait is for the cursor put back too.
        self.wait(lambda: self.blank(caller) and caller.cursor() == (20, 30),
                  "the replayed screen with the cursor at the menu's input")
        caller.type("c")
        self.wait(lambda: self.on_screen(caller, PROTOCOLS_SHOWN), "the protocols")
        self.assertTrue(self.blank(console, range(1, 26)))  # the display stays off
        caller.type("a")
        self.wait(lambda: self.on_screen(caller, "Press (R) to Retrun to BBS", 19), "the menu")
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")

    def test_chat_replays_the_callers_screen(self):
        caller, console = self.caller_line, self.console
        self.to_menu()
        before = [caller.row_text(r) for r in range(1, 24)]
        console.type(F10)
        self.wait_both("Sysop CHAT active at ", 1)
        console.type("Any questions?\r")
        self.wait_both_at_row_start("Any questions?", 3)
        caller.type("No, thanks\r")
        self.wait_both_at_row_start("No, thanks", 4)
        console.type(ESC)
        self.wait_both("Sysop CHAT ended at ")
        self.wait(lambda: self.on_screen(caller, "Press (ENTER) to Continue", 23), "the pause")
        caller.type("\r")
        self.wait_both("Press (R) to Retrun to BBS", 19)
        self.wait(lambda: [caller.row_text(r) for r in range(1, 24)] == before,
                  "the caller's screen as it was")
        self.assertEqual(caller.cell(9, 20).fg, "cyan")  # its colours too
        self.assertEqual([console.row_text(r) for r in range(1, 24)], before)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)

    def test_shell_on_the_console(self):
        caller, console = self.caller_line, self.console
        self.to_menu()
        before = [caller.row_text(r) for r in range(1, 24)]
        console.type(F5)
        self.wait(lambda: self.on_screen(caller, "Sysop has exited to DOS ...", 21),
                  "the caller told")
        self.wait(lambda: b"sysop$ " in console.output, "the shell's prompt")
        console.type("echo hello > marker\r")
        marker = os.path.join(self.door, "marker")
        self.wait(lambda: read_file(marker) == b"hello\n", "the command run in the shell")
        self.assertIn("Press (R) to Retrun to BBS", caller.row_text(19))  # still waiting
        console.type("exit\r")
        self.wait(lambda: self.on_screen(caller, "I'm back. Thanks for waiting!", 3),
                  "the sysop back")
        self.wait(lambda: self.on_screen(caller, "Press (ENTER) to Continue", 23), "the pause")
        caller.type("\r")
        self.wait(lambda: [caller.row_text(r) for r in range(1, 24)] == before,
                  "the caller's screen replayed")
        self.wait(lambda: [console.row_text(r) for r in range(1, 24)] == before,
                  "the console drawn again")
        # The session goes on at the menu.
        caller.type("c")
        self.wait_both(PROTOCOLS_SHOWN)
        caller.type("b")
        self.wait_both("Protocol: Ymodem", 12)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")


if __name__ == "__main__":
    unittest.main()
