"""dsz end to end: the real front sends over a pty or a socket to real lrzsz receivers.

The caller's side is a relay between dsz's line and the receiver's own pty, so a test can see
every byte dsz puts on the line, and can stall the line, hang it up or cancel at a chosen point
of the transfer. Every wait is a deadline (select, Popen.wait), never a fixed sleep.
"""

import fcntl
import os
import random
import select
import signal
import socket
import subprocess
import termios
import threading
import time
import tty
import unittest

from ptyharness import program, scratch_dir

DSZ = program("tools/dsz/dsz")
CAN_SEQUENCE = b"\x18" * 8 + b"\x08" * 8  # lrzsz's own cancel: eight Ctrl-X, eight backspaces
# Texts of dsz and lrzsz that belong on the sysop's console and never on the caller's line.
CONSOLE_TEXTS = [b"dsz:", b"Transfer complete", b"Sending", b" cps"]
DEADLINE = 60.0


def payload(size, seed=8):
    """size bytes holding every byte value, the rest random; size a multiple of 128."""
    data = bytes(range(256)) * 4
    return data + random.Random(seed).randbytes(size - len(data))


def write_all(fd, data):
    view = memoryview(data)
    while view:
        done = os.write(fd, view)
        view = view[done:]


def raw_pty():
    """A pty pair with the slave in raw mode, as the door leaves the caller's line."""
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave


class Relay(threading.Thread):
    """Carries bytes between dsz's line and the receiver, and keeps what dsz sent.

    The receiver's end is written only as fast as the receiver reads, and once the receiver
    has ended (its end of the socket closed), dsz's bytes are dropped, as a line to a caller
    who left.
    at(n, action) runs action (in the relay) once n bytes from dsz have passed: pause (nobody
    reads the line any more), hang_up (the line's far end is closed) or anything else. With a
    rate (bytes a second) the line is read no faster than that, as a slow connection's far end
    reads it.
    """

    def __init__(self, line, receiver, close_line, rate=None):
        super().__init__(daemon=True)
        self.rate = rate
        self._next_read = time.monotonic()  # with a rate: when the line may be read again
        self.line = line
        self.receiver = receiver
        self._close_line = close_line
        self.sent = bytearray()
        self.actions = []
        self.paused_at = None
        self._pending = b""  # dsz's bytes not yet taken by the receiver
        self._done = threading.Event()
        os.set_blocking(self._fd(receiver), False)

    def at(self, count, action):
        self.actions.append([count, action])

    def pause(self):
        self.paused_at = time.monotonic()

    def hang_up(self):
        self._close_line()
        self.line = None

    def inject(self, data):
        write_all(self._fd(self.line), data)

    @staticmethod
    def _fd(end):
        return end.fileno() if isinstance(end, socket.socket) else end

    def stop(self):
        self._done.set()
        self.join(5)

    def _running(self):
        return not self._done.is_set() and self.line is not None and self.paused_at is None

    def _from_receiver(self):
        """Passes on what the receiver wrote; False when it has nothing more to say."""
        try:
            data = os.read(self._fd(self.receiver), 65536)
        except BlockingIOError:
            return True
        except OSError:
            data = b""
        if not data:
            return False
        write_all(self._fd(self.line), data)
        return True

    def _from_line(self):
        try:
            data = os.read(self._fd(self.line), 4096 if self.rate else 65536)
        except OSError:
            data = b""
        if self.rate:
            self._next_read = max(self._next_read, time.monotonic()) + len(data) / self.rate
        if not data:
            self.line = None
            return
        self.sent += data
        if self.receiver is not None:
            self._pending += data
        for action in self.actions:
            if action[1] is not None and len(self.sent) >= action[0]:
                run, action[1] = action[1], None
                run()

    def run(self):
        while self._running():
            wait = self._next_read - time.monotonic() if self.rate else 0
            reads = [self._fd(self.line)] if not self._pending and wait <= 0 else []
            writes = []
            if self.receiver is not None:
                reads.append(self._fd(self.receiver))
                if self._pending:
                    writes.append(self._fd(self.receiver))
            timeout = min(0.2, wait) if wait > 0 else 0.2
            readable, writable, _ = select.select(reads, writes, [], timeout)
            if self.receiver is not None and self._fd(self.receiver) in readable:
                if not self._from_receiver():
                    self.receiver, self._pending = None, b""
            if self.receiver is not None and self._fd(self.receiver) in writable:
                try:
                    done = os.write(self._fd(self.receiver), self._pending)
                    self._pending = self._pending[done:]
                except BlockingIOError:
                    pass
                except OSError:
                    self.receiver, self._pending = None, b""
            if self._running() and self._fd(self.line) in readable:
                self._from_line()
        self._done.wait()


