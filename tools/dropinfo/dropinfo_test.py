"""dropinfo end to end: the real program on the drop-file fixtures, in a scratch copy."""
import os
import shutil
import subprocess
import sys
import unittest

from ptyharness import scratch_dir

DROPINFO = os.environ["DROPINFO"]
TESTDATA = os.environ["DROPFILES_TESTDATA"]


def run(*args, env=None):
    full = dict(os.environ, LANG="C", LC_ALL="C")
    full.update(env or {})
    return subprocess.run([DROPINFO, *args], capture_output=True, env=full, timeout=60)


class DropinfoTest(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir(self, "dropinfo_test_")
        shutil.copytree(TESTDATA, os.path.join(self.dir, "data"))
        self.data = os.path.join(self.dir, "data")

    def test_door_sys_fields_in_record_order_with_password_hidden(self):
        result = run(os.path.join(self.data, "door_sys", "door.sys"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertIn("UserName: JOHN Q PUBLIC", lines)
        self.assertIn("Password: ******", lines)
        self.assertIn("CarriedLines[52]: 250", lines)
        self.assertNotIn("SECRET", result.stdout.decode())
        names = [line.split(":")[0] for line in lines]
        self.assertLess(names.index("UserName"), names.index("BaudRate"))
        self.assertLess(names.index("BaudRate"), names.index("DropFileType"))
        self.assertNotIn("BbsName", names)  # not the reader's field

    def test_write_back_gives_the_documented_bytes(self):
        path = os.path.join(self.data, "dorinfo_def", "DORINFO3.DEF")
        result = run("--write-back", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as written, \
                open(os.path.join(TESTDATA, "dorinfo_def", "DORINFO3.DEF.written"), "rb") as expected:
            self.assertEqual(written.read(), expected.read())

    def test_pcboard_through_the_drive_map_and_tokens(self):
        os.rename(os.path.join(self.data, "pcboard_sys"), os.path.join(self.dir, "pcb"))
        result = run("--write-back", "%PCBDRIVE%%PCBDIR%\\PCBOARD.SYS",
                     env={"KAVRIN_DRIVE_C": self.dir, "PCBDRIVE": "C:", "PCBDIR": "\\pcb"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"UserName: JOHN Q PUBLIC\n", result.stdout)
        self.assertIn(b"SecurityLevel: 110\n", result.stdout)
        with open(os.path.join(self.dir, "pcb", "PCBOARD.SYS"), "rb") as written, \
                open(os.path.join(TESTDATA, "pcboard_sys", "PCBOARD.SYS"), "rb") as original:
            self.assertEqual(written.read(), original.read())

    def test_passwords_stay_hidden_in_the_pcboard_records(self):
        # PCBOARD.SYS keeps "SECRET" at 40, USERS.SYS "PASSWORD" at 91; the user file keeps
        # the caller's password after the city. None may show in the records' bytes.
        for kind, drop, secrets in (
                ("pcboard_sys", "PCBOARD.SYS", [b"SECRET"]),
                ("users_sys", "USERS.SYS", [b"SECRET", b"PASSWORD"])):
            with self.subTest(kind=kind):
                pcb = os.path.join(self.dir, "pcb")
                shutil.rmtree(pcb, ignore_errors=True)
                shutil.copytree(os.path.join(self.data, kind), pcb)
                users = os.path.join(pcb, "MAIN", "USERS")
                with open(users, "r+b") as f:
                    f.seek(400 + 49)
                    f.write(b"SECRET      ")
                result = run("C:\\PCB\\" + drop, env={"KAVRIN_DRIVE_C": self.dir})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"Password: ", result.stdout)
                for secret in secrets:
                    self.assertNotIn(secret, result.stdout)
                    self.assertNotIn(secret.hex().encode(), result.stdout)
                self.assertIn(b"PcbSysRecord: 2d31", result.stdout)  # the other bytes still show
                self.assertIn(b"*" * 24, result.stdout)  # 12 password bytes, two digits each

    def test_failures_go_to_standard_error_with_a_nonzero_exit(self):
        cases = [
            ((os.path.join(self.dir, "none", "DOOR.SYS"),), b"error 53"),
            ((os.path.join(self.dir, "ZUNO.CFG"),), b"Configuration error!"),
            ((os.path.join(self.data, "pcboard_sys", "PCBOARD.SYS"),), b"location 56"),
            (("--bogus", "x"), b"usage"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
