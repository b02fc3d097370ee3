"""Telnet end to end, over real loopback TCP connections: the test holds the BBS's copy of the
caller's socket, starts the program with the other copy inherited, and plays the caller's
telnet program (telnet_caller.py: a small codec of its own, pyte for the screen, real lrzsz rz
behind it for transfers). Every wait is under a deadline, never a fixed sleep.
"""

import os
import socket
import subprocess
import time
import unittest

import ptyharness as h
import telnet_caller as t
from test_zuno import ZUNO, Node

DSZ = h.program("tools/dsz/dsz")
NOP = bytes([t.IAC, t.NOP])
TTYPE = 24


def payload(size):
    """Every byte value, long runs of 0xFF and of CR NUL, then random bytes."""
    head = bytes(range(256)) * 8 + b"\xff" * 5000 + b"\r\x00" * 3000 + b"\xff\r\x00\xff" * 500
    return head + os.urandom(size - len(head))


class DszThroughTelnetTest(unittest.TestCase):
    """dsz on the BBS's end of the connection, the sender behind its telnet filter."""

    def setUp(self):
        self.root = h.scratch_dir(self, "telnet_dsz_")
        self.received = os.path.join(self.root, "received")
        os.makedirs(self.received)
        self.data = payload(600 * 1024)
        self.path = os.path.join(self.root, "report.zip")
        with open(self.path, "wb") as f:
            f.write(self.data)

    def start(self):
        """dsz on a new connection; returns the caller's telnet."""
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        self.console_path = os.path.join(self.root, "console.txt")
        with open(self.console_path, "wb") as console:
            env = dict(os.environ, KAVRIN_DSZ_STALL="2")
            env.pop("KAVRIN_SOCKET", None)
            self.dsz = subprocess.Popen([DSZ, "2", "sz", self.path], stdin=bbs, stdout=bbs,
                                        stderr=console, env=env)
        self.addCleanup(self.end_dsz, self.dsz)
        return t.TelnetTerminal(sock, answer_queries=False)

    @staticmethod
    def end_dsz(dsz):
        if dsz.poll() is None:
            dsz.kill()
        dsz.wait()

    def console(self):
        with open(self.console_path, "rb") as f:
            return f.read()

    def test_every_byte_value_arrives_whole_with_telnet_commands_slipped_in(self):
        caller = self.start()
        # NOPs and a terminal-type request go into the receiver's answers all along.
        slip = NOP + bytes([t.IAC, t.DO, TTYPE]) + NOP
        code = t.run_receiver(caller, ["rz", "-b", "-y"], self.received, slip=slip, every=7)
        self.assertEqual(code, 0)
        self.assertEqual(self.dsz.wait(timeout=30), 0, self.console()[-400:])
        with open(os.path.join(self.received, "report.zip"), "rb") as f:
            self.assertTrue(f.read() == self.data, "the file differs")
        self.assertIn((t.WONT, TTYPE), caller.codec.negotiations, "the request was refused")
        self.assertIn(b"through telnet", self.console())

    def test_a_caller_who_leaves_or_stops_reading_ends_the_transfer(self):
        cases = [("hangs up", "the caller hung up", 5), ("stops reading", "no progress on", 10)]
        for name, said, within in cases:
            with self.subTest(name):
                caller = self.start()
                stopped = t.run_receiver(caller, ["rz", "-b", "-y"], self.received,
                                         stop_after=64 * 1024)
                self.assertIsNone(stopped)
                start = time.monotonic()
                if name == "hangs up":
                    caller.sock.close()
                self.assertEqual(self.dsz.wait(timeout=30), 1)
                self.assertLess(time.monotonic() - start, within)
                self.assertIn(said.encode(), self.console())


