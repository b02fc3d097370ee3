"""The recipes of docs/ end to end, one case per recipe: every command line a page gives, run as
that BBS runs it (split on blanks and executed, through /bin/sh -c, or as an argument list),
with the drop file written as that BBS writes it and the caller where that BBS puts it (a
pseudo-terminal, a relayed pseudo-terminal, an inherited socket, the socket on standard input
and output). The caller, rendered by pyte, picks the file up with real rz; then the page's
`zuno --check` finds everything good. Each command line is taken from the page itself, so a
page that changes without its case (or the other way round) fails here.

Pages write the BBS's tree under /bbs/ and the programs in /usr/local/bin; a case puts the tree
in a scratch directory and the programs where the build has them.
"""

import os
import shutil
import socket
import subprocess
import unittest

import ptyharness as h
import telnet_caller as t
from test_relay import EnigmaLikeRelay
from test_zuno import DSZ_DIR, SAMPLES, ZUNO, box_line

DOCS = os.path.join(h.source_dir(), "docs")
ZUNO_DIR = os.path.dirname(ZUNO)
PAYLOAD = bytes(range(256)) * 200 + b"\xff" * 3000 + b"\r\n" * 2000


def door32(comm_type, handle, real="John Doe", alias="johnd", minutes="60", end="\r\n"):
    """DOOR32.SYS as the BBSes write it: line 6 the real name, line 7 the login name."""
    lines = [str(comm_type), str(handle), "38400", "Test BBS", "2", real, alias, "30", minutes,
             "1", "1"]
    return (end.join(lines) + end).encode("cp437")


