"""Every program's own command line: --version and --help answered on standard output before
any file is touched, and a bad command line answered with the usage on standard error and the
exit code the program's callers test.
"""

import os
import re
import subprocess
import unittest

import ptyharness as h

PROGRAMS = {
    "zuno": h.program("zuno/zuno"),
    "zunousf": h.program("zunousf/zunousf"),
    "dsz": h.program("tools/dsz/dsz"),
    "dropinfo": h.program("tools/dropinfo/dropinfo"),
}


def built_version():
    with open(os.path.join(h.build_dir(), "generated", "nestora", "version.h")) as f:
        return re.search(r'kVersion = "([^"]+)"', f.read()).group(1)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.dir = h.scratch_dir(self, "command_line_")
        # Nothing to find here: a program that looked for its files would leave a trace.
        self.env = dict(os.environ, KAVRIN_DRIVE_C=self.dir, PCBDAT="", LC_ALL="C")
        self.env.pop("KAVRIN_CONSOLE", None)

    def run_program(self, name, *args, timeout=30):
        # A session of its own: no controlling terminal, so the door cannot reach the one the
        # tests were started from.
        return subprocess.run([PROGRAMS[name], *args], cwd=self.dir, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              start_new_session=True)

    def test_version_and_help_on_standard_output_before_any_file(self):
        version = built_version()
        for name in PROGRAMS:
            for word in ("--version", "--help"):
                with self.subTest(program=name, word=word):
                    # Words after it are not looked at: "zuno --help ZUNO.CFG" reads nothing.
                    result = self.run_program(name, word, "ZUNO.CFG")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, b"")
                    lines = result.stdout.decode().splitlines()
                    wide = [line for line in lines if len(line) > 80]
                    self.assertEqual(wide, [], "lines wider than an 80-column terminal")
                    if word == "--version":
                        self.assertEqual(lines[0], f"{name} (Nestora) {version}")
                        self.assertIn("MIT licence", result.stdout.decode())
                    else:
                        self.assertTrue(lines[0].startswith(f"usage: {name} "), lines[0])
                        self.assertIn(f"See {name}(1).", lines)
                    self.assertEqual(os.listdir(self.dir), [], "a file was written")

    def test_version_on_a_full_standard_output_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([PROGRAMS["dropinfo"], "--version"], stdout=full,
                                    stderr=subprocess.DEVNULL, timeout=30)
        self.assertEqual(result.returncode, 1)

    def test_bad_command_lines_get_the_usage_on_standard_error(self):
        cases = [
            # dropinfo: 2, as command-line tools do.
            ("dropinfo", [], 2, b""),
            ("dropinfo", ["--bogus", "DOOR.SYS"], 2, b"unknown option --bogus"),
            ("dropinfo", ["DOOR.SYS", "--port"], 2, b"--port needs a value"),
            ("dropinfo", ["A.SYS", "B.SYS"], 2, b""),
            # dsz: 1, since the door counts every other code as a finished transfer.
            ("dsz", [], 1, b""),
            ("dsz", ["--bogus", "sz", "FILE"], 1, b"unknown option"),
            ("dsz", ["sz"], 1, b""),
            # zunousf: 2 for its command form; any other first word is Spitfire's directory.
            ("zunousf", ["--bbs", "wwiv", "/bbs"], 2, b"give a command first"),
            ("zunousf", ["add", "--user", "x", "report.zip"], 2, b"--no-user-check"),
            ("zunousf", ["remove", "1"], 2, b"remove N TAG"),
        ]
        for name, args, code, message in cases:
            with self.subTest(program=name, args=args):
                result = self.run_program(name, *args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"usage: " + name.encode() + b" ", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(os.listdir(self.dir), [])

    def test_door_without_configuration_keeps_exit_code_0_and_tells_the_sysop(self):
        # Headless (no terminal at all): the banner goes to the screen kept in memory, the
        # usage to the BBS's log of the door's standard error.
        result = self.run_program("zuno")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr,
                         b"zuno: no configuration file named; "
                         b"usage: zuno CONFIG-FILE [/FD] [/N] [LOCAL] [DROPFILE=PATH]\n")
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
