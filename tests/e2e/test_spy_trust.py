"""Whom kavrin-spy trusts, end to end: the real kavrin-spy against a stand-in door (a small
socket server speaking the spy's frames), run as this user or, with setpriv, as another one.
Every wait is under a deadline, never a fixed sleep.
"""

import os
import socket
import subprocess
import sys
import unittest

import ptyharness as h
from test_keys import Lines

SPY = h.program("tools/spy/kavrin-spy")

# A door on its node's socket: it says who it is, and then ends with the text it is given; or,
# as one whose spies are all taken, says only that.
FAKE_DOOR = r"""
import os, socket, sys
path, end, full = sys.argv[1], sys.argv[2].encode("latin-1"), sys.argv[3] == "full"
def frame(kind, payload):
    return kind + bytes([len(payload) >> 8, len(payload) & 255]) + payload
def field(text):
    return bytes([len(text)]) + text
info = b"".join(field(x) for x in (b"1", b"97", b"Nestora 1.1", b"Eve", b"60", b"5", b"1"))
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(4)
print("listening", flush=True)
while True:
    peer, _ = server.accept()
    try:
        if full:
            peer.sendall(frame(b"E", b"the node's spies are full"))
        else:
            peer.sendall(frame(b"I", info))
            if peer.recv(64):
                peer.sendall(frame(b"E", end))
    except OSError:
        pass  # a spy that went at once
    peer.close()
"""


class SpyTrustTest(unittest.TestCase):
    def setUp(self):
        self.root = h.scratch_dir(self, "spy_trust_")
        self.spy_dir = os.path.join(self.root, "spy")
        os.makedirs(self.spy_dir)
        os.chmod(self.root, 0o755)
        os.chmod(self.spy_dir, 0o777)

    def door(self, end_text, as_user=None, full=False):
        script = os.path.join(self.root, "door.py")
        with open(script, "w") as f:
            f.write(FAKE_DOOR)
        os.chmod(script, 0o644)
        argv = [sys.executable, script, os.path.join(self.spy_dir, "node97.sock"), end_text,
                "full" if full else "-"]
        if as_user:
            argv = ["setpriv", "--reuid=" + as_user, "--regid=nogroup", "--clear-groups"] + argv
        door = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (door.kill(), door.wait()))
        self.assertEqual(door.stdout.readline().strip(), "listening")
        return door

    def spy(self, *args):
        return subprocess.run([SPY, "--dir", self.spy_dir] + list(args), capture_output=True,
                              text=True, timeout=20, stdin=subprocess.DEVNULL)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the door as another user")
    def test_a_door_of_another_user_in_a_shared_directory_is_not_trusted(self):
        self.door("\x1b]0;owned\x07", as_user="nobody")
        attach = self.spy("97")
        self.assertEqual(attach.returncode, 1)
        self.assertIn("node 97: %s/node97.sock: its door runs as uid 65534, which this spy does "
                      "not trust there" % self.spy_dir, attach.stderr)
        listing = self.spy()
        self.assertRegex(listing.stdout, r"\n +97  \(not watched: its door runs as uid 65534")

    def test_what_a_door_says_at_its_end_is_drawn_as_glyphs(self):
        self.door("bye\x1b]0;retitled\x07")
        spy = h.PtyProgram([SPY, "--dir", self.spy_dir, "97"])
        self.addCleanup(spy.close)
        spy.wait_exit()
        self.assertIn(b"node 97: bye", spy.output)
        self.assertNotIn(b"\x1b]0;", spy.output)

    def test_a_node_whose_spies_are_full_says_so(self):
        self.door("", full=True)
        attach = self.spy("97")
        self.assertEqual(attach.returncode, 1)
        self.assertIn("node 97: the node's spies are full", attach.stderr)
        self.assertRegex(self.spy().stdout, r"\n +97  \(not watched: the node's spies are full\)")


class FullNodeTest(Lines, unittest.TestCase):
    def test_a_real_door_with_all_its_spies_attached_says_it_is_full(self):
        caller = self.pty()
        caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
        spy_dir = self.env["KAVRIN_SPY_DIR"]
        path = os.path.join(spy_dir, "node1.sock")
        attached = []
        for _ in range(64):  # the most a node takes
            spy = socket.socket(socket.AF_UNIX)
            self.addCleanup(spy.close)
            spy.connect(path)
            spy.settimeout(10)
            while not spy.recv(512).startswith(b"I"):
                pass
            spy.sendall(b"A\x00\x05utf-8")
            attached.append(spy)
        attach = subprocess.run([SPY, "--dir", spy_dir, "1"], capture_output=True, text=True,
                                timeout=20, stdin=subprocess.DEVNULL)
        self.assertEqual(attach.returncode, 1)
        self.assertIn("node 1: the node's spies are full", attach.stderr)
        listing = subprocess.run([SPY, "--dir", spy_dir], capture_output=True, text=True,
                                 timeout=20)
        self.assertRegex(listing.stdout, r"\n +1  \(not watched: the node's spies are full\)")
        self.assertIsNone(caller.process.poll())


class SpyDirectoryTest(Lines, unittest.TestCase):
    def test_a_spy_directory_others_may_write_to_is_refused(self):
        # Another user could replace the door's socket there with one of their own.
        open_dir = os.path.join(self.root, "open")
        os.makedirs(open_dir)
        os.chmod(open_dir, 0o1777)
        link = os.path.join(self.root, "link")
        os.symlink(open_dir, link)
        for path in (open_dir, link):
            with self.subTest(path):
                self.env["KAVRIN_SPY_DIR"] = path
                caller = self.socket()
                caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
                with open(self.stderr_path, "rb") as f:
                    said = f.read().decode()
                self.assertIn("zuno: no spy socket for node 1: %s: any user may write to it "
                              "(mode 1777)" % path, said)
                self.assertEqual(os.listdir(open_dir), [])
                self.end(caller.process)


if __name__ == "__main__":
    unittest.main()
