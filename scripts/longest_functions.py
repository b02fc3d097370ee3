#!/usr/bin/env python3
"""Lists the longest functions of the tree, as clang-tidy's readability-function-size counts
them (the lines from the opening to the closing brace, blank lines and comments included).

    scripts/longest_functions.py [--build DIR] [--most N] [--tests]

DIR holds the compile_commands.json of a configured build (default build/debug). Test
sources (*_test.cpp, *_fuzz.cpp, testing/) are left out unless --tests is given.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WARNING = re.compile(r"^(?P<file>[^:\s]+):(?P<line>\d+):\d+: warning: function '(?P<name>[^']+)' "
                     r"exceeds recommended size")
LINES = re.compile(r"note: (?P<count>\d+) lines including whitespace and comments")


def is_test(path):
    relative = os.path.relpath(path, ROOT)
    return (relative.endswith(("_test.cpp", "_fuzz.cpp", "_test_support.h", "test_support.h"))
            or relative.startswith("testing" + os.sep) or os.sep + "fuzz" + os.sep in relative)


def measure(source, build, header_filter):
    config = "{Checks: '-*,readability-function-size', CheckOptions: " \
             "[{key: readability-function-size.LineThreshold, value: '1'}]}"
    result = subprocess.run(
        ["clang-tidy", "-p", build, "--quiet", "--config=" + config,
         "--header-filter=" + header_filter, source],
        capture_output=True, text=True)
    found, current = [], None
    for line in result.stdout.splitlines():
        warning = WARNING.match(line)
        if warning:
            current = warning
            continue
        count = LINES.search(line)
        if count and current:
            found.append((int(count["count"]), os.path.relpath(current["file"], ROOT),
                          int(current["line"]), current["name"]))
            current = None
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "debug"))
    parser.add_argument("--most", type=int, default=10)
    parser.add_argument("--tests", action="store_true", help="count test code too")
    args = parser.parse_args()

    with open(os.path.join(args.build, "compile_commands.json")) as f:
        sources = sorted({entry["file"] for entry in json.load(f)})
    sources = [s for s in sources if s.startswith(ROOT + os.sep) and (args.tests or not is_test(s))]
    header_filter = "^" + ROOT.replace(".", "\\.") + "/"
    functions = set()
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for found in pool.map(lambda s: measure(s, args.build, header_filter), sources):
            functions.update(f for f in found if not f[1].startswith("build" + os.sep) and
                             (args.tests or not is_test(f[1])))
    for count, path, line, name in sorted(functions, reverse=True)[:args.most]:
        print("%5d  %s:%d  %s" % (count, path, line, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
