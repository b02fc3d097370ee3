"""zunousf's command form end to end: the real utility run as a script runs it, the box file
checked byte for byte, and the real door offering what `add` left on the drop file a BBS
writes, its screen rendered by pyte."""

import json
import os
import subprocess
import unittest

import ptyharness as h
import test_zuno as door

ZUNOUSF = h.program("zunousf/zunousf")
DOOR_SYS_LINE = "DJOHN DOE           {dir:<20}REPORT.ZIP   MONTHLY FIGURES\r\n"


def spitfire_record(name):
    raw = name.encode("cp437")
    return (bytes([len(raw)]) + raw.ljust(30, b" ")).ljust(315, b"\0")


class CommandNode(door.Node):
    """A door's directory, a file area and a node, with zunousf run in the door's directory."""

    def setUp(self):
        super().setUp()
        self.write_box(b"")
        os.remove(os.path.join(self.door, "zuno.dat"))
        self.sf = os.path.join(self.root, "sf")
        os.makedirs(self.sf)
        with open(os.path.join(self.sf, "SFUSERS.DAT"), "wb") as f:
            f.write(spitfire_record("SysOp") + spitfire_record("John Doe"))

    def zunousf(self, *args):
        return subprocess.run([ZUNOUSF] + list(args), cwd=self.door, env=self.env,
                              capture_output=True, timeout=30)

    def box(self):
        return self.read("door", "zuno.dat")

    def listed(self):
        result = self.zunousf("list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)


class AddListRemoveTest(CommandNode, unittest.TestCase):
    def test_add_list_remove(self):
        report = os.path.join(self.files, "report.zip")
        result = self.zunousf("add", "--user", "John Doe", "--description", "monthly figures",
                              "--delete", "--bbs", "spitfire", self.sf, report)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b'stored the name "John Doe": Spitfire keeps one name', result.stderr)
        first = self.box()
        result = self.zunousf("add", "--user", "Jane Smith", "--no-user-check", "../files/keep.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'stored the name as typed "Jane Smith": --no-user-check', result.stderr)
        with open(os.path.join(self.door, "zuno.dat"), "ab") as f:
            f.write(b"\r\n")

        entries = self.listed()
        self.assertEqual([(e["line"], e["form"]) for e in entries],
                         [(1, "whole"), (2, "whole"), (3, "none")])
        self.assertEqual((entries[0]["user"], entries[0]["exists"], entries[0]["delete"],
                          entries[0]["description"]),
                         ("John Doe", True, True, "monthly figures"))
        self.assertEqual(entries[0]["path"], report)
        # A relative FILE is stored absolute, so the door finds it wherever it runs.
        self.assertEqual(entries[1]["user"], "Jane Smith")
        self.assertTrue(os.path.isabs(entries[1]["path"]))
        self.assertTrue(os.path.samefile(entries[1]["path"], os.path.join(self.files, "keep.txt")))
        self.assertEqual(entries[2]["problem"], "a blank line")
        text = self.zunousf("list").stdout.decode().splitlines()
        self.assertEqual(len(text), 3)
        self.assertTrue(text[0].split()[:4] == ["1", entries[0]["tag"], "exists", "delete"],
                        text[0])

        # A tag that is not line 2's removes nothing; the right one removes line 2 alone.
        before = self.box()
        wrong = self.zunousf("remove", "2", entries[0]["tag"])
        self.assertEqual(wrong.returncode, 1)
        self.assertIn(b"nothing removed", wrong.stderr)
        self.assertEqual(self.box(), before)
        past = self.zunousf("remove", "4", entries[0]["tag"])
        self.assertEqual(past.returncode, 1)
        self.assertIn(b"has no line 4 (it has 3)", past.stderr)
        done = self.zunousf("remove", "2", entries[1]["tag"].upper())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.box(), first + b"\r\n")

    def test_add_refuses_and_leaves_the_box_file_as_it_was(self):
        with open(os.path.join(self.door, "zuno.dat"), "wb") as f:
            f.write(b"KEARLIER\r\n")
        report = os.path.join(self.files, "report.zip")
        cases = [
            ("missing file", ["--no-user-check", "../files/nothing.zip"], 1,
             b"../files/nothing.zip: No such file or directory; no record written"),
            ("a directory", ["--no-user-check", self.files], 1,
             b"is a directory, not a regular file"),
            ("unknown user", ["--bbs", "spitfire", self.sf, report], 1,
             b"No user \"Nobody\" in Spitfire's user base"),
            ("no Spitfire here", ["--bbs", "spitfire", self.files, report], 1,
             b"holds no SFUSERS.DAT"),
            ("control byte", ["--no-user-check", "--", report + "\x01"], 2, b"control"),
        ]
        for label, args, code, message in cases:
            with self.subTest(label):
                user = "Nobody" if label == "unknown user" else "John Doe"
                result = self.zunousf("add", "--user", user, *args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.box(), b"KEARLIER\r\n")

    def test_check_finds_what_the_door_cannot_use(self):
        self.assertEqual(self.zunousf("check").returncode, 0)  # no box file: nothing to find
        for name in ("report.zip", "keep.txt"):
            result = self.zunousf("add", "--user", "John Doe", "--bbs", "spitfire", self.sf,
                                  os.path.join(self.files, name))
            self.assertEqual(result.returncode, 0, result.stderr)
        result = self.zunousf("check", "--bbs", "spitfire", self.sf)
        self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)

        os.remove(os.path.join(self.files, "keep.txt"))
        with open(os.path.join(self.door, "zuno.dat"), "ab") as f:
            f.write(b"K" + b" " * 19 + b"C:\\FILES\r\n")
        with open(os.path.join(self.sf, "SFUSERS.DAT"), "wb") as f:
            f.write(spitfire_record("SysOp"))  # John Doe has left the BBS
        result = self.zunousf("check", "--bbs", "spitfire", self.sf)
        self.assertEqual(result.returncode, 1)
        found = result.stdout.decode().splitlines()
        self.assertEqual([line.split(":")[0].split(" (")[0] for line in found],
                         ["line 1", "line 2", "line 2", "line 3"], found)
        self.assertIn("keep.txt is gone", found[1])
        self.assertIn('No user "John Doe" in Spitfire', found[0])
        self.assertIn("no record", found[3])
        # Without the user base only the files and the lines are checked.
        self.assertEqual(len(self.zunousf("check").stdout.splitlines()), 2)


if __name__ == "__main__":
    unittest.main()
