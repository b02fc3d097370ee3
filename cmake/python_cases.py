"""Lists the unittest cases of Python test scripts, one "script<TAB>Class.method" a line.

CTest runs it each time it starts (see nestora_python_tests in NestoraTarget.cmake), so a new
test method or script is a new CTest test without touching CMake. A script that cannot be
loaded, or a listing without any case, ends with the reason and a non-zero status.
"""

import importlib.util
import os
import sys
import unittest


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(scripts):
    loader = unittest.TestLoader()
    listing = []
    for script in scripts:
        name = os.path.splitext(os.path.basename(script))[0]
        sys.path.insert(0, os.path.dirname(script))
        spec = importlib.util.spec_from_file_location(name, script)
        module = importlib.util.module_from_spec(spec)
        sys.modules[name] = module
        spec.loader.exec_module(module)
        for test in cases(loader.loadTestsFromModule(module)):
            # The id is module.Class.method; unittest.main() in the script takes Class.method.
            listing.append("%s\t%s" % (script, test.id().split(".", 1)[1]))
    if not listing:
        raise SystemExit("no test case in: %s" % (" ".join(scripts) or "no script"))
    print("\n".join(listing))


if __name__ == "__main__":
    main(sys.argv[1:])
