"""Doors built from the installed kit alone: `cmake --install` of the kit's two components into
an empty folder, then the example doors and the tutorial's door configured and built out of
tree with find_package(Kavrin) (shared and static) and with pkg-config, and each door started.
Nothing of the source tree is on their include or library paths."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import telnet_caller as t

BUILD = os.environ["NESTORA_BUILD"]
SOURCE = os.environ["NESTORA_SOURCE"]
EXAMPLES = {"hello": "hello.cpp", "oneliners": "oneliners.cpp"}


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, timeout=240, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(argv), result.returncode,
                                                        result.stdout.decode(),
                                                        result.stderr.decode()))
    return result


def tutorial_door(folder):
    """The tutorial's door and its CMakeLists.txt, taken from the page as a reader copies them."""
    with open(os.path.join(SOURCE, "docs", "kit-tutorial.md")) as f:
        page = f.read()
    blocks = dict(re.findall(r"```(cpp|cmake)\n(.*?)```", page, re.S))
    os.makedirs(folder)
    with open(os.path.join(folder, "lucky.cpp"), "w") as f:
        f.write(blocks["cpp"])
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write(blocks["cmake"])
    return blocks["cpp"]


class InstalledKitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="installed_kit_")
        cls.prefix = os.path.join(cls.work, "prefix")
        for component in ("libkavrin1", "libkavrin-dev"):
            run(["cmake", "--install", BUILD, "--prefix", cls.prefix, "--component", component])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def copy_out(self, name, where):
        """The example's folder copied out of the tree, as a door author would start from it."""
        folder = os.path.join(self.work, where, name)
        shutil.copytree(os.path.join(SOURCE, "examples", name), folder)
        return folder

    def starts_and_ends(self, program, env=None):
        """Without a configuration the door ends at once, exit 0, and says why on stderr."""
        empty = tempfile.mkdtemp(dir=self.work)
        result = subprocess.run([program], capture_output=True, timeout=30, cwd=empty,
                                stdin=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"no configuration file named", result.stderr)

    def runs_under_a_door32_socket(self, program, folder):
        """The tutorial's last step: the BBS writes DOOR32.SYS with the caller's socket and
        starts the door with its configuration; the caller's telnet plays one round."""
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        drop = os.path.join(folder, "door32.sys")
        with open(drop, "w") as f:
            f.write("\r\n".join(["2", str(bbs.fileno()), "38400", "Harbour BBS", "1",
                                  "Jane Smith", "JS", "20", "45", "1", "1"]) + "\r\n")
        with open(os.path.join(folder, "LUCKY.CFG"), "w") as f:
            f.write(drop + "\r\nHarbour BBS\r\nSam\r\nSysop\r\n")
        env = dict(os.environ, KAVRIN_SPY_DIR=os.path.join(folder, "spy"))
        env.pop("KAVRIN_CONSOLE", None)
        door = subprocess.Popen([program, "LUCKY.CFG"], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, pass_fds=(bbs.fileno(),),
                                start_new_session=True)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        caller = t.TelnetTerminal(sock)
        caller.wait_for_text("Welcome to Lucky Numbers, Jane!", row=2)
        caller.wait_for_text("You have 45 minutes.", row=4)
        caller.type("50\r")
        right = lambda: "Right!" in caller.row_text(7)  # noqa: E731  (1 in 99)
        caller.wait_until(lambda: right() or any(w in caller.row_text(6) for w in ("higher", "lower")),
                          what="the first answer")
        if not right():
            caller.type("\r")  # Enter alone: no more guesses
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        caller.type("\r")
        caller.wait_for_text("Thank you for using Lucky")
        self.assertEqual(door.wait(timeout=15), 0)

    def cmake_build(self, folder, library):
        build = os.path.join(folder, "build")
        # The public headers hold no warning for a door built with every one on.
        run(["cmake", "-S", folder, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + self.prefix,
             "-DKAVRIN_EXAMPLE_LIBRARY=" + library,
             "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror"])
        run(["cmake", "--build", build])
        return build

    def test_only_the_kits_files_are_installed(self):
        files = sorted(os.path.relpath(os.path.join(d, f), self.prefix)
                       for d, _, names in os.walk(self.prefix) for f in names)
        self.assertIn("include/kavrin/door.h", files)
        self.assertFalse([f for f in files if f.startswith("bin/")], "programs came along")
        self.assertFalse([f for f in files if f.startswith("include/") and
                          not f.startswith("include/kavrin/")], "internal headers came along")

    def test_examples_with_find_package_shared_and_static(self):
        for name in EXAMPLES:
            for library in ("Kavrin::kavrin", "Kavrin::kavrin_static"):
                with self.subTest(example=name, library=library):
                    build = self.cmake_build(self.copy_out(name, library.split("::")[1]), library)
                    program = os.path.join(build, name)
                    needed = run(["objdump", "-p", program]).stdout.decode()
                    self.assertEqual("libkavrin.so.1" in needed, library == "Kavrin::kavrin")
                    self.starts_and_ends(program)

    def test_the_tutorials_door_with_cmake_and_with_pkg_config(self):
        folder = os.path.join(self.work, "lucky")
        code = tutorial_door(folder)
        self.assertLessEqual(len(code.strip().splitlines()), 40, "a door in forty lines")
        build = self.cmake_build(folder, "Kavrin::kavrin")
        self.starts_and_ends(os.path.join(build, "lucky"))
        self.runs_under_a_door32_socket(os.path.join(build, "lucky"), folder)

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "kavrin"], env=env).stdout.decode()
        self.assertIn("-I" + os.path.join(self.prefix, "lib", "pkgconfig", "..", "..", "include"),
                      flags)
        program = os.path.join(folder, "lucky-pc")
        run(["sh", "-c", 'g++ -O1 -Wall -Wextra -Werror -o "$1" "$2" $(pkg-config --cflags --libs kavrin)', "g++",
             program, os.path.join(folder, "lucky.cpp")], env=env)
        self.starts_and_ends(program, {"LD_LIBRARY_PATH": os.path.join(self.prefix, "lib")})


if __name__ == "__main__":
    unittest.main()
