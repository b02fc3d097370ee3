"""A drop file that cannot say where the caller is, end to end: the real zuno started as a
socket door with a hostile or empty DOOR32.SYS (or an empty DOOR.SYS). Each says why on
standard error, where the BBS logs what its doors say, and ends at once with exit code 0,
never holding the node for a caller who is not there.
"""

import os
import socket
import subprocess
import unittest

import telnet_caller as t
from test_zuno import ZUNO, Node


def door32(comm_type, handle, name="John Doe"):
    lines = [comm_type, handle, "38400", "Mystic BBS 1.12", "1", name, "JD", "100", "60", "1",
             "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class HostileDropFileTest(Node, unittest.TestCase):
    def run_door(self, drop_name, contents, pass_fds=()):
        self.write_config(drop="C:\\NODE1\\" + drop_name)
        with open(os.path.join(self.node, drop_name), "wb") as f:
            f.write(contents)
        env = dict(os.environ, **self.env)
        env.pop("KAVRIN_CONSOLE", None)
        door = subprocess.run([ZUNO, "ZUNO.CFG"], cwd=self.door, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, pass_fds=pass_fds, timeout=20,
                              start_new_session=True)
        return door.returncode, door.stderr.decode("cp437", "replace")

    def test_each_drop_file_that_names_no_caller_says_so_and_ends(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            bbs, caller = t.connection()
            self.addCleanup(bbs.close)
            self.addCleanup(caller.close)
            listening = str(listener.fileno())
            cases = [
                ("a listening socket as the handle", "DOOR32.SYS", door32("2", listening),
                 "DOOR32.SYS names descriptor %s, but descriptor %s is a listening socket for "
                 "the caller's line; the session ends as a lost carrier" % (listening, listening)),
                ("an empty handle line", "DOOR32.SYS", door32("2", ""),
                 "DOOR32.SYS line 2 (the caller's handle) holds no descriptor number; the session "
                 "ends as a lost carrier"),
                ("a handle that is no number", "DOOR32.SYS", door32("2", "socket"),
                 "holds no descriptor number"),
                ("comm type 7", "DOOR32.SYS", door32("7", "0"),
                 "DOOR32.SYS line 1 gives comm type 7, none of 0 (local), 1 (serial) or 2 "
                 "(telnet)"),
                ("an empty DOOR32.SYS", "DOOR32.SYS", b"", "DOOR32.SYS gives no user name"),
                ("a DOOR32.SYS of one line", "DOOR32.SYS", b"2\r\n", "gives no user name"),
                ("an empty DOOR.SYS", "DOOR.SYS", b"", "DOOR.SYS gives no user name"),
                ("no user name", "DOOR32.SYS", door32("2", str(bbs.fileno()), name=""),
                 "gives no user name"),
            ]
            for name, drop_name, contents, said in cases:
                with self.subTest(name):
                    code, stderr = self.run_door(drop_name, contents,
                                                 (listener.fileno(), bbs.fileno()))
                    self.assertEqual(code, 0)
                    self.assertIn(said, stderr)
                    self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
            caller.setblocking(False)
            with self.assertRaises(BlockingIOError):
                caller.recv(1)  # nothing reached the caller of the last case's socket


if __name__ == "__main__":
    unittest.main()