class DszCase(unittest.TestCase):
    """A temporary BBS drive C: with the files, a receiving directory and the processes."""

    def setUp(self):
        self.root = scratch_dir(self, "dsz_e2e_")
        self.files = os.path.join(self.root, "drive_c", "files")
        self.received = os.path.join(self.root, "received")
        os.makedirs(self.files)
        os.makedirs(self.received)
        self.processes = []
        self.addCleanup(self._end_processes)

    def _end_processes(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.kill()
            proc.wait()

    def put_file(self, name, data):
        with open(os.path.join(self.files, name), "wb") as f:
            f.write(data)

    def start_receiver(self, argv):
        """Starts a real lrzsz receiver in the receiving directory, on a socket; returns it and
        its end for the relay. (On a pty, rb and rx flush their input right after each ACK,
        which loses the next block when the sender answers within microseconds, as it does
        here; a socket has no input queue to flush.)"""
        log = open(os.path.join(self.root, "receiver.err"), "wb")
        self.addCleanup(log.close)
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        proc = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=log, cwd=self.received)
        theirs.close()
        self.processes.append(proc)
        return proc, ours

    def start_dsz(self, command_text, line_kind, stall=30, console_kind="file"):
        """Starts dsz as the door does: the command text split at blanks, "dSZ" as argv[0],
        the line on standard input and output (on a pty, as its controlling terminal), standard
        error to the sysop's console: a file, or with console_kind "terminal" a pty in raw mode.
        Returns the process and the line's far end."""
        words = command_text.split(" ")
        words = [word for word in words if word]
        env = dict(os.environ, KAVRIN_DRIVE_C=os.path.join(self.root, "drive_c"),
                   KAVRIN_DSZ_STALL=str(stall))
        self.console_path = os.path.join(self.root, "console.err")
        self.console_terminal = None
        if console_kind == "terminal":
            self.console_terminal, console = raw_pty()
            self.console_seen = b""
            self.addCleanup(os.close, self.console_terminal)
            self.addCleanup(os.close, console)
        else:
            console = open(self.console_path, "wb")
            self.addCleanup(console.close)
        if line_kind == "pty":
            master, slave = raw_pty()
            self.line_slave = slave
            self.addCleanup(os.close, slave)
            self.modes_before = termios.tcgetattr(slave)

            def controlling_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            proc = subprocess.Popen(words, executable=DSZ, stdin=slave, stdout=slave,
                                    stderr=console, env=env, cwd=self.root,
                                    start_new_session=True, preexec_fn=controlling_terminal)
            far = master
            self.line_open = True

            def close_line():
                if self.line_open:
                    self.line_open = False
                    os.close(master)
        else:
            # A socket that carries plain bytes; telnet on a socket is test_telnet.py's.
            env["KAVRIN_SOCKET"] = "raw"
            far, near = socket.socketpair()
            proc = subprocess.Popen(words, executable=DSZ, stdin=near, stdout=near, stderr=console,
                                    env=env, cwd=self.root)
            near.close()
            close_line = far.close
        self.close_line = close_line
        self.addCleanup(close_line)
        self.processes.append(proc)
        return proc, far

    def console(self):
        if self.console_terminal is not None:
            while select.select([self.console_terminal], [], [], 0)[0]:
                self.console_seen += os.read(self.console_terminal, 65536)
            return self.console_seen
        with open(self.console_path, "rb") as f:
            return f.read()

    def console_tail(self):
        """The end of the console, for a failure message."""
        return self.console()[-600:]

    def received_file(self, name):
        with open(os.path.join(self.received, name), "rb") as f:
            return f.read()

    def wait_exit(self, proc, timeout=DEADLINE):
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("dsz did not end within %s s; console:\n%s" % (timeout, self.console_tail()))

    def transfer(self, command_text, receiver_argv, line_kind="pty", stall=30, actions=(),
                 console_kind="file"):
        """Runs one transfer through the relay; returns dsz's exit code and the relay."""
        receiver, receiver_end = self.start_receiver(receiver_argv)
        dsz, line = self.start_dsz(command_text, line_kind, stall=stall, console_kind=console_kind)
        relay = Relay(line, receiver_end, self.close_line)
        for count, make_action in actions:
            relay.at(count, make_action(relay, receiver, dsz))
        relay.start()
        self.addCleanup(relay.stop)
        code = self.wait_exit(dsz)
        return code, relay

    def assert_console_only(self, relay):
        """Progress was shown on the console and none of it went to the caller's line."""
        console = self.console()
        self.assertIn(b"dsz: ", console)
        for text in CONSOLE_TEXTS:
            self.assertNotIn(text, bytes(relay.sent), "%r on the caller's line" % text)

    def assert_line_modes_kept(self):
        self.assertEqual(termios.tcgetattr(self.line_slave), self.modes_before,
                         "the line's modes were not given back")


