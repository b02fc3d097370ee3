"""The sysop's spy end to end: the real zuno headless in FOSSIL mode with its caller on one
pseudo-terminal, and the real kavrin-spy on another, both screens rendered by pyte; a spy that
never reads, a stranger refused, and a door killed and started again, over the door's real
Unix socket. Every wait is under a deadline, never a fixed sleep.
"""

import fcntl
import os
import select
import signal
import socket
import stat
import struct
import subprocess
import termios
import time
import unittest

import ptyharness as h
from test_zuno import ZUNO, Node

SPY = h.program("tools/spy/kavrin-spy")

F5 = b"\x1b[15~"
F10 = b"\x1b[21~"
ESC = b"\x1b"
DETACH = b"\x1d"  # Ctrl-]
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


def frame(kind, payload=b""):
    return kind + struct.pack(">H", len(payload)) + payload


class RawSpy:
    """A spy written against the socket's frames, for what kavrin-spy would never do."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""

    def attach(self):
        self.sock.sendall(frame(b"A", b"utf-8"))

    def frames(self, timeout, until=None):
        """The frames that come until nothing has come for `timeout` seconds (or `until` came)."""
        frames = []
        while (until is None or len(frames) < until) and select.select([self.sock], [], [], timeout)[0]:
            data = self.sock.recv(1 << 20)
            if not data:
                break
            self.buffer += data
            while len(self.buffer) >= 3:
                length = struct.unpack(">H", self.buffer[1:3])[0]
                if len(self.buffer) < 3 + length:
                    break
                frames.append((self.buffer[:1], self.buffer[3:3 + length]))
                self.buffer = self.buffer[3 + length:]
        return frames

    def close(self):
        self.sock.close()


def screen_rows(cells):
    """The rows of a spy's cells as text; cells that are not printable ASCII show as None."""
    rows = []
    for row in range(25):
        chars = []
        for col in range(80):
            ch = cells[2 * (row * 80 + col)]
            chars.append(chr(ch) if 32 <= ch < 127 else None)
        rows.append(chars)
    return rows


