"""Pseudo-terminal harness for end-to-end tests.

Starts a real program on a pty, renders what it writes with pyte (a terminal emulator we did
not write), and lets a test wait for text under a deadline, type keys, read rows and the
colours of cells, and collect the exit code. Nothing here sleeps a fixed time: every wait is
select() on the pty under a deadline.

    with PtyProgram([exe, "C:\\SF"], cwd=tmp) as prog:
        prog.wait_for_text("Do You Want")
        prog.type("y\r")
        assert prog.wait_exit() == 0
"""

import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

import pyte

DEFAULT_TIMEOUT = 10.0


class Timeout(AssertionError):
    """A wait ran past its deadline; the message shows the screen as it was."""


def build_dir():
    """The build directory under test (NESTORA_BUILD), where the programs are."""
    return os.environ.get("NESTORA_BUILD", os.path.join(source_dir(), "build", "debug"))


def source_dir():
    return os.environ.get(
        "NESTORA_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def program(relative):
    """The path of a built program, e.g. program("zunousf/zunousf")."""
    return os.path.join(build_dir(), relative)


def scratch_dir(test, prefix):
    """A new directory under $TMPDIR (else /tmp), removed with all it holds when `test` ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, path, ignore_errors=True)
    return path


def _set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class _AnsweringScreen(pyte.Screen):
    """A pyte screen that can send the terminal's answers (cursor position report) back."""

    def __init__(self, cols, rows, reply):
        super().__init__(cols, rows)
        self._reply = reply

    def write_process_input(self, data):
        if self._reply:
            self._reply(data)


class Terminal:
    """The far side of a pty master: a pyte screen fed from the master, keys typed into it.

    Rows and columns count from 1, as the system's screens do. The terminal speaks UTF-8, or
    with charset="cp437" is a one-byte terminal (as a DOS terminal or SyncTERM is): each byte
    is one character, and its rows read as code page 437.
    """

    def __init__(self, master_fd, rows=25, cols=80, answer_queries=False, charset="utf-8"):
        self.fd = master_fd
        self.rows = rows
        self.cols = cols
        self.charset = charset
        self.output = bytearray()  # every byte read from the program, for exact checks
        self.closed = False
        self.screen = _AnsweringScreen(cols, rows, self._reply if answer_queries else None)
        self.stream = pyte.ByteStream(self.screen)
        self.stream.use_utf8 = charset == "utf-8"

    def _reply(self, text):
        os.write(self.fd, text.encode("utf-8"))

    # Reading -----------------------------------------------------------------------------

    def pump(self, timeout=0.0):
        """Reads what has arrived within `timeout` seconds; False once the other side is gone."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: every slave descriptor is closed
            data = b""
        if not data:
            self.closed = True
            return False
        self.output += data
        self.stream.feed(data)
        return True

    def wait_until(self, condition, timeout=DEFAULT_TIMEOUT, what="condition"):
        """Reads output until condition() holds; raises Timeout with the screen otherwise."""
        deadline = time.monotonic() + timeout
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("timed out waiting for %s; screen:\n%s" % (what, self.dump()))
            if not self.pump(min(left, 0.5)) and not condition():
                raise Timeout("program gone while waiting for %s; screen:\n%s" % (what, self.dump()))
        return True

    def wait_for_text(self, text, timeout=DEFAULT_TIMEOUT, row=None):
        """Waits until `text` is on the screen (or on `row`); returns the row it is on."""
        found = []

        def present():
            rows = [row] if row else range(1, self.rows + 1)
            for r in rows:
                if text in self.row_text(r):
                    found.append(r)
                    return True
            return False

        self.wait_until(present, timeout, repr(text))
        return found[0]

    def wait_for_output(self, data, timeout=DEFAULT_TIMEOUT):
        """Waits until the raw output holds `data` (bytes)."""
        self.wait_until(lambda: data in self.output, timeout, repr(data))

    def drain(self, timeout=DEFAULT_TIMEOUT):
        """Reads until the other side closes."""
        self.wait_until(lambda: self.closed, timeout, "end of output")

    # Typing ------------------------------------------------------------------------------

    def type(self, keys):
        """Types text (str, sent as UTF-8) or bytes."""
        if isinstance(keys, str):
            keys = keys.encode("utf-8")
        os.write(self.fd, keys)

    # Looking -----------------------------------------------------------------------------

    def row_text(self, row):
        """Row `row` (from 1) as text, trailing blanks kept (80 characters)."""
        line = self.screen.buffer[row - 1]
        text = "".join(line[c].data for c in range(self.cols))
        if self.charset == "utf-8":
            return text
        return text.encode("latin-1").decode(self.charset)  # pyte keeps each byte as U+00xx

    def text(self):
        return [self.row_text(r).rstrip() for r in range(1, self.rows + 1)]

    def cell(self, row, col):
        """The pyte character at row, col (from 1): .data, .fg, .bg, .bold, .blink, .reverse."""
        return self.screen.buffer[row - 1][col - 1]

    def cursor(self):
        """The cursor as (row, col) from 1."""
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def dump(self):
        return "\n".join("%2d|%s" % (i + 1, line) for i, line in enumerate(self.text()))


def open_terminal(rows=25, cols=80, answer_queries=False, charset="utf-8"):
    """A second pty pair: returns (Terminal on the master, slave fd, slave path).

    The test owns the slave: hand its path to a program (a caller's line, a sysop console)
    and close the fd when done.
    """
    master, slave = pty.openpty()
    _set_size(slave, rows, cols)
    return Terminal(master, rows, cols, answer_queries, charset), slave, os.ttyname(slave)


class PtyProgram(Terminal):
    """A program started on its own pty as its controlling terminal (stdin, stdout, stderr)."""

    def __init__(self, argv, cwd=None, env=None, rows=25, cols=80, answer_queries=False,
                 charset="utf-8"):
        master, slave = pty.openpty()
        _set_size(slave, rows, cols)
        super().__init__(master, rows, cols, answer_queries, charset)
        full_env = dict(os.environ)
        full_env.setdefault("LANG", "C.UTF-8")
        full_env["TERM"] = "xterm"
        if env:
            full_env.update(env)

        def make_controlling_tty():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        try:
            self.process = subprocess.Popen(
                argv, cwd=cwd, env=full_env, stdin=slave, stdout=slave, stderr=slave,
                start_new_session=True, preexec_fn=make_controlling_tty, close_fds=True)
        finally:
            os.close(slave)
        self.returncode = None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Reads the rest of the output and returns the exit code (negative: killed by signal)."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("program still running; screen:\n%s" % self.dump())
            if not self.pump(min(left, 0.2)):
                try:
                    self.process.wait(timeout=max(0.01, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    raise Timeout("program still running; screen:\n%s" % self.dump())
        while self.pump(0.0) and select.select([self.fd], [], [], 0)[0]:
            pass
        self.returncode = self.process.returncode
        return self.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        try:
            os.close(self.fd)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
