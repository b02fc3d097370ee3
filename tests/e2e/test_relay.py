"""A BBS that alters the bytes between the door and its caller, end to end. The door runs in
FOSSIL mode on a pseudo-terminal, as ENiGMA's stdio doors do, and a relay does to its output
what ENiGMA's terminal code does: the bytes decoded from code page 437 and encoded again for the
caller (code page 437, or UTF-8 for a UTF-8 caller), every LF made CR LF. The caller's screen is
pyte's, the receiver real lrzsz rz.
"""

import os
import pty
import random
import select
import socket
import subprocess
import threading
import unittest

import ptyharness as h
import telnet_caller as t
from test_zuno import ZUNO, Node


class EnigmaLikeRelay:
    """Relays between the door's pty and the caller's socket as ENiGMA does for a stdio door."""

    def __init__(self, master, bbs, caller_encoding):
        self.master = master
        self.bbs = bbs
        self.caller_encoding = caller_encoding
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def to_caller(self, data):
        return data.decode("cp437").replace("\n", "\r\n").encode(self.caller_encoding)

    def to_door(self, data):
        return data.decode(self.caller_encoding, errors="replace").encode("cp437", errors="replace")

    def run(self):
        while not self.stopping:
            readable, _, _ = select.select([self.master, self.bbs], [], [], 0.2)
            try:
                if self.master in readable:
                    data = os.read(self.master, 65536)
                    if not data:
                        return
                    self.bbs.sendall(self.to_caller(data))
                if self.bbs in readable:
                    data = self.bbs.recv(65536)
                    if not data:
                        return
                    view = memoryview(self.to_door(data))
                    while view:
                        view = view[os.write(self.master, view):]
            except OSError:  # the door has closed its end: nothing more to relay
                return

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)


def ff_and_lf(size):
    """Runs of 0xFF and of LF, then the two (with CR) in random order."""
    head = b"\xff" * 70000 + b"\n" * 70000 + b"\r\n\xff" * 20000
    rnd = random.Random(24)
    return head + bytes(rnd.choice(b"\xff\xff\n\n\r") for _ in range(size - len(head)))


class RelayTest(Node, unittest.TestCase):
    def start(self, relay_setting, caller_encoding):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        bbs, sock = socket.socketpair()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        env = dict(os.environ, **self.env, KAVRIN_RELAY=relay_setting)
        env.pop("KAVRIN_CONSOLE", None)
        self.stderr_path = os.path.join(self.root, "door.err")
        with open(self.stderr_path, "wb") as stderr:
            self.zuno = subprocess.Popen([ZUNO, "ZUNO.CFG", "/FD"], cwd=self.door, env=env,
                                         stdin=slave, stdout=slave, stderr=stderr,
                                         start_new_session=True)
        os.close(slave)
        self.addCleanup(lambda: self.zuno.poll() is None and self.zuno.kill())
        relay = EnigmaLikeRelay(master, bbs, caller_encoding)
        self.addCleanup(relay.stop)
        return t.TelnetTerminal(sock, telnet=False,
                                charset="utf-8" if caller_encoding == "utf-8" else "cp437")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def test_escaped_zmodem_passes_a_relay_that_makes_lf_cr_lf_byte_for_byte(self):
        data = ff_and_lf(2 * 1024 * 1024)
        with open(os.path.join(self.files, "report.zip"), "wb") as f:
            f.write(data)
        caller = self.start("escape", "cp437")
        self.to_download_screen(caller)
        caller.type("d")
        received = os.path.join(self.root, "received")
        os.makedirs(received)
        self.assertEqual(t.run_receiver(caller, ["rz", "-b", "-y"], received, timeout=240), 0)
        self.assertEqual(self.zuno.wait(timeout=30), 0, self.stderr())
        self.assertTrue(self.read("received", "report.zip") == data, "the file differs")
        # The pickup counted: the whole exchange, its end included, got through.
        self.assertIn(b"** Nestora ** John Doe  Downloaded REPORT.ZIP", self.read("door", "BBS.LOG"))
        self.assertNotIn(b"REPORT.ZIP", self.read("door", "zuno.dat"))
        self.assertEqual(self.drop_line(29), b"8", "the download is counted")

    def test_a_relay_that_reencodes_for_utf8_gets_a_clear_line_and_no_transfer(self):
        caller = self.start("utf-8", "utf-8")
        self.to_download_screen(caller)
        caller.type("d")
        caller.wait_for_text("Sorry, files cannot be sent to a UTF-8 terminal here.", row=20)
        caller.wait_for_text("Call again with SyncTERM or another CP437 terminal.", row=21)
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(self.zuno.wait(timeout=15), 0)
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before, "the record stays")
        self.assertIsNone(self.read("door", "BBS.LOG"))
        self.assertIn("zuno: KAVRIN_RELAY=utf-8: the BBS re-encodes the bytes for the caller, so "
                      "no file can be sent to John Doe", self.stderr())


if __name__ == "__main__":
    unittest.main()
