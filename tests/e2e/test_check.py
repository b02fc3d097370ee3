"""zuno --check end to end: the real door run with the words a BBS passes, in the door's
directory, says of each part of the installation whether it is good, writes nothing, and gives
exit code 1 exactly when something is bad.
"""

import os
import subprocess
import unittest

from test_telnet import door32_sys
from test_zuno import DSZ_DIR, ZUNO, Node


def snapshot(root):
    """Every file and directory under root with its size and modification time."""
    seen = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            seen[path] = (info.st_size, info.st_mtime_ns)
    return seen


class CheckTest(Node, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.env["PATH"] = DSZ_DIR + os.pathsep + "/usr/bin:/bin"
        self.env.pop("KAVRIN_SPY_DIR")
        self.env["KAVRIN_SPY_DIR"] = self.node  # a directory that is there

    def check(self, *words, env=None):
        full_env = dict(os.environ)
        full_env.update(self.env)
        full_env.update(env or {})
        full_env.pop("KAVRIN_CONSOLE", None)
        before = snapshot(self.root)
        result = subprocess.run([ZUNO, "--check", *words], cwd=self.door, env=full_env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                                start_new_session=True)
        self.assertEqual(snapshot(self.root), before, "the check wrote something")
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode("utf-8").splitlines()
        for line in lines:
            self.assertRegex(line, r"^(good  |bad   .*: .)", "each line good, or bad with a to-do")
        return result.returncode, lines

    def assert_has(self, lines, *parts):
        for part in parts:
            self.assertTrue(any(part in line for line in lines), f"{part!r} in\n" + "\n".join(lines))

    def test_a_good_installation_with_a_sample_drop_file(self):
        code, lines = self.check("ZUNO.CFG", "/FD")
        self.assertEqual(code, 0, "\n".join(lines))
        box = os.path.join(self.door, "zuno.dat")
        self.assert_has(lines,
                        "good  configuration " + os.path.join(self.door, "ZUNO.CFG") + ": six items",
                        "good  line 1, the drop file: C:\\NODE1\\DOOR.SYS",
                        "good  line 2, the BBS's name: Test BBS",
                        "good  lines 3 and 4, the sysop: Sam Sysop",
                        "good  item 6, a pickup counted as a download: yes",
                        "(DOOR.SYS): the caller \"John Doe\", node ",
                        "good  a box record for this caller holds the name \"John Doe\"",
                        "good  box file " + box + ": 3 records, readable and writable, its lock "
                        "taken and given back",
                        "good  screen NESTO1.DAT: ", "good  screen PRO.DAT: ",
                        "good  BBS log " + os.path.join(self.door, "BBS.LOG") +
                        ": not there yet, made at the first pickup",
                        "good  dsz: " + os.path.join(DSZ_DIR, "dsz"),
                        "good  lrzsz's sz: ", "good  lrzsz's sb: ", "good  lrzsz's sx: ",
                        "good  spy directory " + self.node + ": usable",
                        "good  console: none under /FD")

    def test_a_drop_file_the_bbs_writes_per_call_and_one_named_on_the_command_line(self):
        os.remove(os.path.join(self.node, "DOOR.SYS"))
        code, lines = self.check("ZUNO.CFG")
        self.assertEqual(code, 0, "\n".join(lines))
        self.assert_has(lines, "not there now, written by the BBS at each call")
        # A sample handed over as ENiGMA hands its own: the word, blanks and all.
        sample = os.path.join(self.root, "samples dir", "door32.sys")
        os.makedirs(os.path.dirname(sample))
        with open(sample, "wb") as f:
            f.write(door32_sys(-1))
        code, lines = self.check("ZUNO.CFG", "DROPFILE=" + sample)
        self.assertEqual(code, 0, "\n".join(lines))
        self.assert_has(lines, "(in its place DROPFILE= names " + sample + ")",
                        "(DOOR32.SYS): the caller \"John Doe\", node 1, 60 minutes left; handle "
                        "-1: the caller on standard input and output")

    def test_each_fault_is_bad_with_what_to_do_and_the_exit_code_is_1(self):
        os.remove(os.path.join(self.door, "PRO.DAT"))
        with open(os.path.join(self.door, "ZUNO.CFG"), "wb") as f:
            f.write(b"C:\\NODE9\\DOOR.SYS\r\nTest BBS\r\nSam\r\nSysop\r\nC:\\LOGS\\BBS.LOG\r\nno\r\n")
        nothing = os.path.join(self.root, "empty")
        os.makedirs(nothing)
        code, lines = self.check("ZUNO.CFG", env={"PATH": nothing, "KAVRIN_SOCKET": "ssh"})
        self.assertEqual(code, 1)
        self.assert_has(lines,
                        "bad   drop file " + self.root + "/NODE9/DOOR.SYS (DOOR.SYS): its directory",
                        "name the node directory the BBS writes it in",
                        "bad   BBS log " + self.root + "/LOGS/BBS.LOG: its directory",
                        "(C: is " + self.root + ": KAVRIN_DRIVE_C)",
                        "bad   screen PRO.DAT: not in " + self.door + ": copy it from the samples",
                        "bad   dsz: not on the PATH the door gets (" + nothing + ")",
                        "bad   lrzsz's sz: not on the PATH: install lrzsz",
                        "bad   KAVRIN_SOCKET=ssh is neither telnet nor raw",
                        "good  item 6, a pickup counted as a download: no (no)")
        self.assertEqual(len([line for line in lines if line.startswith("bad")]), 8, lines)

    def test_no_configuration_or_one_missing(self):
        cases = [((), "bad   no configuration file named: give the words the BBS passes"),
                 (("OTHER.CFG",), "bad   configuration OTHER.CFG: ")]
        for words, line in cases:
            with self.subTest(words=words):
                code, lines = self.check(*words)
                self.assertEqual(code, 1)
                self.assert_has(lines, line)


if __name__ == "__main__":
    unittest.main()