class SendTest(DszCase):
    def test_each_protocol_sends_the_file_byte_for_byte(self):
        # The sysop's utility writes the record upper-cased; the file on disk is lower-case.
        # Xmodem pads to whole 128-byte blocks, so the size is a multiple of 128.
        data = payload(300 * 1024)
        cases = [
            ("Zmodem over a pty", "sz", ["rz"], "pty", b"Sending: report.zip"),
            ("Ymodem over a pty", "sb", ["rb"], "pty", b"Sending: report.zip"),
            ("Xmodem over a pty", "sx", ["rx", "--", "report.zip"], "pty", b"report.zip, 2400 blocks"),
            ("Zmodem over a socket", "sz", ["rz"], "socket", b"Sending: report.zip"),
        ]
        self.put_file("report.zip", data)
        for name, command, receiver, line_kind, progress in cases:
            with self.subTest(name):
                received = os.path.join(self.received, "report.zip")
                if os.path.exists(received):
                    os.remove(received)
                text = "dSZ 2 %s C:\\FILES\\REPORT.ZIP   " % command
                code, relay = self.transfer(text, receiver, line_kind)
                self.assertEqual(code, 0, self.console_tail())
                self.assertTrue(self.received_file("report.zip") == data, "file differs")
                self.assertIn(progress, self.console())
                self.assertIn(b"transfer complete", self.console())
                self.assert_console_only(relay)
                if line_kind == "pty":
                    self.assert_line_modes_kept()

    def test_dsz_port_form_and_a_name_that_looks_like_an_option(self):
        # The name comes from the box file: "--help" must be sent as a file, not read as an
        # option of sz.
        data = payload(64 * 1024, seed=3)
        with open(os.path.join(self.root, "--help"), "wb") as f:
            f.write(data)
        code, relay = self.transfer("dsz port 1 handshake both sz --help", ["rz"])
        self.assertEqual(code, 0, self.console_tail())
        self.assertTrue(self.received_file("--help") == data, "file differs")
        self.assertIn(b"ignored on this system: handshake both", self.console())


