"""What a caller's program sends that is not keys, over real loopback TCP connections: broken or
unasked-for telnet must give no key.
"""

import unittest

import telnet_caller as t
from test_telnet import SocketDoor
from test_zuno import PROTOCOLS_SHOWN

SB, SE = t.SB, t.SE
TTYPE, NEW_ENVIRON, COMPRESS2 = 24, 39, 86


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


if __name__ == "__main__":
    unittest.main()