def door32_sys(handle, comm_type=2):
    lines = [str(comm_type), str(handle), "38400", "Mystic BBS 1.12", "1", "John Doe", "JD",
             "100", "60", "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class SocketDoor(Node):
    """The door started as Linux BBSes start socket doors: DOOR32.SYS names the caller's socket,
    inherited by its number; standard input and output are not the caller's."""

    def setUp(self):
        super().setUp()
        self.write_config(drop="C:\\NODE1\\DOOR32.SYS")
        self.data = payload(300 * 1024)
        with open(os.path.join(self.files, "report.zip"), "wb") as f:
            f.write(self.data)

    def start(self, handle=None, env=None, telnet=True, buffers=None):
        """The door on a new connection; returns the caller's terminal (telnet or plain).
        buffers: the size of both socket buffers at both ends (the kernel's own by default)."""
        self.bbs, sock = t.connection()
        for end in (self.bbs, sock) if buffers else ():
            end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffers)
            end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buffers)
        self.addCleanup(self.bbs.close)
        self.addCleanup(sock.close)
        self.blocking_before = self.bbs.getblocking()
        fd = self.bbs.fileno() if handle is None else handle
        with open(os.path.join(self.node, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(fd))
        self.stderr_path = os.path.join(self.root, "door.err")
        full_env = dict(os.environ, **self.env, **(env or {}))
        full_env.pop("KAVRIN_CONSOLE", None)
        with open(self.stderr_path, "wb") as stderr:
            self.zuno = subprocess.Popen(
                [ZUNO, "ZUNO.CFG"], cwd=self.door, env=full_env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=stderr, pass_fds=(self.bbs.fileno(),),
                start_new_session=True)
        self.addCleanup(self.end_door, self.zuno)
        return t.TelnetTerminal(sock, telnet=telnet)

    @staticmethod
    def end_door(zuno):
        if zuno.poll() is None:
            zuno.kill()
        zuno.wait()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def assert_bbs_keeps_the_connection(self, caller):
        """No FIN reached the caller, the socket is as the BBS had it, and both ways work."""
        self.assertEqual(self.bbs.getblocking(), self.blocking_before)
        self.assertEqual(self.bbs.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY), 0)
        caller.sock.setblocking(False)
        with self.assertRaises(BlockingIOError):
            while caller.sock.recv(65536):  # what is left of the farewell, then no end of stream
                pass
        caller.sock.setblocking(True)
        self.bbs.sendall(b"back at the BBS")
        caller.wait_for_output(b"back at the BBS")
        caller.sock.sendall(b"menu")
        self.assertEqual(self.bbs.recv(4), b"menu")


class SocketDoorTest(SocketDoor, unittest.TestCase):
    def test_pickup_with_rz_behind_the_callers_telnet(self):
        caller = self.start()
        self.to_download_screen(caller)
        self.assertEqual(caller.codec.negotiations[:4],
                         [(t.WILL, t.ECHO), (t.WILL, t.SGA), (t.WILL, t.BINARY), (t.DO, t.BINARY)])
        caller.type("d")
        received = os.path.join(self.root, "received")
        os.makedirs(received)
        self.assertEqual(t.run_receiver(caller, ["rz", "-b", "-y"], received, slip=NOP, every=5), 0)
        self.assertEqual(self.zuno.wait(timeout=30), 0, self.stderr())
        self.assertTrue(self.read("received", "report.zip") == self.data, "the file differs")
        lines = self.box_before.split(b"\r\n")
        self.assertEqual(self.read("door", "zuno.dat"),
                         b"\r\n".join([lines[0], lines[2], lines[3]]) + b"\r\n")
        self.assertIn(b"** Nestora ** John Doe  Downloaded REPORT.ZIP", self.read("door", "BBS.LOG"))
        self.assertEqual(self.read("node1", "DOOR32.SYS"), door32_sys(self.bbs.fileno()),
                         "DOOR32.SYS is never written back")
        # The options stay on for the BBS: nothing switched them off.
        self.assertFalse([n for n in caller.codec.negotiations if n[0] in (t.WONT, t.DONT)])
        self.assert_bbs_keeps_the_connection(caller)

    def test_enter_as_cr_nul_or_cr_lf_and_raw_sockets_with_plain_bytes(self):
        cases = [("CR NUL", b"\r\x00", {}), ("CR LF", b"\r\n", {}),
                 ("raw socket", b"\r", {"KAVRIN_SOCKET": "raw"})]
        for name, enter, env in cases:
            with self.subTest(name):
                raw = bool(env)
                caller = self.start(env=env, telnet=not raw)
                caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
                caller.type(enter)
                caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
                caller.type("r")
                self.assertEqual(self.zuno.wait(timeout=15), 0, self.stderr())
                caller.settle()
                self.assertEqual(b"\xff" in caller.wire, not raw, "telnet commands on the wire")
                self.assertEqual(self.read("door", "zuno.dat"), self.box_before)

    def test_caller_leaving_at_the_menu_ends_the_door(self):
        caller = self.start()
        self.to_download_screen(caller)
        caller.sock.close()
        self.assertEqual(self.zuno.wait(timeout=5), 0, self.stderr())
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
        self.assertTrue(self.read("files", "report.zip") == self.data)
        self.assertEqual(self.bbs.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY), 0,
                         "the BBS's socket is still open and as it was")

    def test_a_handle_that_is_not_open_ends_the_door_with_a_message(self):
        self.start(handle=77)
        self.assertEqual(self.zuno.wait(timeout=15), 0)
        self.assertIn(b"DOOR32.SYS names descriptor 77, but descriptor 77 is not open", self.stderr())
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)


if __name__ == "__main__":
    unittest.main()
