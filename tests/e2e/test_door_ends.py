"""How the door ends where a BBS runs it, end to end: a caller whose program stops reading,
signals from the BBS, start-up failures told on standard error. The real zuno on
pseudo-terminals; every wait is under a deadline, never a fixed sleep.
"""

import fcntl
import os
import signal
import struct
import termios
import time
import unittest

import ptyharness as h
from test_zuno import ZUNO, Node, door_sys


def bytes_waiting(fd):
    """How many bytes the program has written to the pty and nobody has read (FIONREAD)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def wait_for(condition, what, timeout=h.DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise h.Timeout("timed out waiting for " + what)
        time.sleep(0.02)


class StalledCallerTest(Node, unittest.TestCase):
    def test_a_caller_who_stops_reading_is_ended_by_the_time_limit(self):
        # A title far larger than the pseudo-terminal holds, a minute left, and a caller whose
        # program never reads the line: the time limit must still end the session while the
        # title waits to go out.
        with open(os.path.join(self.door, "NESTO1.DAT"), "wb") as f:
            f.write(b"A welcome line of the board's long title screen.\r\n" * 8000)
        self.write_drop(door_sys(minutes=1))
        console, console_slave, console_path = h.open_terminal()
        self.addCleanup(os.close, console_slave)
        prog = h.PtyProgram([ZUNO, "ZUNO.CFG", "/FD"], cwd=self.door,
                            env=dict(self.env, KAVRIN_CONSOLE=console_path,
                                     KAVRIN_CALLER_CHARSET="cp437"))
        self.programs.append(prog)
        # The ANSI question is answered without reading it: once its bytes wait on the line.
        wait_for(lambda: bytes_waiting(prog.fd) >= len(b" \x1b[6n"), "the ANSI question")
        prog.type(b"\x1b[1;1R")
        console.wait_for_text("Sorry, but your time has expired!", timeout=15)
        self.assertIsNone(prog.process.poll(), "the farewell still waits for the caller")
        # The caller hangs up without ever having read: the door ends at once.
        os.close(prog.fd)
        prog.closed = True
        self.assertEqual(prog.process.wait(timeout=5), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")
        self.assertEqual(self.drop_line(29), b"7")
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)


if __name__ == "__main__":
    unittest.main()