# One row per recipe. command: the words as the page gives them (placeholders as the BBS
# writes them); run: how the BBS starts it ("split": on blanks, no shell; "shell": /bin/sh -c;
# "args": an argument list); line: where the caller is; drop: where the BBS writes the drop
# file (under /bbs/), placeholders: what the BBS puts for them; check: the page's last step.
RECIPES = [
    dict(name="synchronet_socket", page="synchronet.md", run="split", line="socket-raw",
         command="/usr/bin/env KAVRIN_SOCKET=raw zuno ZUNO.CFG DROPFILE=%f",
         drop="/bbs/sbbs/node1/DOOR32.SYS", writes=lambda fd: door32(2, fd, end="\n"),
         placeholders={"%f": "/bbs/sbbs/node1/DOOR32.SYS"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG "
               "DROPFILE=/bbs/sbbs/node1/DOOR32.SYS"),
    dict(name="synchronet_standard_io", page="synchronet.md", run="split", line="pty",
         command="zuno ZUNO.CFG /FD DROPFILE=%f",
         drop="/bbs/sbbs/node1/DOOR32.SYS", writes=lambda fd: door32(0, -1, end="\n"),
         placeholders={"%f": "/bbs/sbbs/node1/DOOR32.SYS"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG /FD "
               "DROPFILE=/bbs/sbbs/node1/DOOR32.SYS"),
    dict(name="mystic", page="mystic.md", run="shell", line="pty",
         command="cd /bbs/doors/nestora && zuno ZUNO.CFG /FD DROPFILE=%Pdoor32.sys",
         drop="/bbs/mystic/temp1/door32.sys", writes=lambda fd: door32(2, 0),
         placeholders={"%P": "/bbs/mystic/temp1/"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG /FD "
               "DROPFILE=/bbs/mystic/temp1/door32.sys"),
    dict(name="enigma", page="enigma.md", run="args", line="enigma",
         command='args: ["ZUNO.CFG", "/FD", "DROPFILE={dropFilePath}"]',
         drop="/bbs/enigma/drop/node1/door32.sys", writes=lambda fd: door32(2, -1),
         placeholders={"{dropFilePath}": "/bbs/enigma/drop/node1/door32.sys"},
         env={"PATH": "/usr/local/bin:/usr/bin:/bin", "KAVRIN_RELAY": "escape"},
         deletes_drop_file=True,
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG /FD "
               "DROPFILE=/bbs/enigma/drop/node1/door32.sys"),
    dict(name="wwiv_standard_io", page="wwiv.md", run="shell", line="pty",
         command="cd /bbs/doors/nestora && zuno ZUNO.CFG /FD DROPFILE=%E",
         drop="/bbs/wwiv/e/1/temp/door32.sys",
         writes=lambda fd: door32(0, 0, minutes="3600", end="\n"),
         placeholders={"%E": "/bbs/wwiv/e/1/temp/door32.sys"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG /FD "
               "DROPFILE=/bbs/wwiv/e/1/temp/door32.sys"),
    dict(name="wwiv_socket", page="wwiv.md", run="shell", line="socket-telnet",
         command="cd /bbs/doors/nestora && zuno ZUNO.CFG DROPFILE=%E",
         drop="/bbs/wwiv/e/1/temp/door32.sys",
         writes=lambda fd: door32(0, fd, minutes="3600", end="\n"),
         placeholders={"%E": "/bbs/wwiv/e/1/temp/door32.sys"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG "
               "DROPFILE=/bbs/wwiv/e/1/temp/door32.sys"),
    dict(name="maximus_ng_socket", page="maximus.md", run="shell", line="socket-telnet",
         command="cd /bbs/doors/nestora && zuno ZUNO.CFG DROPFILE=%n/door32.sys",
         drop="/bbs/max/temp/node01/door32.sys",
         writes=lambda fd: door32(2, fd, alias="John Doe", end="\n"),
         placeholders={"%n": "/bbs/max/temp/node01"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG "
               "DROPFILE=/bbs/max/temp/node01/door32.sys"),
    dict(name="maximus_ng_standard_io", page="maximus.md", run="shell", line="pty",
         command="cd /bbs/doors/nestora && zuno ZUNO.CFG /FD DROPFILE=%n/door32.sys",
         drop="/bbs/max/temp/node01/door32.sys",
         writes=lambda fd: door32(2, 5, alias="John Doe", end="\n"),
         placeholders={"%n": "/bbs/max/temp/node01"},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG /FD "
               "DROPFILE=/bbs/max/temp/node01/door32.sys"),
    dict(name="magicka", page="magicka.md", run="wrapper", line="socket-telnet",
         command="cd /bbs/doors/nestora && exec zuno ZUNO.CFG DROPFILE=/bbs/magicka/node$1/door32.sys",
         drop="/bbs/magicka/node1/door32.sys", writes=lambda fd: door32(2, fd),
         placeholders={}, wrapper="/bbs/doors/nestora/magicka-door.sh",
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG "
               "DROPFILE=/bbs/magicka/node1/door32.sys"),
    dict(name="systemd", page="inetd-systemd.md", run="systemd", line="stdio-socket",
         command="ExecStart=/usr/local/bin/zuno ZUNO.CFG DROPFILE=door32.sys",
         drop="/bbs/doors/nestora/door32.sys", writes=lambda fd: door32(2, 0), placeholders={},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG DROPFILE=door32.sys"),
    dict(name="inetd", page="inetd-systemd.md", run="inetd", line="stdio-socket",
         command="nestora stream tcp nowait bbs /usr/bin/env env -C /bbs/doors/nestora "
                 "zuno ZUNO.CFG DROPFILE=door32.sys",
         drop="/bbs/doors/nestora/door32.sys", writes=lambda fd: door32(2, 0), placeholders={},
         check="cd /bbs/doors/nestora && zuno --check ZUNO.CFG DROPFILE=door32.sys"),
]


class RecipeCase(unittest.TestCase):
    """A BBS's tree under a scratch /bbs/, the door installed as the recipe says."""

    def setUp(self):
        self.root = h.scratch_dir(self, "recipe_")
        self.door = self.path("/bbs/doors/nestora")
        self.files = self.path("/bbs/files")
        for d in (self.door, self.files):
            os.makedirs(d)
        for name in ("NESTO1.DAT", "PRO.DAT"):
            shutil.copy(os.path.join(SAMPLES, name), self.door)
        with open(os.path.join(self.door, "ZUNO.CFG"), "wb") as f:
            f.write(b"C:\\NODE1\\DOOR32.SYS\r\nTest BBS\r\nSam\r\nSysop\r\nC:\\DOORS\\NESTORA\\BBS.LOG\r\n"
                    b"yes\r\n")
        with open(os.path.join(self.files, "report.zip"), "wb") as f:
            f.write(PAYLOAD)
        self.box = box_line("K", "Jane Smith", "C:\\FILES", "REPORT.ZIP", "not hers") + \
            box_line("D", "John Doe", "C:\\FILES", "REPORT.ZIP", "monthly figures")
        with open(os.path.join(self.door, "zuno.dat"), "wb") as f:
            f.write(self.box)
        self.env = dict(os.environ, KAVRIN_DRIVE_C=self.path("/bbs/"),
                        PATH=ZUNO_DIR + os.pathsep + DSZ_DIR + os.pathsep + "/usr/bin:/bin",
                        KAVRIN_SPY_DIR=os.path.join(self.root, "spy"), KAVRIN_DSZ_STALL="10")
        self.env.pop("KAVRIN_CONSOLE", None)

    def path(self, page_path):
        """A page's /bbs/... path in the scratch tree."""
        return page_path.replace("/bbs/", self.root + "/bbs/")

    def expand(self, text, recipe):
        for placeholder, value in recipe["placeholders"].items():
            text = text.replace(placeholder, value)
        return self.path(text)

    def page(self, recipe):
        with open(os.path.join(DOCS, recipe["page"]), encoding="utf-8") as f:
            return f.read()

    # Starting the door as the BBS does -------------------------------------------------------

    def start(self, recipe):
        """Writes the drop file and starts the door; returns (door process, caller terminal)."""
        bbs = None
        if recipe["line"].startswith("socket") or recipe["line"] == "stdio-socket":
            bbs, sock = t.connection()
            self.addCleanup(bbs.close)
            self.addCleanup(sock.close)
        drop = self.path(recipe["drop"])
        os.makedirs(os.path.dirname(drop), exist_ok=True)
        with open(drop, "wb") as f:
            f.write(recipe["writes"](bbs.fileno() if bbs else -1))
        argv, cwd, env = self.argv(recipe, bbs.fileno() if bbs else -1)
        self.log_path = os.path.join(self.root, "door.log")
        log = open(self.log_path, "wb")
        self.addCleanup(log.close)
        line = recipe["line"]
        if line == "pty":
            prog = h.PtyProgram(argv, cwd=cwd, env=env, answer_queries=True)
            self.addCleanup(prog.close)
            return prog, prog
        if line == "enigma":
            master, slave = os.openpty()
            self.addCleanup(os.close, master)
            ours, theirs = socket.socketpair()
            self.addCleanup(ours.close)
            self.addCleanup(theirs.close)
            door = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave,
                                    stderr=log, start_new_session=True)
            os.close(slave)
            self.addCleanup(EnigmaLikeRelay(master, ours, "cp437").stop)
            caller = t.TelnetTerminal(theirs, telnet=False, charset="cp437")
        elif line == "stdio-socket":
            err = bbs if recipe["run"] == "inetd" else log  # inetd: 0, 1 and 2 the socket
            door = subprocess.Popen(argv, cwd=cwd, env=env, stdin=bbs, stdout=bbs, stderr=err,
                                    start_new_session=True)
            caller = t.TelnetTerminal(sock)
        else:
            door = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=log,
                                    pass_fds=(bbs.fileno(),), start_new_session=True)
            caller = t.TelnetTerminal(sock, telnet=line == "socket-telnet")
        self.addCleanup(self.end, door)
        return door, caller

    @staticmethod
    def end(door):
        if door.poll() is None:
            door.kill()
        door.wait()

    def argv(self, recipe, fd):
        """The door's command as the BBS runs it, its working directory and environment."""
        env = dict(self.env)
        for name, value in recipe.get("env", {}).items():
            env[name] = value.replace("/usr/local/bin", ZUNO_DIR + os.pathsep + DSZ_DIR)
        command = self.expand(recipe["command"], recipe)
        run = recipe["run"]
        if run == "split":  # Synchronet: in the start-up directory, split on blanks
            return command.split(" "), self.door, env
        if run == "shell":
            return ["/bin/sh", "-c", command], self.root, env
        if run == "args":  # ENiGMA: cmd and its args, in its cwd
            args = [self.expand(a, recipe) for a in ["ZUNO.CFG", "/FD", "DROPFILE={dropFilePath}"]]
            return [ZUNO] + args, self.door, env
        if run == "wrapper":  # Magicka: the wrapper with the node and the socket
            wrapper = self.path(recipe["wrapper"])
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\n" + command + "\n")
            os.chmod(wrapper, 0o755)
            return ["/bin/sh", "-c", "%s 1 %d" % (wrapper, fd)], self.root, env
        if run == "systemd":  # WorkingDirectory=, ExecStart= as written
            return [ZUNO] + command.split(" ")[1:], self.door, env
        if run == "inetd":  # the server program, then its argv from argv[0] on
            words = command.split(" ")
            return words[5:6] + words[7:], "/", env
        raise AssertionError(run)

    # The case ------------------------------------------------------------------------------

    def run_recipe(self, recipe):
        page = self.page(recipe)
        self.assertIn(recipe["command"], page, "the page gives this command line")
        self.assertIn(recipe["check"], page, "the page ends with this check")
        door, caller = self.start(recipe)
        caller.wait_for_text("You Have A Private File Waiting!", row=10)
        caller.wait_for_text("Press (ENTER) to Continue", row=23)
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
        caller.type("d")
        received = os.path.join(self.root, "received")
        os.makedirs(received)
        if door is caller:  # the caller on the door's pseudo-terminal
            rz = subprocess.Popen(["rz", "-b", "-y"], cwd=received, stdin=caller.fd,
                                  stdout=caller.fd, stderr=subprocess.DEVNULL)
            self.assertEqual(rz.wait(timeout=60), 0)
            self.assertEqual(door.wait_exit(timeout=30), 0)
        else:
            self.assertEqual(t.run_receiver(caller, ["rz", "-b", "-y"], received), 0)
            try:
                code = door.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.fail("the door still runs 30 s after the receiver's end; its log:\n" +
                          self.log())
            self.assertEqual(code, 0, self.log())
        with open(os.path.join(received, "report.zip"), "rb") as f:
            self.assertTrue(f.read() == PAYLOAD, "the file differs")
        with open(os.path.join(self.door, "zuno.dat"), "rb") as f:
            self.assertEqual(f.read(), self.box.split(b"\r\n")[0] + b"\r\n", "the record is gone")
        with open(os.path.join(self.door, "BBS.LOG"), "rb") as f:
            self.assertIn(b"** Nestora ** John Doe  Downloaded REPORT.ZIP", f.read())
        if recipe.get("deletes_drop_file"):
            os.remove(self.path(recipe["drop"]))
        check = subprocess.run(["/bin/sh", "-c", self.path(recipe["check"])], env=self.env,
                               capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(check.returncode, 0, check.stdout.decode())
        self.assertNotIn(b"\nbad ", b"\n" + check.stdout)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")


def _case(recipe):
    def test(self):
        self.run_recipe(recipe)
    test.__doc__ = "docs/%s: %s" % (recipe["page"], recipe["command"])
    return test


for _recipe in RECIPES:
    setattr(RecipeCase, "test_" + _recipe["name"], _case(_recipe))


class ReadmeTest(unittest.TestCase):
    def test_the_readme_links_every_page(self):
        with open(os.path.join(h.source_dir(), "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for page in sorted({r["page"] for r in RECIPES}):
            with self.subTest(page=page):
                self.assertTrue("(docs/%s)" % page in readme, "the README links docs/" + page)


class BoxFileNameTest(unittest.TestCase):
    def test_the_documents_name_the_box_file_as_zunousf_makes_it(self):
        work = h.scratch_dir(self, "box_name_")
        with open(os.path.join(work, "f.txt"), "w") as f:
            f.write("x")
        made = subprocess.run([h.program("zunousf/zunousf"), "add", "--user", "John Doe",
                               "--no-user-check", os.path.join(work, "f.txt")], cwd=work,
                              capture_output=True, timeout=30)
        self.assertEqual(made.returncode, 0, made.stderr)
        [name] = [n for n in os.listdir(work) if n != "f.txt"]
        source = h.source_dir()
        where = {"README.md": "the box file `%s`" % name,
                 "man/zuno.1.scd": "\n*%s*\n\tThe box file" % name,
                 "man/zunousf.1.scd": "\n*%s*\n\tThe box file" % name,
                 "man/zuno.dat.5.scd": "*%s* lies in the door's directory" % name}
        for document, text in where.items():
            with self.subTest(document=document):
                with open(os.path.join(source, document), encoding="utf-8") as f:
                    self.assertTrue(text in f.read(), "%s names the box file %s" % (document, name))
        help_text = subprocess.run([h.program("zunousf/zunousf"), "--help"], capture_output=True,
                                   timeout=30).stdout.decode()
        self.assertIn("box file %s " % name, help_text)


if __name__ == "__main__":
    unittest.main()
