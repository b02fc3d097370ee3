"""zunousf's command form end to end: the real utility run as a script runs it, the box file
checked byte for byte, and the real door offering what `add` left on the drop file a BBS
writes, its screen rendered by pyte."""

import json
import os
import shutil
import sqlite3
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
        self.assertEqual((entries[1]["user"], entries[1]["path"]),
                         ("Jane Smith", os.path.join(self.files, "keep.txt")))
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
        result = self.zunousf("check")  # no box file: nothing to find, and said
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertIn(b"no box file " + os.path.join(self.door, "zuno.dat").encode(),
                      result.stderr)
        for name in ("report.zip", "keep.txt"):
            result = self.zunousf("add", "--user", "John Doe", "--bbs", "spitfire", self.sf,
                                  os.path.join(self.files, name))
            self.assertEqual(result.returncode, 0, result.stderr)
        # Spitfire's directory as the interactive form takes it, a DOS path, does as well.
        result = self.zunousf("check", "--bbs", "spitfire", "C:\\SF")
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


FIXTURES = os.path.join(h.source_dir(), "userbase", "testdata")
SFDOORS_SAMPLE = os.path.join(h.source_dir(), "kavrin", "dropfiles", "testdata", "sfdoors_dat",
                              "SFDOORS.DAT")


def door32_sys(bbs, number, real, alias, end):
    """DOOR32.SYS as a BBS writes it for a door that has the caller on standard input."""
    lines = ["0", "-1", "38400", bbs, str(number), real, alias, "100", "60", "1", "1"]
    return (end.join(lines) + end).encode("cp437")


def door_sys_named(name, end):
    lines = door.door_sys(user=name).split(b"\r\n")
    return end.encode().join(lines)


