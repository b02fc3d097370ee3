"""What reaches the door as the caller's keys, end to end: the real zuno with the caller on a
pseudo-terminal (FOSSIL mode) or on a loopback TCP socket that DOOR32.SYS names, the screen
rendered by pyte. Bytes the caller's terminal or receiver sends on its own (a cursor-position
answer that comes late, a receiver's headers after a failed transfer) are never keys, and keys
that are pressed are never lost. Every wait is under a deadline, never a fixed sleep.
"""

import os
import subprocess
import unittest

import ptyharness as h
import telnet_caller as t
from test_telnet import door32_sys
from test_zuno import PROTOCOLS_SHOWN, ZUNO, Node


class Lines(Node):
    """The door for one caller on either kind of line; each start returns the caller's screen."""

    def pty(self, env=None):
        return self.caller(env=env)

    def socket(self, env=None):
        self.write_config(drop="C:\\NODE1\\DOOR32.SYS")
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        with open(os.path.join(self.node, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(bbs.fileno()))
        self.stderr_path = os.path.join(self.root, "door.err")
        full_env = dict(os.environ, **self.env, **(env or {}))
        full_env.pop("KAVRIN_CONSOLE", None)
        with open(self.stderr_path, "wb") as stderr:
            door = subprocess.Popen([ZUNO, "ZUNO.CFG"], cwd=self.door, env=full_env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=stderr, pass_fds=(bbs.fileno(),),
                                    start_new_session=True)
        self.addCleanup(self.end, door)
        caller = t.TelnetTerminal(sock)
        caller.process = door
        return caller

    @staticmethod
    def end(door):
        if door.poll() is None:
            door.kill()
        door.wait()

    def kinds(self):
        return (("pty", self.pty), ("socket", self.socket))

    def still_at_menu(self, caller):
        """The door runs and takes a key: C shows the protocol screen."""
        self.assertIsNone(caller.process.poll(), "the door has ended")
        caller.type("c")
        caller.wait_for_text(PROTOCOLS_SHOWN)


class LateCursorAnswerTest(Lines, unittest.TestCase):
    def test_an_answer_after_the_wait_is_no_key(self):
        # The terminal answers the first question at once and the character-set question only
        # once the door has stopped waiting for it (the title's Press Enter is up): its "[" would
        # pass that Press Enter and its "R" choose Return at the menu.
        for kind, start in self.kinds():
            with self.subTest(kind):
                caller = start()
                held = []
                answer = caller.screen._reply

                def late(text, held=held, answer=answer):
                    if held or caller.output.count(b"\x1b[6n") > 1:
                        held.append(text)
                    else:
                        answer(text)

                caller.screen._reply = late
                caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
                self.assertEqual(len(held), 1, "the second question was asked")
                self.assertRegex(held[0], r"^\x1b\[\d+;\d+R$")
                answer(held[0])
                caller.type("\r")
                caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
                self.still_at_menu(caller)
                self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
                self.end(caller.process)


if __name__ == "__main__":
    unittest.main()
