"""Files that are not what they seem, end to end: the real zuno with a FIFO for its drop file,
with links planted where it makes its work files, and with its directory on a tmpfs of its own
that is read-only or full when the pickup's removal comes. Every wait is under a deadline.
"""

import errno
import os
import shutil
import subprocess
import time
import unittest

import ptyharness as h
from test_zuno import PAYLOAD, ZUNO, Node


class NoFileTest(Node, unittest.TestCase):
    def test_a_fifo_for_the_drop_file_is_a_missing_drop_file(self):
        # No BBS writes it: a plain open would wait for ever.
        os.remove(os.path.join(self.node, "DOOR.SYS"))
        os.mkfifo(os.path.join(self.node, "DOOR.SYS"))
        prog = h.PtyProgram([ZUNO, "ZUNO.CFG"], cwd=self.door, env=self.env)
        self.programs.append(prog)
        prog.wait_for_text("Error reading System File!!", row=19)
        prog.type("x")
        prog.wait_for_text("File not found  Aborting.......", row=20)
        self.assertEqual(prog.wait_exit(), 0)
        self.assertRegex(self.read("door", "KAVRIN.ERR"), rb"^Kavrin: ERROR #  53  in Line 30 ")

    def test_pickup_never_writes_through_planted_links(self):
        victim = os.path.join(self.root, "victim")
        with open(victim, "wb") as f:
            f.write(b"precious")
        os.symlink(victim, os.path.join(self.door, "temp.dat"))
        os.symlink(victim, os.path.join(self.node, "DOOR.SYS.kavrin-new"))
        prog = self.caller()
        self.to_download_screen(prog)
        prog.type("d")
        rz, _ = self.receive(prog, ["rz", "-b", "-y"])
        self.assertEqual(rz.wait(timeout=60), 0)
        self.assertEqual(prog.wait_exit(timeout=30), 0)

        self.assertEqual(self.read("victim"), b"precious")
        lines = self.box_before.split(b"\r\n")
        self.assertFalse(os.path.islink(os.path.join(self.door, "zuno.dat")))
        self.assertEqual(self.read("door", "zuno.dat"),
                         b"\r\n".join([lines[0], lines[2], lines[3]]) + b"\r\n")
        self.assertFalse(os.path.islink(os.path.join(self.node, "DOOR.SYS")))
        self.assertEqual(self.drop_line(29), b"8")
        for work in (("door", "temp.dat"), ("node1", "DOOR.SYS.kavrin-new")):
            self.assertFalse(os.path.lexists(os.path.join(self.root, *work)), work)


class RemovalFailureTest(Node, unittest.TestCase):
    """The transfer went through, then the box file cannot be rewritten: the record and its
    file both stay, and the sysop's console says why."""

    def setUp(self):
        super().setUp()
        self.console, console_slave, console_path = h.open_terminal()
        self.addCleanup(os.close, self.console.fd)
        self.addCleanup(os.close, console_slave)
        self.env["KAVRIN_CONSOLE"] = console_path
        saved = os.path.join(self.root, "door.saved")
        shutil.copytree(self.door, saved)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs",
                                  self.door], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.door])
        for name in os.listdir(saved):
            shutil.copy(os.path.join(saved, name), self.door)

    def fill_the_disk(self):
        with open(os.path.join(self.door, "filler"), "wb", buffering=0) as f:
            for size in (4096, 1):
                try:
                    while True:
                        f.write(b"\0" * size)
                except OSError as e:
                    self.assertEqual(e.errno, errno.ENOSPC)

    def pickup_until_the_door_ends(self, shown):
        prog = self.caller()
        self.to_download_screen(prog)
        prog.type("d")
        # The transfer's progress goes to the console: it is read all along, so it never backs up.
        rz, _ = self.receive(prog, ["rz", "-b", "-y"])
        deadline = time.monotonic() + 60
        while rz.poll() is None and time.monotonic() < deadline:
            self.console.pump(0.05)
        self.assertEqual(rz.wait(timeout=1), 0)
        self.console.wait_for_text(shown)
        self.console.type("x")
        deadline = time.monotonic() + 15
        while prog.process.poll() is None and time.monotonic() < deadline:
            self.console.pump(0.05)
            prog.pump(0.05)
        self.assertEqual(prog.wait_exit(), 0)

    def assert_record_and_file_kept(self):
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
        self.assertEqual(self.read("files", "report.zip"), PAYLOAD)
        self.assertFalse(os.path.lexists(os.path.join(self.door, "temp.dat")))

    def test_full_disk(self):
        # An error log already there has room left in its last page: that line is written.
        with open(os.path.join(self.door, "KAVRIN.ERR"), "wb") as f:
            f.write(b"older entry\r\n")
        self.fill_the_disk()
        self.pickup_until_the_door_ends("Disk Full  Aborting.......")
        self.assert_record_and_file_kept()
        self.assertRegex(self.read("door", "KAVRIN.ERR"),
                         rb"^older entry\r\nKavrin: ERROR #  61  in Line 210  ON ")

    def test_full_disk_leaves_no_empty_error_log(self):
        self.fill_the_disk()
        self.pickup_until_the_door_ends("Disk Full  Aborting.......")
        self.assert_record_and_file_kept()
        self.assertFalse(os.path.exists(os.path.join(self.door, "KAVRIN.ERR")))

    def test_read_only_door_directory(self):
        subprocess.run(["mount", "-o", "remount,ro", self.door], check=True)
        self.pickup_until_the_door_ends("Permission denied  Aborting.......")
        self.assert_record_and_file_kept()
        self.assertFalse(os.path.exists(os.path.join(self.door, "KAVRIN.ERR")))


if __name__ == "__main__":
    unittest.main()
