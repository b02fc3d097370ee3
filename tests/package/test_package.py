"""The Debian package: cpack makes it from the build under test, lintian finds no error in it,
and the programs, man pages and samples work from a copy unpacked into an empty folder."""

import glob
import os
import re
import subprocess
import sys
import tempfile
import shutil
import unittest

BUILD = os.environ["NESTORA_BUILD"]
VERSION = os.environ["NESTORA_VERSION"]
SPY = os.environ.get("NESTORA_SPY") == "1"
STATIC_CXX_RUNTIME = os.environ.get("NESTORA_STATIC_CXX_RUNTIME") == "1"
PROGRAMS = ["zuno", "zunousf", "dsz", "dropinfo"] + (["kavrin-spy"] if SPY else [])
PACKAGES = ["libkavrin-dev", "libkavrin1", "nestora"]  # in the order of their file names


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
        cls.debs = sorted(glob.glob(os.path.join(cls.work, "out", "*.deb")))
        cls.root = os.path.join(cls.work, "root")
        os.mkdir(cls.root)
        for deb in cls.debs:
            unpacked = run(["dpkg-deb", "-x", deb, cls.root])
            assert unpacked.returncode == 0, unpacked.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def deb(self, package):
        return os.path.join(self.work, "out", f"{package}_{VERSION}_amd64.deb")

    def field(self, name, package="nestora"):
        result = run(["dpkg-deb", "-f", self.deb(package), name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_the_packages_with_their_dependencies_and_descriptions(self):
        self.assertEqual([os.path.basename(d) for d in self.debs],
                         [f"{p}_{VERSION}_amd64.deb" for p in PACKAGES])
        # lrzsz is ours, the rest shlibdeps'; the programs carry the C++ runtime in themselves
        # unless the build links it shared (NESTORA_STATIC_CXX_RUNTIME off).
        runtime = () if STATIC_CXX_RUNTIME else ("libstdc++6",)
        needs = {"nestora": ("lrzsz", "libc6", "libtelnet2") + runtime,
                 "libkavrin1": ("libc6", "libstdc++6", "libtelnet2"),
                 "libkavrin-dev": (f"libkavrin1 (= {VERSION})", "libtelnet-dev")}
        summaries = {"nestora": "BBS door that", "libkavrin1": "BBS door kit for C++ (shared",
                     "libkavrin-dev": "BBS door kit for C++ (development"}
        for package in PACKAGES:
            with self.subTest(package=package):
                depends = self.field("Depends", package)
                for needed in needs[package]:
                    self.assertIn(needed, depends)
                if package == "nestora" and STATIC_CXX_RUNTIME:
                    self.assertNotIn("libstdc++6", depends)
                description = self.field("Description", package).splitlines()
                self.assertTrue(description[0].startswith(summaries[package]), description)
                self.assertGreater(len(description), 3, "the long description is missing")
                self.assertTrue(all(len(line) <= 80 for line in description), description)
        # The number of drop-file kinds is the table's, as the README gives it.
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        with open(os.path.join(source, "kavrin", "base", "drop_file_kinds.h")) as f:
            rows = len(re.findall(r"^\s*KIND\(k", f.read(), re.M))
        words = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                 "eleven", "twelve", "thirteen", "fourteen", "fifteen"]
        self.assertIn(f" {words[rows - 1]} kinds of BBS",
                      " ".join(self.field("Description", "nestora").splitlines()))
        with open(os.path.join(source, "README.md")) as f:
            self.assertIn(f"drop files of {words[rows - 1]} BBS kinds", f.read())
        self.assertIn("libkavrin1", self.field("Package", "libkavrin1"))
        shlibs = run(["dpkg-deb", "-I", self.deb("libkavrin1"), "shlibs"])
        self.assertEqual(shlibs.returncode, 0, "libkavrin1 has no shlibs file")
        self.assertTrue(shlibs.stdout.decode().startswith("libkavrin 1 libkavrin1"), shlibs.stdout)

    def test_lintian_finds_no_error(self):
        for deb in self.debs:
            with self.subTest(deb=os.path.basename(deb)):
                # lintian is the slowest step here (the kit's package takes it a minute and
                # more on a loaded two-core machine): it has most of the test's time limit.
                result = subprocess.run(["lintian", "--no-tag-display-limit", deb],
                                        capture_output=True, timeout=240,
                                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                report = result.stdout.decode() + result.stderr.decode()
                errors = [line for line in report.splitlines() if line.startswith("E:")]
                self.assertEqual(errors, [], report)

    def test_what_a_door_author_gets(self):
        usr = os.path.join(self.root, "usr")
        for relative in ("include/kavrin/door.h", "include/kavrin/result.h", "lib/libkavrin.a",
                         "lib/cmake/Kavrin/KavrinConfig.cmake", "lib/pkgconfig/kavrin.pc",
                         "share/doc/libkavrin-dev/html/index.html",
                         "share/doc/libkavrin-dev/copyright", "share/doc/libkavrin1/copyright"):
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(os.path.join(usr, relative)))
        self.assertEqual(os.readlink(os.path.join(usr, "lib/libkavrin.so.1")), "libkavrin.so.1.0.0")
        self.assertEqual(os.readlink(os.path.join(usr, "lib/libkavrin.so")), "libkavrin.so.1")
        # Only the door interface is exported, and only under the library's symbol version.
        symbols = run(["nm", "-D", "--defined-only", "-C", os.path.join(usr, "lib/libkavrin.so.1")])
        names = [line.split(" ", 2)[2] for line in symbols.stdout.decode().splitlines()]
        self.assertIn("kavrin::Door::End(kavrin::Farewell)@@KAVRIN_1", names)
        stray = [n for n in names
                 if not (n.startswith("kavrin::Door") and n.endswith("@@KAVRIN_1"))]
        self.assertEqual(stray, ["KAVRIN_1"])

    def test_the_files_where_a_sysop_looks(self):
        usr = os.path.join(self.root, "usr")
        expected = [f"bin/{p}" for p in PROGRAMS] + [f"share/man/man1/{p}.1.gz" for p in PROGRAMS]
        expected += ["share/man/man5/zuno.dat.5.gz"]  # the box file's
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

    def render(self, page):
        result = run(["man", "-l", os.path.join(self.root, "usr", "share", "man", page)],
                     env=dict(os.environ, LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat",
                              MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"", "troff complained")
        return result.stdout.decode()

    def test_every_man_page_renders(self):
        with self.subTest(page="zuno.dat"):
            text = self.render("man5/zuno.dat.5.gz")
            for section in ("NAME", "DESCRIPTION", "THE FIXED FORM", "THE WHOLE-NAME FORM"):
                self.assertIn(f"\n{section}\n", text)
        for program in PROGRAMS:
            with self.subTest(page=program):
                text = self.render(f"man1/{program}.1.gz")
                for section in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "EXAMPLES"):
                    self.assertIn(f"\n{section}\n", text)
                self.assertIn(f"{program} - ", text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
