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

DSZ = h.program("tools/dsz/dsz")
NOP = bytes([t.IAC, t.NOP])
TTYPE = 24


def connection():
    """A loopback TCP connection: (the BBS's end, the caller's end)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        bbs, _ = listener.accept()
    return bbs, caller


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
        self.bbs, sock = connection()
        self.addCleanup(self.bbs.close)
        self.addCleanup(sock.close)
        self.caller = t.TelnetTerminal(sock, answer_queries=False)
        self.console_path = os.path.join(self.root, "console.txt")
        with open(self.console_path, "wb") as console:
            env = dict(os.environ, KAVRIN_DSZ_STALL="2")
            env.pop("KAVRIN_SOCKET", None)
            self.dsz = subprocess.Popen([DSZ, "2", "sz", self.path], stdin=self.bbs,
                                        stdout=self.bbs, stderr=console, env=env)
        self.addCleanup(self.end_dsz)

    def end_dsz(self):
        if self.dsz.poll() is None:
            self.dsz.kill()
        self.dsz.wait()

    def console(self):
        with open(self.console_path, "rb") as f:
            return f.read()

    def test_every_byte_value_arrives_whole_with_telnet_commands_slipped_in(self):
        # NOPs and a terminal-type request go into the receiver's answers all along.
        slip = NOP + bytes([t.IAC, t.DO, TTYPE]) + NOP
        code = t.run_receiver(self.caller, ["rz", "-b", "-y"], self.received, slip=slip, every=7)
        self.assertEqual(code, 0)
        self.assertEqual(self.dsz.wait(timeout=30), 0, self.console()[-400:])
        with open(os.path.join(self.received, "report.zip"), "rb") as f:
            self.assertTrue(f.read() == self.data, "the file differs")
        self.assertIn((t.WONT, TTYPE), self.caller.codec.negotiations, "the request was refused")
        self.assertIn(b"through telnet", self.console())

    def test_a_caller_who_leaves_or_stops_reading_ends_the_transfer(self):
        cases = [("hangs up", "the caller hung up", 5), ("stops reading", "no progress on", 10)]
        for name, said, within in cases:
            with self.subTest(name):
                if name != cases[0][0]:
                    self.setUp()  # a new connection and transfer
                stopped = t.run_receiver(self.caller, ["rz", "-b", "-y"], self.received,
                                         stop_after=64 * 1024)
                self.assertIsNone(stopped)
                start = time.monotonic()
                if name == "hangs up":
                    self.caller.sock.close()
                self.assertEqual(self.dsz.wait(timeout=30), 1)
                self.assertLess(time.monotonic() - start, within)
                self.assertIn(said.encode(), self.console())


if __name__ == "__main__":
    unittest.main()
