#!/usr/bin/env python3
"""check_layers.py on a small tree of its own: what it lets pass and what it fails."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

README = """# Tree

## Architecture

| Layer | Folders | May include |
|---|---|---|
| 0 | `include/kavrin/` | only itself |
| 1 | `platform/` | the layers below |
| 2 | `boxfile/`, `kavrin/comm/` | the layers below |
| 3 | `kavrin/base/`, `testing/` | the layers below |
| 4 | `zuno/` | the layers below |
| 4 | `examples/` | only `include/kavrin/`: the installed kit alone |

## Next
"""


class CheckLayersTest(unittest.TestCase):
    def check(self, includes):
        """Runs the check on a tree where each (file, included file) pair is one include."""
        with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as root:
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(README)
            files = {"include/kavrin/door.h", "platform/clock.h", "boxfile/box.h",
                     "kavrin/comm/line.h", "kavrin/base/kit.h", "testing/fake.h", "zuno/door.cpp",
                     "examples/hello.cpp", "kavrin/base/kit_test.cpp", "platform/file.h"}
            for name in files:
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.writelines(f'#include "{inc}"\n' for src, inc in includes if src == name)
            subprocess.run(["git", "init", "-q"], cwd=root, check=True)
            subprocess.run(["git", "add", "."], cwd=root, check=True)
            result = subprocess.run([sys.executable, CHECK], cwd=root, capture_output=True,
                                    text=True, env=dict(os.environ, NESTORA_LAYERS_ROOT=root))
            return result.returncode, result.stdout

    def test_includes_that_run_downwards_pass_and_others_fail(self):
        cases = [
            ("downwards", ("kavrin/base/kit.h", "kavrin/comm/line.h"), 0),
            ("its own folder", ("platform/clock.h", "platform/file.h"), 0),
            ("the public interface by its installed name", ("zuno/door.cpp", "kavrin/door.h"), 0),
            ("a test takes the fakes", ("kavrin/base/kit_test.cpp", "testing/fake.h"), 0),
            ("an unknown header", ("zuno/door.cpp", "nestora/version.h"), 0),
            ("upwards", ("platform/clock.h", "kavrin/base/kit.h"), 1),
            ("beside it on its layer", ("boxfile/box.h", "kavrin/comm/line.h"), 1),
            ("the public interface on the tree", ("include/kavrin/door.h", "platform/clock.h"), 1),
            ("an example on the internals", ("examples/hello.cpp", "platform/clock.h"), 1),
            ("an example on the kit", ("examples/hello.cpp", "kavrin/door.h"), 0),
            ("the fakes outside a test", ("zuno/door.cpp", "testing/fake.h"), 0),
            ("the fakes below them", ("platform/clock.h", "testing/fake.h"), 1),
        ]
        for name, include, code in cases:
            with self.subTest(name):
                returncode, out = self.check([include])
                self.assertEqual(returncode, code, out)
                if code:
                    self.assertIn(f"{include[0]}:1: includes {include[1]}", out)


if __name__ == "__main__":
    unittest.main()
