"""The Debian package: cpack makes it from the build under test, lintian finds no error in it,
and the programs, man pages and samples work from a copy unpacked into an empty folder."""

import glob
import os
import subprocess
import sys
import tempfile
import shutil
import unittest

BUILD = os.environ["NESTORA_BUILD"]
VERSION = os.environ["NESTORA_VERSION"]
SPY = os.environ.get("NESTORA_SPY") == "1"
PROGRAMS = ["zuno", "zunousf", "dsz", "dropinfo"] + (["kavrin-spy"] if SPY else [])


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, timeout=120, **kwargs)


def door_sys(user):
    """A DOOR.SYS as a BBS writes it for a caller on COM1."""
    lines = [""] * 52
    values = {1: "COM1:", 2: "38400", 3: "8", 4: "1", 5: "38400", 6: "Y", 7: "N", 8: "N", 9: "N",
              10: user, 11: "Springfield", 12: "555-1212", 13: "555-1313", 14: "SECRET",
              15: "100", 16: "5", 17: "12/20/26", 19: "60", 20: "GR", 21: "23", 28: "3",
              29: "7", 38: "N", 44: "10:00"}
    for number, value in values.items():
        lines[number - 1] = value
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="package_test_")
        made = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", os.path.join(cls.work, "out")])
        if made.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError(b"cpack failed:\n" + made.stdout + made.stderr)
        cls.debs = glob.glob(os.path.join(cls.work, "out", "*.deb"))
        cls.root = os.path.join(cls.work, "root")
        os.mkdir(cls.root)
        if len(cls.debs) == 1:
            unpacked = run(["dpkg-deb", "-x", cls.debs[0], cls.root])
            assert unpacked.returncode == 0, unpacked.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def field(self, name):
        result = run(["dpkg-deb", "-f", self.debs[0], name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_one_package_with_its_dependencies_and_description(self):
        self.assertEqual([os.path.basename(d) for d in self.debs],
                         [f"nestora_{VERSION}_amd64.deb"])
        depends = self.field("Depends")
        for needed in ("lrzsz", "libc6", "libstdc++6"):  # lrzsz ours, the rest dpkg-shlibdeps'
            self.assertIn(needed, depends)
        description = self.field("Description").splitlines()
        self.assertTrue(description[0].startswith("BBS door"), description)
        self.assertGreater(len(description), 3, "the long description is missing")
        self.assertTrue(all(len(line) <= 80 for line in description), description)

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--no-tag-display-limit", self.debs[0]],
                     env=dict(os.environ, LC_ALL="C.UTF-8"))
        report = result.stdout.decode() + result.stderr.decode()
        errors = [line for line in report.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], report)

    def test_the_files_where_a_sysop_looks(self):
        usr = os.path.join(self.root, "usr")
        expected = [f"bin/{p}" for p in PROGRAMS] + [f"share/man/man1/{p}.1.gz" for p in PROGRAMS]
        expected += ["share/nestora/ZUNO.CFG", "share/nestora/NESTO1.DAT", "share/nestora/PRO.DAT",
                     "share/doc/nestora/copyright", "share/doc/nestora/README.md",
                     "share/doc/nestora/changelog.gz"]
        if SPY:
            expected += ["lib/tmpfiles.d/nestora.conf", "lib/sysusers.d/nestora.conf"]
        for relative in expected:
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(os.path.join(usr, relative)))
        self.assertEqual(os.path.exists(os.path.join(usr, "share/man/man1/kavrin-spy.1.gz")), SPY,
                         "the spy's page comes with the spy")
        with open(os.path.join(usr, "share/doc/nestora/copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("Copyright: 2026 The Nestora developers\nLicense: Expat\n", copyright)

    def test_unpacked_programs_answer_their_version(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = run([os.path.join(self.root, "usr", "bin", program), "--version"],
                             cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0],
                                 f"{program} (Nestora) {VERSION}")

    def test_unpacked_dropinfo_reads_a_drop_file(self):
        node = os.path.join(self.work, "node1")
        os.makedirs(node, exist_ok=True)
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(door_sys("John Doe"))
        result = run([os.path.join(self.root, "usr", "bin", "dropinfo"), "C:\\NODE1\\DOOR.SYS"],
                     env=dict(os.environ, KAVRIN_DRIVE_C=self.work, LC_ALL="C"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"UserName: John Doe\n", result.stdout)
        self.assertNotIn(b"SECRET", result.stdout)

    def test_every_man_page_renders(self):
        for program in PROGRAMS:
            with self.subTest(page=program):
                page = os.path.join(self.root, "usr", "share", "man", "man1", f"{program}.1.gz")
                result = run(["man", "-l", page],
                             env=dict(os.environ, LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat",
                                      MANWIDTH="80", MAN_KEEP_FORMATTING=""))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"", "troff complained")
                text = result.stdout.decode()
                for section in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "EXAMPLES"):
                    self.assertIn(f"\n{section}\n", text)
                self.assertIn(f"{program} - ", text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