class FailureTest(DszCase):
    BIG = 1024 * 1024  # large enough to be cut in the middle

    def setUp(self):
        super().setUp()
        self.data = payload(self.BIG, seed=5)
        self.put_file("big.bin", self.data)

    def test_missing_file_fails_and_sends_nothing(self):
        dsz, line = self.start_dsz("dSZ 2 sz C:\\FILES\\NOTHERE.ZIP", "pty")
        self.assertEqual(self.wait_exit(dsz), 1)
        self.assertIn(b"file not found: C:\\FILES\\NOTHERE.ZIP", self.console())
        ready, _, _ = select.select([line], [], [], 0)
        self.assertEqual(ready, [], "something was sent for a missing file")

    def test_receiver_skipping_the_file_fails(self):
        # rz without -y skips a file it already has; sz then exits 0 and says "skipped".
        existing = b"the caller's own copy\n"
        with open(os.path.join(self.received, "big.bin"), "wb") as f:
            f.write(existing)
        code, relay = self.transfer("dSZ 2 sz C:\\FILES\\BIG.BIN", ["rz"])
        self.assertEqual(code, 1, self.console_tail())
        self.assertIn(b"skipped", self.console())
        self.assertIn(b"transfer failed: the receiver skipped the file", self.console())
        self.assertEqual(self.received_file("big.bin"), existing)
        self.assert_line_modes_kept()

    def test_cancel_fails(self):
        def kill_receiver(relay, receiver, dsz):
            return lambda: receiver.send_signal(signal.SIGTERM)  # rz sends its cancel and ends

        def send_cancel(relay, receiver, dsz):
            return lambda: relay.inject(CAN_SEQUENCE)

        cases = [("receiver killed", kill_receiver), ("Ctrl-X sequence", send_cancel)]
        for name, action in cases:
            with self.subTest(name):
                start = time.monotonic()
                code, relay = self.transfer("dSZ 2 sz C:\\FILES\\BIG.BIN", ["rz"], stall=30,
                                            actions=[(128 * 1024, action)])
                self.assertEqual(code, 1, self.console_tail())
                self.assertLess(time.monotonic() - start, 30, "ended by the stall, not the cancel")
                self.assertNotIn(b"no progress", self.console())
                self.assert_line_modes_kept()

    def test_sender_killed_fails_and_line_modes_are_given_back(self):
        # sz killed outright cannot put the line's modes back; dsz must.
        def kill_sender(relay, receiver, dsz):
            def run():
                with open("/proc/%d/task/%d/children" % (dsz.pid, dsz.pid)) as f:
                    for pid in f.read().split():
                        os.kill(int(pid), signal.SIGKILL)
            return run

        code, relay = self.transfer("dSZ 2 sz C:\\FILES\\BIG.BIN", ["rz"],
                                    actions=[(128 * 1024, kill_sender)])
        self.assertEqual(code, 1, self.console_tail())
        self.assertIn(b"ended by Killed", self.console())
        self.assert_line_modes_kept()

    def test_stalled_line_fails_after_the_stall_time(self):
        # The sysop watches on a terminal: the front's figure, written over itself, says how far
        # it got while the line stood still.
        code, relay = self.transfer("dSZ 2 sz C:\\FILES\\BIG.BIN", ["rz"], stall=2,
                                    actions=[(128 * 1024, lambda relay, r, d: relay.pause)],
                                    console_kind="terminal")
        ended = time.monotonic()
        self.assertEqual(code, 1, self.console_tail())
        self.assertIsNotNone(relay.paused_at)
        self.assertGreaterEqual(ended - relay.paused_at, 1.5, "ended before the stall time")
        self.assertIn(b"no progress on the line for 2 seconds", self.console())
        self.assertRegex(self.console(), rb"\rdsz: [0-9,]+ of 1,048,576 bytes, [0-9,]+ cps, ")
        self.assert_line_modes_kept()

    def test_hang_up_fails(self):
        for line_kind in ["pty", "socket"]:
            with self.subTest(line_kind):
                start = time.monotonic()
                code, relay = self.transfer("dSZ 2 sz C:\\FILES\\BIG.BIN", ["rz"], line_kind,
                                            stall=30,
                                            actions=[(128 * 1024, lambda relay, r, d: relay.hang_up)])
                self.assertEqual(code, 1, self.console_tail())
                self.assertLess(time.monotonic() - start, 30, "ended by the stall, not the hang-up")
                self.assertNotIn(b"no progress", self.console())

    def test_receive_commands_are_refused(self):
        dsz, line = self.start_dsz("dsz port 1 rz", "socket")
        self.assertEqual(self.wait_exit(dsz), 1)
        self.assertIn(b"receiving files is not supported", self.console())


if __name__ == "__main__":
    unittest.main()