def sfdoors_dat(name):
    with open(SFDOORS_SAMPLE, "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[1] = name.encode("cp437")
    return b"\r\n".join(lines)


# The SQLite user bases are checked in as the SQL that makes them, and made where the BBS keeps
# them under a root of their own.
SQLITE_BASES = {"enigma": "db/user.sqlite3", "maximus-ng": "data/users/user.db",
                "magicka": "users.sq3"}


# Per BBS: the fixture, the name the sysop types, the options that say what the door reads, the
# drop file as that BBS writes it (its name, then its bytes), and the name it stores.
BBS_CASES = [
    ("synchronet", "synchronet", "j.doe", [], "DOOR32.SYS",
     door32_sys("Synchronet BBS 3.20", 2, "John Doe", "J.Doe", "\n"), "John Doe"),
    ("synchronet", "synchronet-3.19", "John Doe", ["--name", "alias"], "DOOR.SYS",
     door_sys_named("J.Doe", "\n"), "J.Doe"),
    ("spitfire", "spitfire", "john doe", [], "SFDOORS.DAT", sfdoors_dat("John Doe"), "John Doe"),
    # ENiGMA½ holds UTF-8 and writes code page 437: the record holds the drop file's bytes.
    ("enigma", "enigma", "jurgen", [], "DOOR32.SYS",
     door32_sys("ENiGMA 0.5", 6, "Jürgen Groß", "jurgen", "\r\n"), "Jürgen Groß"),
    ("maximus-ng", "maximus-ng", "John Doe", ["--name", "alias"], "door32.sys",
     door32_sys("Maximus NG", 2, "jdoe", "jdoe", "\n"), "jdoe"),
    ("magicka", "magicka", "JDOE", [], "door.sys", door_sys_named("John Doe", "\r\n"),
     "John Doe"),
    ("wwiv", "wwiv", "j.doe", [], "door32.sys",
     door32_sys("WWIV", 2, "John Doe", "J.DOE", "\n"), "John Doe"),
    # A WWIV user without a real name: WWIV writes the handle where the real name goes.
    ("wwiv", "wwiv", "noreal", [], "door.sys", door_sys_named("NOREAL", "\r\n"), "NOREAL"),
    # Mystic holds code page 437; the name typed in UTF-8 finds the user all the same.
    ("mystic", "mystic", "jürgen", [], "door32.sys",
     door32_sys("Mystic BBS 1.10", 5, "Jürgen Groß", "Jürgen", "\r\n"), "Jürgen Groß"),
    ("mystic", "mystic-early-1.10", "J.Doe", [], "DOOR.SYS",
     door_sys_named("John Doe", "\r\n"), "John Doe"),
    ("maximus", "maximus", "j.doe", ["--drop-file", "DOOR.SYS"], "DOOR.SYS",
     door_sys_named("John Doe", "\r\n"), "John Doe"),
]


class EveryBbsTest(CommandNode, unittest.TestCase):
    def user_base(self, fixture):
        """The fixture's root: the checked-in files, or the SQLite base made from its SQL."""
        if fixture not in SQLITE_BASES:
            return os.path.join(FIXTURES, fixture)
        root = os.path.join(self.root, fixture)
        path = os.path.join(root, SQLITE_BASES[fixture])
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path))
            with open(os.path.join(FIXTURES, fixture + ".sql"), encoding="utf-8") as f:
                db = sqlite3.connect(path)
                db.executescript(f.read())
                db.close()
        return root

    def test_the_door_offers_what_add_left_on_that_bbss_drop_file(self):
        for kind, fixture, typed, options, drop_name, drop, stored in BBS_CASES:
            with self.subTest(bbs=fixture, drop_file=drop_name):
                for name in os.listdir(self.node):
                    os.remove(os.path.join(self.node, name))
                with open(os.path.join(self.node, drop_name), "wb") as f:
                    f.write(drop)
                self.write_config(drop="C:\\NODE1\\" + drop_name)
                with open(os.path.join(self.files, "report.zip"), "wb") as f:
                    f.write(door.PAYLOAD)
                result = self.zunousf("add", "--user", typed, "--description", "figures",
                                      "--bbs", kind, self.user_base(fixture), *options,
                                      os.path.join(self.files, "report.zip"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(('"%s"' % stored).encode(), result.stderr)
                self.assertEqual([e["user"] for e in self.listed()], [stored])
                # check finds the stored bytes in the user base again, whatever its charset.
                checked = self.zunousf("check", "--bbs", kind, self.user_base(fixture))
                self.assertEqual((checked.returncode, checked.stdout), (0, b""), checked.stderr)

                prog = self.caller()
                self.to_download_screen(prog)
                self.assertEqual(prog.row_text(10).rstrip(), " " * 19 + "File Name: report.zip")
                self.assertEqual(prog.row_text(11).rstrip(), " " * 19 + "Description: figures")
                prog.type("r")
                self.assertEqual(prog.wait_exit(), 0)
                os.remove(os.path.join(self.door, "zuno.dat"))

    def test_a_user_the_bbs_refuses_leaves_the_box_file_as_it_was(self):
        damaged = os.path.join(self.root, "damaged")
        shutil.copytree(os.path.join(FIXTURES, "synchronet"), damaged)
        with open(os.path.join(damaged, "data", "user", "user.tab"), "r+b") as f:
            f.seek(2 * 1000 - 1)  # J.Doe's record loses its line end
            f.write(b"x")
        cases = [
            ("OldTimer", FIXTURES + "/synchronet", b"is deleted"),
            ("sleeper", FIXTURES + "/synchronet", b"is inactive"),
            ("patlee", FIXTURES + "/synchronet", b"matches 2 users"),
            ("Nobody", FIXTURES + "/synchronet", b"No user \"Nobody\""),
            ("J.Doe", damaged, b"user.tab: user record 2"),
        ]
        with open(os.path.join(self.door, "zuno.dat"), "wb") as f:
            f.write(b"KEARLIER\r\n")
        for typed, base, message in cases:
            with self.subTest(typed=typed):
                result = self.zunousf("add", "--user", typed, "--bbs", "synchronet", base,
                                      "--drop-file", "DOOR32.SYS",
                                      os.path.join(self.files, "report.zip"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.box(), b"KEARLIER\r\n")

    def test_where_the_name_cannot_be_told_the_option_that_decides_is_named(self):
        base = os.path.join(FIXTURES, "synchronet")
        report = os.path.join(self.files, "report.zip")
        cases = [
            (["--drop-file", "DOOR.SYS"], b"give --name alias or --name real"),
            (["--drop-file", "DOOR32.SYS", "--name", "alias"], b"--name alias cannot be"),
            ([], b"give --drop-file KIND"),  # no ZUNO.CFG here
            (["--drop-file", "EXITINFO.BBS"], b"--drop-file EXITINFO.BBS"),
        ]
        os.remove(os.path.join(self.door, "ZUNO.CFG"))
        for options, message in cases:
            with self.subTest(options=options):
                result = self.zunousf("add", "--user", "J.Doe", "--bbs", "synchronet", base,
                                      *options, report)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIsNone(self.box())


if __name__ == "__main__":
    unittest.main()
