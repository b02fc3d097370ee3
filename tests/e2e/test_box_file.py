"""The box file's two record forms end to end: the real zuno finds a fixed-column record and a
whole-name record (a Linux path and a 25-character user name that fit no fixed column) on
DOOR.SYS and on DOOR32.SYS, a real lrzsz rz receives the file, and the box file and the BBS log
are checked byte for byte afterwards.
"""

import os
import subprocess
import unittest

import ptyharness as h
import test_zuno as z

LONG_USER = "Johnathan Q. Doe-Smithers"  # 25 characters: no fixed column holds it
LONG_NAME = "annual-report-2026.pdf"


def whole_line(flag, user, path, description):
    """A whole-name record: the delete flag, 19 blanks, then a TAB before each of the user
    name, the path and the description."""
    return (flag + " " * 19 + "\t" + user + "\t" + path + "\t" + description +
            "\r\n").encode("cp437")


def door32_sys(user):
    # Comm type 1 with handle -1: the caller is on standard input and output.
    lines = ["1", "-1", "38400", "Mystic BBS 1.12", "1", user, "JD", "100", "60", "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class PickupOfEachFormTest(z.Node, unittest.TestCase):
    def setUp(self):
        super().setUp()
        # The file area of a Linux BBS, under this test's own directory.
        self.private = os.path.join(self.root, "srv", "bbs", "files", "private", "johndoe")
        os.makedirs(self.private)
        self.long_path = os.path.join(self.private, LONG_NAME)
        with open(self.long_path, "wb") as f:
            f.write(z.PAYLOAD)

    def pickup(self, drop_file, user, record, later, received_name):
        """The box file: records for others of both forms, `record` for `user`, then `later`
        for the same user in the other form. The caller picks `record` up with Zmodem."""
        before = [z.box_line("K", "Jane Smith", "C:\\FILES", "KEEP.TXT", "for jane"),
                  whole_line("K", "Mary Jones-Featherstonehaugh", "/srv/other.pdf", "hers"),
                  record, later]
        self.write_box(b"".join(before))
        if drop_file == "DOOR32.SYS":
            self.write_config(drop="C:\\NODE1\\DOOR32.SYS")
            with open(os.path.join(self.node, "DOOR32.SYS"), "wb") as f:
                f.write(door32_sys(user))
            argv = [z.ZUNO, "ZUNO.CFG"]
        else:
            self.write_drop(z.door_sys(user=user))
            argv = [z.ZUNO, "ZUNO.CFG", "/FD"]
        prog = h.PtyProgram(argv, cwd=self.door, env=self.env, answer_queries=True)
        self.programs.append(prog)
        self.to_download_screen(prog)
        shown = prog.row_text(10).rstrip()
        prog.type("d")
        rz, received = self.receive(prog, ["rz", "-b", "-y"])
        self.assertEqual(rz.wait(timeout=60), 0)
        self.assertEqual(prog.wait_exit(timeout=30), 0)

        self.assertEqual(os.listdir(received), [received_name])
        with open(os.path.join(received, received_name), "rb") as f:
            self.assertEqual(f.read(), z.PAYLOAD)
        self.assertEqual(self.read("door", "zuno.dat"), before[0] + before[1] + before[3])
        self.assertIsNone(self.read("door", "temp.dat"))
        return shown

    def logged(self, user, name):
        date = subprocess.run(["date", "+%m-%d-%Y"], capture_output=True,
                              text=True).stdout.strip()
        return ("    ** Nestora ** %s  Downloaded %son %s\r\n"
                "    --------------------------\r\n" % (user, name, date)).encode("cp437")

    def check_whole_name_pickup(self, drop_file):
        shown = self.pickup(drop_file, LONG_USER,
                            whole_line("D", LONG_USER, self.long_path, "Figures of 2026"),
                            z.box_line("K", LONG_USER, "C:\\FILES", "KEEP.TXT", "cut name"),
                            LONG_NAME)
        self.assertEqual(shown, " " * 19 + "File Name: " + LONG_NAME)
        self.assertIsNone(self.read("srv", "bbs", "files", "private", "johndoe", LONG_NAME))
        self.assertEqual(self.read("door", "BBS.LOG"), self.logged(LONG_USER, LONG_NAME + " "))

    def check_fixed_pickup(self, drop_file):
        shown = self.pickup(drop_file, "John Doe",
                            z.box_line("K", "John Doe", "C:\\FILES", "REPORT.ZIP", "figures"),
                            whole_line("K", "John Doe", "/srv/later.pdf", "next visit"),
                            "report.zip")
        self.assertEqual(shown, " " * 19 + "File Name: REPORT.ZIP")
        self.assertEqual(self.read("files", "report.zip"), z.PAYLOAD)  # a "K" record
        self.assertEqual(self.read("door", "BBS.LOG"), self.logged("John Doe", "REPORT.ZIP   "))

    def test_whole_name_record_on_door_sys(self):
        self.check_whole_name_pickup("DOOR.SYS")

    def test_whole_name_record_on_door32_sys(self):
        self.check_whole_name_pickup("DOOR32.SYS")

    def test_fixed_record_on_door_sys(self):
        self.check_fixed_pickup("DOOR.SYS")

    def test_fixed_record_on_door32_sys(self):
        self.check_fixed_pickup("DOOR32.SYS")


if __name__ == "__main__":
    unittest.main()
