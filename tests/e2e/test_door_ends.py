"""How the door ends where a BBS runs it, end to end: a caller whose program stops reading,
signals from the BBS, start-up failures told on standard error. The real zuno on
pseudo-terminals; every wait is under a deadline, never a fixed sleep.
"""

import fcntl
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest

import ptyharness as h
from test_dsz import Relay
from test_zuno import PAYLOAD, ZUNO, Node, door_sys


def bytes_waiting(fd):
    """How many bytes the program has written to the pty and nobody has read (FIONREAD)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def wait_for(condition, what, timeout=h.DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise h.Timeout("timed out waiting for " + what)
        time.sleep(0.02)


class LineNode(Node):
    """The node with the door in FOSSIL mode on a pseudo-terminal of its own and standard error
    in a file (where a BBS keeps what its doors tell the sysop). The line's modes are read
    through the master, which gives the slave's, before the door starts and after it ends."""

    def start_on_line(self, argv=("ZUNO.CFG", "/FD"), answer=True, env=None,
                      controlling_terminal=False):
        """The door on the line; with controlling_terminal, the line is its controlling
        terminal as well (a BBS on a pty runs its doors so), else it has none."""
        line, slave, _ = h.open_terminal(answer_queries=answer)
        self.addCleanup(os.close, line.fd)
        self.modes_before = termios.tcgetattr(line.fd)
        self.line = line
        self.stderr_path = os.path.join(self.root, "door.stderr")
        full_env = dict(os.environ, LANG="C.UTF-8", TERM="xterm", **self.env, **(env or {}))
        try:
            with open(self.stderr_path, "wb") as stderr:
                # A session of its own; either way the console is headless.
                line.process = subprocess.Popen(
                    [ZUNO] + list(argv), cwd=self.door, env=full_env, stdin=slave, stdout=slave,
                    stderr=stderr, start_new_session=True,
                    preexec_fn=(lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
                    if controlling_terminal else None)
        finally:
            os.close(slave)  # the door's alone, as a BBS hands it over
        self.addCleanup(self.end_process, line.process)
        return line

    @staticmethod
    def end_process(process):
        if process.poll() is None:
            process.kill()
            process.wait()

    def wait_end(self, line, timeout):
        """Reads the line until the door has ended; its exit code."""
        deadline = time.monotonic() + timeout
        while line.process.poll() is None:
            if time.monotonic() > deadline:
                raise h.Timeout("the door still runs after %.1f s; screen:\n%s" %
                                (timeout, line.dump()))
            line.pump(0.05)
        return line.process.returncode

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def assert_line_given_back(self):
        self.assertEqual(termios.tcgetattr(self.line.fd), self.modes_before,
                         "the line's modes were not given back")

    def assert_no_work_files_left(self):
        self.assertEqual(sorted(os.listdir(self.node)), ["DOOR.SYS"])
        self.assertNotIn("temp.dat", [n.lower() for n in os.listdir(self.door)])


def children(pid):
    """The processes that `pid` started and has not reaped."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def running(pid):
    """True while `pid` exists and has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def box_lock_waiters(pid):
    """The flock() requests of process `pid` that wait for a lock (/proc/locks marks them ->)."""
    with open("/proc/locks") as f:
        return [l for l in f if "->" in l and " FLOCK " in l and (" %d " % pid) in l]


# What a BBS sends a door to end it early: each must end the session as a lost carrier does.
END_SIGNALS = (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT)


class SignalTest(LineNode, unittest.TestCase):
    # Linux BBS software sends a signal and, five seconds later, SIGKILL: the drop file must be
    # back well before, once, with the line's modes given back and no work file left.
    def test_signals_at_the_title_and_the_menu(self):
        places = (("the title", "Press (ENTER) to Continue", 23, None),
                  ("the menu", "Press (R) to Retrun to BBS", 19, "\r"))
        for place, text, row, key in places:
            for signo in END_SIGNALS:
                with self.subTest(place=place, signal=signo.name):
                    self.write_drop(door_sys(downloads=41))
                    line = self.start_on_line()
                    if key:
                        line.wait_for_text("Press (ENTER) to Continue", row=23)
                        line.type(key)
                    line.wait_for_text(text, row=row)
                    os.kill(line.process.pid, signo)
                    self.assertEqual(self.wait_end(line, timeout=5), 0)
                    self.assertEqual(self.drop_line(10), b"John Doe")
                    self.assertEqual(self.drop_line(29), b"41")
                    self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
                    self.assert_line_given_back()
                    self.assert_no_work_files_left()

    def test_signals_during_the_removal_of_the_record(self):
        # The sysop's utility holds the box file's lock while the transfer ends: the door's
        # removal waits for it, and the signal comes then. The pickup is finished, counted and
        # logged, then the session ends.
        lines = self.box_before.split(b"\r\n")
        removed = b"\r\n".join([lines[0], lines[2], lines[3]]) + b"\r\n"
        for signo in END_SIGNALS:
            with self.subTest(signal=signo.name):
                self.write_box(self.box_before)
                with open(os.path.join(self.files, "report.zip"), "wb") as f:
                    f.write(PAYLOAD)
                self.write_drop(door_sys(downloads=41))
                line = self.start_on_line()
                self.to_download_screen(line)
                with open(os.path.join(self.door, "zuno.dat"), "rb") as box:
                    fcntl.flock(box, fcntl.LOCK_EX)
                    line.type("d")
                    # The receiver waits for the sender's last word until the line closes,
                    # that is until the door has ended.
                    rz, received = self.receive(line, ["rz", "-b", "-y"])
                    wait_for(lambda: box_lock_waiters(line.process.pid), "the removal's lock wait",
                             timeout=30)
                    os.kill(line.process.pid, signo)
                    fcntl.flock(box, fcntl.LOCK_UN)
                self.assertEqual(self.wait_end(line, timeout=5), 0)
                self.assertEqual(rz.wait(timeout=5), 0)
                with open(os.path.join(received, "report.zip"), "rb") as f:
                    self.assertEqual(f.read(), PAYLOAD)
                self.assertEqual(self.read("door", "zuno.dat"), removed)
                self.assertEqual(self.drop_line(29), b"42")
                self.assertIn(b"Downloaded REPORT.ZIP", self.read("door", "BBS.LOG"))
                os.remove(os.path.join(self.door, "BBS.LOG"))
                # The modes are not compared here: rz sets them through the master too, and
                # puts its own back when the line closes.
                self.assert_no_work_files_left()

    def test_signals_during_the_transfer(self):
        # The door runs dsz, dsz runs sz, a real rz receives at 512 KB/s: the signal goes on
        # to the transfer at once, whether the caller's program still reads or the line stands
        # still (sz is stuck in a write). All three are gone and the drop file is back within
        # the five seconds, the pickup not counted.
        data = random.Random(12).randbytes(2 * 1024 * 1024)
        for signo in (signal.SIGHUP, signal.SIGTERM):
            for caller_reads in (True, False):
                with self.subTest(signal=signo.name, caller_reads=caller_reads):
                    self.write_box(self.box_before)
                    with open(os.path.join(self.files, "report.zip"), "wb") as f:
                        f.write(data)
                    self.write_drop(door_sys(downloads=41))
                    line = self.start_on_line(controlling_terminal=True)
                    self.to_download_screen(line)
                    line.type("d")
                    received = os.path.join(self.root, "received")
                    os.makedirs(received, exist_ok=True)
                    ours, theirs = socket.socketpair()
                    self.addCleanup(ours.close)
                    rz = subprocess.Popen(["rz", "-b", "-y"], stdin=theirs, stdout=theirs,
                                          stderr=subprocess.DEVNULL, cwd=received)
                    theirs.close()
                    self.addCleanup(self.end_process, rz)
                    relay = Relay(line.fd, ours, lambda: None, rate=512 * 1024)
                    if not caller_reads:
                        relay.at(256 * 1024, relay.pause)
                    relay.start()
                    self.addCleanup(relay.stop)
                    wait_for(lambda: len(relay.sent) >= 256 * 1024 and
                             (caller_reads or relay.paused_at is not None),
                             "the transfer under way", timeout=30)
                    dsz = children(line.process.pid)
                    transfer = dsz + [pid for parent in dsz for pid in children(parent)]
                    self.assertEqual(len(transfer), 2, "dsz and sz")

                    signalled = time.monotonic()
                    os.kill(line.process.pid, signo)
                    try:
                        code = line.process.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        self.fail("the door still runs 5 s after the signal")
                    self.assertEqual(code, 0)
                    wait_for(lambda: not any(running(pid) for pid in transfer),
                             "the transfer's end", timeout=5 - (time.monotonic() - signalled))
                    self.assertEqual(self.drop_line(10), b"John Doe")
                    self.assertEqual(self.drop_line(29), b"41")
                    self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
                    self.assertEqual(self.read("files", "report.zip"), data)
                    self.assert_line_given_back()
                    self.assert_no_work_files_left()


class StartFailureLineTest(Node, unittest.TestCase):
    """A door that cannot start keeps its screens, KAVRIN.ERR and exit code, and tells the BBS's
    log of its standard error what failed, with the full path and the current directory."""

    def test_each_start_up_failure_is_told_on_standard_error(self):
        def no_drop_file(node):
            os.remove(os.path.join(node, "node1", "DOOR.SYS"))

        def config(*lines):
            def write(node):
                with open(os.path.join(node, "door", "ZUNO.CFG"), "wb") as f:
                    f.write(("\r\n".join(lines) + "\r\n").encode())
            return write

        drop = "C:\\NODE1\\DOOR.SYS"
        usage = "usage: zuno CONFIG-FILE [/FD] [/N] [LOCAL] [DROPFILE=PATH]"
        # name, what is changed, where the door is started, its arguments, exit code, the line
        # ({door}, {node1} and {root} stand for the directories), KAVRIN.ERR's error number.
        cases = [
            ("started from the node's directory", None, "node1", ["ZUNO.CFG"], 0,
             "ZUNO.CFG not found in {node1}: the door runs in its own directory", 53),
            ("no configuration named", None, "door", [], 0,
             "no configuration file named; " + usage, None),
            ("a configuration of three lines", config(drop, "Test BBS", "Sam"), "door",
             ["ZUNO.CFG"], 0,
             "Input Past End (error 62 in line 10): configuration file {door}/ZUNO.CFG has fewer "
             "than 4 lines; current directory {door}", 62),
            ("a drop file of no known kind",
             config("C:\\NODE1\\CALLER.TXT", "Test BBS", "Sam", "Sysop", "log", "yes"), "door",
             ["ZUNO.CFG"], 0,
             "line 1 of {door}/ZUNO.CFG names C:\\NODE1\\CALLER.TXT, which is none of the "
             "drop files the door reads; current directory {door}", None),
            ("no drop file", no_drop_file, "door", ["ZUNO.CFG"], 0,
             "File not found (error 53 in line 30): drop file missing: open {root}/node1/DOOR.SYS:"
             " No such file or directory; current directory {door}", 53),
            ("a configuration short of the door's items",
             config(drop, "Test BBS", "Sam", "Sysop", "log"), "door", ["ZUNO.CFG"], 1,
             "{door}/ZUNO.CFG: the configuration file has 5 items; the door needs six (the BBS "
             "log and download counting are items 5 and 6); current directory {door}", None),
            ("/FD without standard input", None, "door", ["ZUNO.CFG", "/FD"], 0,
             "/FD names standard input and output as the caller's line, but standard input is "
             "not open; the door ends without a caller", None),
        ]
        # Each in a node of its own, all at once: the failures' screens wait seconds each.
        runs = []
        for name, change, where, args, code, line, logged in cases:
            root = os.path.realpath(h.scratch_dir(self, "zuno_start_"))
            shutil.copytree(self.root, root, dirs_exist_ok=True)
            if change:
                change(root)
            # The spy socket too: doors started before would leave theirs in this node's
            # directory while it is copied, and tell of each other's session.
            env = dict(os.environ, **dict(self.env, KAVRIN_DRIVE_C=root,
                                          KAVRIN_SPY_DIR=os.path.join(root, "spy")))
            argv = ["sh", "-c", 'exec "$0" "$@" <&-', ZUNO] + args
            process = subprocess.Popen(argv, cwd=os.path.join(root, where), env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       start_new_session=True)
            self.addCleanup(LineNode.end_process, process)
            runs.append((name, root, where, code, line, logged, process))
        for name, root, where, code, line, logged, process in runs:
            with self.subTest(name):
                _, stderr = process.communicate(timeout=20)
                self.assertEqual(process.returncode, code)
                dirs = {"door": os.path.join(root, "door"), "node1": os.path.join(root, "node1"),
                        "root": root}
                self.assertEqual(stderr.decode(), "zuno: " + line.format(**dirs) + "\n")
                log = os.path.join(root, where, "KAVRIN.ERR")
                if logged is None:
                    self.assertFalse(os.path.exists(log))
                else:
                    with open(log, "rb") as f:
                        self.assertRegex(f.read(), rb"^Kavrin: ERROR #  %d  in Line" % logged)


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