class SpyTest(Node, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.spy_dir = self.env["KAVRIN_SPY_DIR"]
        self.socket = os.path.join(self.spy_dir, "node1.sock")

    def start_door(self, stderr_file=None):
        """The door headless, its caller on a pty; standard error to a file when given."""
        if stderr_file is None:
            return self.caller()
        argv = ["/bin/sh", "-c", 'exec "$0" "$@" 2>>"$DOOR_STDERR"', ZUNO, "ZUNO.CFG", "/FD"]
        env = dict(self.env, DOOR_STDERR=stderr_file)
        prog = h.PtyProgram(argv, cwd=self.door, env=env, answer_queries=True)
        self.programs.append(prog)
        return prog

    def spy(self, *args, env=None):
        prog = h.PtyProgram([SPY, "--dir", self.spy_dir] + list(args), env=env)
        self.programs.append(prog)
        return prog

    def listing(self):
        return subprocess.run([SPY, "--dir", self.spy_dir], capture_output=True, text=True,
                              timeout=10)

    def wait_listening(self, pid=None):
        """Waits until the door's socket answers (and, given a pid, is that door's)."""
        deadline = time.monotonic() + h.DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            out = self.listing().stdout
            if "John Doe" in out and (pid is None or self.listed_pid() == pid):
                return out
            time.sleep(0.05)
        raise h.Timeout("no spy socket answering in %s" % self.spy_dir)

    def listed_pid(self):
        raw = RawSpy(self.socket)
        try:
            (kind, payload), = raw.frames(h.DEFAULT_TIMEOUT, until=1)
        finally:
            raw.close()
        fields, at = [], 0
        while at < len(payload):
            fields.append(payload[at + 1:at + 1 + payload[at]])
            at += 1 + payload[at]
        return int(fields[6])

    def both(self, a, b, condition, what, timeout=h.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise h.Timeout("timed out waiting for %s\n%s\n--\n%s" % (what, a.dump(), b.dump()))
            a.pump(0.02)
            b.pump(0.02)

    def on(self, screen, text, row=None):
        rows = [row] if row else range(1, screen.rows + 1)
        return any(text in screen.row_text(r) for r in rows)

    def test_spy_watches_chats_and_detaches_with_the_door_going_on(self):
        caller = self.start_door()
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        listed = self.wait_listening()
        self.assertRegex(listed, r"\n +1  Nestora 1\.1 +John Doe +\d+  0:00:\d\d\n")

        spy = self.spy("1")
        spy.wait_for_text("Press (ENTER) to Continue", row=23)
        self.assertIn("Ctrl-] detaches", spy.row_text(25))
        # The caller's screen as the caller sees it; its code page 437 drawn as on the console
        # (this caller's pyte reads UTF-8, so only its plain rows compare letter for letter).
        for row in range(1, 24):
            if "\ufffd" not in caller.row_text(row):
                self.assertEqual(spy.row_text(row), caller.row_text(row))
        self.assertIn("\u2554\u2550\u2550", spy.row_text(1))  # the title's box corner and line

        caller.type("\r")
        self.both(caller, spy, lambda: self.on(spy, "Press (R) to Retrun to BBS", 19), "the menu")
        spy.type(F10)
        self.both(caller, spy, lambda: self.on(caller, "Sysop CHAT active at ", 1) and
                  self.on(spy, "Sysop CHAT active at ", 1), "the chat")
        spy.type("Hello from the sysop\r")
        # The caller types once the sysop's Enter has been taken (the cursor at the next row's
        # start), or the keys of the two go into one line.
        self.both(caller, spy, lambda: self.on(caller, "Hello from the sysop", 3) and
                  caller.cursor() == (4, 1), "the sysop's line and the cursor below it")
        mark = len(caller.output)
        caller.type("Hello back\r")
        # The chat waits for the next line once it has put the cursor at that line's start in
        # the typing colour: the last bytes before the wait. The cursor is at (5, 1) before
        # they come, so it alone does not say that the output is complete.
        next_line = b"\x1b[5;1f\x1b[1;36;40m\x1b[0m"
        self.both(caller, spy, lambda: self.on(spy, "Hello back", 4) and caller.cursor() == (5, 1)
                  and next_line in caller.output[mark:],
                  "the caller's line, and the chat waiting for the next")

        # F5 needs the node's console: the spy is told, the caller sees nothing of it.
        before = bytes(caller.output)
        spy.type(F5)
        self.both(caller, spy, lambda: self.on(spy, "not available over a spy", 25), "the note")
        self.assertEqual(bytes(caller.output), before)

        spy.type(ESC)
        self.both(caller, spy, lambda: self.on(caller, "Sysop CHAT ended at "), "the chat's end")
        spy.type(DETACH)
        self.assertEqual(spy.wait_exit(), 0)
        self.assertIn(b"detached from node 1", spy.output)
        self.assertIn(LEAVE_ALTERNATE_SCREEN, spy.output)

        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")
        self.assertFalse(os.path.exists(self.socket))

    def test_a_door_that_ends_ends_its_spy_with_a_line(self):
        caller = self.start_door()
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening()
        spy = self.spy("1")
        spy.wait_for_text("Press (ENTER) to Continue", row=23)
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual(spy.wait_exit(), 0)
        self.assertTrue(bytes(spy.output).endswith(
            LEAVE_ALTERNATE_SCREEN + b"kavrin-spy: node 1: the session ended\r\n"),
            bytes(spy.output[-120:]))

    def test_a_spy_that_never_reads_slows_nobody_and_gets_the_whole_screen_after(self):
        caller = self.start_door()
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening()
        stuck = RawSpy(self.socket)
        stuck.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stuck.attach()
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)

        # Screens for the caller while the spy reads nothing.
        slowest = 0.0
        # Each screen is waited for to its end, since a key typed while a screen file is still
        # being shown stops the showing instead of choosing.
        def protocols():
            return self.on(caller, "Any other key keeps the protocol.", 17)

        def menu(name):
            return lambda: (self.on(caller, "Protocol: " + name, 12) and
                            self.on(caller, "Press (R) to Retrun to BBS", 19))

        steps = ((b"c", protocols), (b"a", menu("Zmodem")), (b"c", protocols), (b"b", menu("Ymodem")))
        # The door sends a spy a frame at most every few dozen milliseconds, so filling the
        # socket takes seconds of changes: they go on until what waits for the spy has not grown
        # for a second (the door holds the rest back).
        def waiting():
            return struct.unpack("i", fcntl.ioctl(stuck.sock, termios.FIONREAD, b"\0\0\0\0"))[0]

        queued, grown, changes = -1, time.monotonic(), 0
        while changes < 25 or time.monotonic() - grown < 1.0:
            changes += 1
            if waiting() > queued:
                queued, grown = waiting(), time.monotonic()
            for key, shown in steps:
                sent = time.monotonic()
                caller.type(key)
                caller.wait_until(shown, what="the screen after %r" % key)
                slowest = max(slowest, time.monotonic() - sent)
        self.assertLess(slowest, 3.0)

        # It reads again: frames come until it has caught up, the last one the whole screen.
        time.sleep(0.2)
        queued = waiting()
        frames = stuck.frames(1.0)
        # What the socket held, the one frame the door kept back for it and the whole screen it
        # is sent once it has caught up: nothing of what it missed was queued.
        self.assertLessEqual(sum(3 + len(payload) for _, payload in frames),
                             queued + 2 * (3 + 4004))
        caller.type("c")  # one more screen drawn once it has caught up
        caller.wait_until(protocols, what="the protocols")
        frames += stuck.frames(1.0)
        self.assertEqual(frames[0][0], b"I")
        screens = [payload for kind, payload in frames if kind == b"S"]
        self.assertGreaterEqual(len(screens), 2)  # the first, and the whole one again after
        cells = bytearray(screens[-1][4:])
        for kind, payload in frames[frames.index((b"S", screens[-1])) + 1:]:
            at = 4
            while kind == b"U" and at < len(payload):
                row, col, count = payload[at], payload[at + 1], payload[at + 2]
                start = 2 * ((row - 1) * 80 + col - 1)
                cells[start:start + 2 * count] = payload[at + 3:at + 3 + 2 * count]
                at += 3 + 2 * count
        for row, chars in enumerate(screen_rows(cells)[:23], start=1):
            if None not in chars:
                self.assertEqual("".join(chars), caller.row_text(row), "row %d" % row)
        stuck.close()
        caller.type("a")
        caller.wait_until(menu("Zmodem"), what="the menu")
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)

    def test_a_door_that_does_not_answer_is_listed_as_busy(self):
        caller = self.start_door()
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening()
        os.kill(caller.process.pid, signal.SIGSTOP)  # as a door is while a transfer runs
        try:
            listed = self.listing()
            self.assertEqual(listed.returncode, 0)
            self.assertIn("   1  (busy: a transfer or the sysop's shell runs there)", listed.stdout)
            attached = subprocess.run([SPY, "--dir", self.spy_dir, "1"], capture_output=True,
                                      text=True, timeout=10)
            self.assertEqual(attached.returncode, 1)
            self.assertIn("node 1 does not answer", attached.stderr)
        finally:
            os.kill(caller.process.pid, signal.SIGCONT)
        self.wait_listening()  # and answers again once it goes on
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the spy as another user")
    def test_another_user_is_refused_and_the_refusal_logged(self):
        door_stderr = os.path.join(self.root, "door.stderr")
        caller = self.start_door(stderr_file=door_stderr)
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening()
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", SPY,
                     "--dir", self.spy_dir, "1"]
        for path in (self.root, self.spy_dir):
            os.chmod(path, 0o755)

        # The socket's mode keeps another user out before the door hears of it ...
        refused = subprocess.run(as_nobody, capture_output=True, text=True, timeout=10)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("permission denied", refused.stderr)
        # ... and the door's own check does when the mode would let one in.
        os.chmod(self.socket, 0o666)
        refused = subprocess.run(as_nobody, capture_output=True, text=True, timeout=10)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("node 1 refused the connection", refused.stderr)
        with open(door_stderr) as f:
            logged = f.read()
        self.assertRegex(logged, r"zuno: spy connection from uid 65534 .*refused")
        self.assertNotIn("refused", "\n".join(caller.text()))

        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(caller.wait_exit(), 0)

    def test_a_killed_doors_socket_goes_to_the_next_door_of_the_node(self):
        first = self.start_door()
        first.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening(first.process.pid)
        os.kill(first.process.pid, signal.SIGKILL)
        first.process.wait()
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.socket).st_mode))  # left behind

        second = self.start_door()
        second.wait_for_text("Press (ENTER) to Continue", row=23)
        self.wait_listening(second.process.pid)

        # A door started on the node while the second runs gets no socket and says so, on
        # standard error only when that is not its caller's line.
        door_stderr = os.path.join(self.root, "third.stderr")
        third = self.start_door(stderr_file=door_stderr)
        fourth = self.start_door()
        # Both callers are read while either is waited for: each door asks its terminal
        # questions at the start and takes a caller who does not answer for one without ANSI.
        self.both(third, fourth, lambda: all(self.on(prog, "Press (ENTER) to Continue", 23)
                                             for prog in (third, fourth)), "both titles")
        with open(door_stderr) as f:
            self.assertIn("zuno: node 1 already has a session: this one runs without a spy socket",
                          f.read())
        self.assertNotIn(b"already has a session", bytes(fourth.output))
        self.assertEqual(self.listed_pid(), second.process.pid)
        for prog in (third, fourth, second):
            prog.type("\r")
            prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
            prog.type("r")
            self.assertEqual(prog.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.socket))


if __name__ == "__main__":
    unittest.main()
