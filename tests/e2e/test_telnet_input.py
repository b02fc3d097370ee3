"""What a caller's program sends that is not keys, over real loopback TCP connections: broken or
unasked-for telnet that must give no key, and a flood of requests from a caller who never reads,
which must not make the door (or dsz's relay) queue answers without limit.
"""

import os
import select
import socket
import subprocess
import time
import unittest

import ptyharness as h
import telnet_caller as t
from test_telnet import DSZ, SocketDoor, payload
from test_zuno import PROTOCOLS_SHOWN

SB, SE = t.SB, t.SE
TTYPE, NEW_ENVIRON, COMPRESS2 = 24, 39, 86
# Small socket buffers at both ends, so that how much a caller can push before the door
# stops reading is a few hundred kilobytes of the kernel's plus what the door holds.
SOCKET_BUFFER = 128 * 1024
FLOOD_LIMIT = 16 * 1024 * 1024
REQUEST = bytes([t.IAC, t.DO, 200])
REFUSAL = bytes([t.IAC, t.WONT, 200])


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def flood(sock, seconds, limit=FLOOD_LIMIT):
    """Sends IAC DO 200 without reading until the peer has taken nothing for a second, `limit`
    bytes have gone or `seconds` pass. Returns (bytes sent, whether the peer stopped taking);
    the last request may be cut short (drain_refusals sends its rest)."""
    chunk = REQUEST * 21000
    sock.setblocking(False)
    sent = 0
    last_taken = time.monotonic()
    deadline = last_taken + seconds
    try:
        while sent < limit and time.monotonic() < deadline:
            if time.monotonic() - last_taken > 1.0:
                return sent, True
            if not select.select([], [sock], [], 0.1)[1]:
                continue
            try:
                put = sock.send(chunk[sent % len(REQUEST):])
            except BlockingIOError:
                continue
            sent += put
            last_taken = time.monotonic()
        return sent, False
    finally:
        sock.setblocking(True)


def drain_refusals(caller, sent, timeout=30.0):
    """Reads what the door sent until the answer to every request has come, sending the rest of
    a request cut short meanwhile. Returns the number of answers (IAC WONT 200); the door's
    other bytes go to the caller's screen."""
    sock = caller.sock
    tail = REQUEST[sent % len(REQUEST):] if sent % len(REQUEST) else b""
    expected = -(-sent // len(REQUEST))
    got = bytearray()
    deadline = time.monotonic() + timeout
    while got.count(REFUSAL) < expected:
        if time.monotonic() > deadline:
            raise h.Timeout("%d of %d answers in %s s" % (got.count(REFUSAL), expected, timeout))
        readable, writable, _ = select.select([sock], [sock] if tail else [], [], 0.5)
        if writable:
            tail = tail[sock.send(tail):]
        if readable:
            data = sock.recv(1 << 20)
            if not data:
                raise h.Timeout("the door closed the connection")
            got += data
    answers = got.count(REFUSAL)
    rest = caller.codec.decode(bytes(got).replace(REFUSAL, b""))
    caller.output += rest
    caller.stream.feed(rest)
    return answers


class HostileTelnetAtTheMenuTest(SocketDoor, unittest.TestCase):
    """The caller at the download menu, where an r returns it to the BBS."""

    def test_broken_or_unasked_for_telnet_gives_no_key(self):
        # Each is sent in one write with a c after it: the c shows the protocols, an r taken
        # from the telnet would have returned the caller to the BBS first.
        cases = [
            ("a subnegotiation cut by a command",
             bytes([t.IAC, SB, NEW_ENVIRON, 0, t.IAC, t.NOP, t.IAC]) + b"r"),
            ("a subnegotiation over 16 KiB",
             bytes([t.IAC, SB, TTYPE]) + b"\x00" * 16385 + b"r" + bytes([t.IAC, SE])),
        ]
        for name, hostile in cases:
            with self.subTest(name):
                caller = self.start()
                self.to_download_screen(caller)
                caller.type(hostile + b"c")
                caller.wait_for_text(PROTOCOLS_SHOWN)
                self.assertIsNone(self.zuno.poll(), "the door took a key from the telnet")

    def test_compress2_that_was_never_agreed_leaves_the_keys_as_sent(self):
        caller = self.start()
        self.to_download_screen(caller)
        caller.type(bytes([t.IAC, SB, COMPRESS2, t.IAC, SE]))
        caller.type("r")
        self.assertEqual(self.zuno.wait(timeout=10), 0, self.stderr())

    def test_a_flood_of_requests_from_a_caller_who_never_reads_is_bounded(self):
        caller = self.start(buffers=SOCKET_BUFFER)
        self.to_download_screen(caller)
        idle = resident_kb(self.zuno.pid)
        sent, stopped = flood(caller.sock, 20)
        self.assertTrue(stopped, "the door read %d bytes of requests and kept reading" % sent)
        self.assertLess(sent, 8 * 1024 * 1024)
        grown = resident_kb(self.zuno.pid) - idle
        self.assertLess(grown, 8 * 1024, "the door grew by %d kB" % grown)
        # Once the caller reads again every request has had its answer and the menu goes on.
        self.assertEqual(drain_refusals(caller, sent), -(-sent // len(REQUEST)))
        caller.type("c")
        caller.wait_for_text(PROTOCOLS_SHOWN)


class FloodDuringTransferTest(unittest.TestCase):
    """dsz's relay with a caller who floods requests and never reads."""

    def test_the_relay_stops_reading_and_stays_small(self):
        root = h.scratch_dir(self, "telnet_flood_")
        path = os.path.join(root, "report.zip")
        with open(path, "wb") as f:
            f.write(payload(600 * 1024))
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        for end in (bbs, sock):
            end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SOCKET_BUFFER)
            end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SOCKET_BUFFER)
        env = dict(os.environ, KAVRIN_DSZ_STALL="30")
        env.pop("KAVRIN_SOCKET", None)
        dsz = subprocess.Popen([DSZ, "2", "sz", path], stdin=bbs, stdout=bbs,
                               stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(lambda: (dsz.poll() is None and dsz.kill(), dsz.wait()))
        bbs.close()
        # The sender's first header shows the relay is running before the flood starts.
        first = sock.recv(64)
        self.assertTrue(first, "dsz sent nothing")
        idle = resident_kb(dsz.pid)
        sent, stopped = flood(sock, 15)
        self.assertTrue(stopped, "dsz read %d bytes of requests and kept reading" % sent)
        self.assertLess(sent, 8 * 1024 * 1024)
        grown = resident_kb(dsz.pid) - idle
        self.assertLess(grown, 8 * 1024, "dsz grew by %d kB" % grown)


if __name__ == "__main__":
    unittest.main()
