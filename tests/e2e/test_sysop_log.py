"""Where the sysop looks: a headless socket door started as a BBS starts one, with standard output
and standard error one log (`zuno ZUNO.CFG </dev/null >door.log 2>&1`). Every way a pickup
fails leaves dsz's own words and the door's one line naming the file, the protocol and the
reason there; nothing meant for the sysop reaches the caller.
"""

import os
import subprocess
import unittest

import ptyharness as h
import telnet_caller as t
from test_telnet import door32_sys
from test_zuno import DSZ_DIR, ZUNO, Node


class SysopLogTest(Node, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.write_config(drop="C:\\NODE1\\DOOR32.SYS")
        # A directory with lrzsz's senders alone, and one with nothing: PATHs without dsz or sz.
        self.senders = os.path.join(self.root, "lrzsz")
        os.makedirs(self.senders)
        for name in ("sz", "sb", "sx"):
            os.symlink("/usr/bin/" + name, os.path.join(self.senders, name))

    def pickup_fails(self, path, protocol_keys=""):
        """The caller asks for the file; the transfer fails; the caller leaves. The log's text."""
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        with open(os.path.join(self.node, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(bbs.fileno()))
        log_path = os.path.join(self.root, "door.log")
        env = dict(os.environ, **self.env)
        env["PATH"] = path
        env.pop("KAVRIN_CONSOLE", None)
        with open(log_path, "wb") as log:
            zuno = subprocess.Popen([ZUNO, "ZUNO.CFG"], cwd=self.door, env=env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    pass_fds=(bbs.fileno(),), start_new_session=True)
        self.addCleanup(lambda: zuno.poll() is None and zuno.kill())
        caller = t.TelnetTerminal(sock)
        self.to_download_screen(caller)
        if protocol_keys:
            caller.type("c")
            caller.wait_for_text("Any other key keeps the protocol.")
            caller.type(protocol_keys)
            caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        before = len(caller.output)
        caller.type("d")
        caller.wait_until(lambda: b"Ready to send your file!" in caller.output[before:],
                          timeout=20, what="the download screen again")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("r")
        self.assertEqual(zuno.wait(timeout=15), 0)
        self.assertNotIn(b"zuno:", caller.output, "a sysop line reached the caller")
        self.assertNotIn(b"dsz:", caller.output, "dsz's words reached the caller")
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before, "the record stays")
        with open(log_path, "rb") as f:
            return f.read().decode("cp437")

    def test_each_failure_leaves_dsz_words_and_the_doors_line_in_the_log(self):
        cases = [
            ("dsz not on the PATH", lambda: self.senders, "",
             None, "zuno: the Zmodem send of C:\\FILES\\REPORT.ZIP to John Doe failed: "
                   "dSZ: program not found (install dsz on the door's PATH)"),
            ("lrzsz not installed", lambda: DSZ_DIR, "b",
             "dsz: lrzsz's sender for \"sb\" was not found on PATH (install lrzsz)",
             "zuno: the Ymodem send of C:\\FILES\\REPORT.ZIP to John Doe failed: "
             "lrzsz's sender for \"sb\" was not found on PATH (install lrzsz)"),
            ("the record's file is gone", self.remove_the_file, "",
             "dsz: file not found: C:\\FILES\\REPORT.ZIP",
             "zuno: the Zmodem send of C:\\FILES\\REPORT.ZIP to John Doe failed: "
             "file not found: C:\\FILES\\REPORT.ZIP ("),
        ]
        for name, prepare, keys, dsz_line, door_line in cases:
            with self.subTest(name):
                log = self.pickup_fails(prepare(), keys)
                if dsz_line:
                    self.assertIn(dsz_line, log)
                self.assertIn(door_line, log)
                self.assertEqual(log.count("zuno: "), 1, log)

    def remove_the_file(self):
        os.remove(os.path.join(self.files, "report.zip"))
        return DSZ_DIR + os.pathsep + self.senders


if __name__ == "__main__":
    unittest.main()
