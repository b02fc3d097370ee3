#!/usr/bin/env python3
"""Fails an #include that runs against the layers of the README's architecture table.

A file may include from its own folder and from folders of lower layers; a row whose last
column says "only `X/`" may include from those folders alone. Test and fuzz code may include
testing/ from anywhere. Prints one line per wrong include and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys

ROOT = os.environ.get("NESTORA_LAYERS_ROOT") or os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))


def layers():
    """{folder: (layer, allowed folders or None)} from the README's architecture table."""
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    start = text.index("\n## Architecture\n")
    section = text[start:text.index("\n## ", start + 1)]
    table = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].isdigit():
            continue
        only = None
        if cells[2].startswith("only"):
            only = re.findall(r"`([^`]+/)`", cells[2].split(":")[0])
        for folder in re.findall(r"`([^`]+/)`", cells[1]):
            table[folder] = (int(cells[0]), only)
    return table


def folder_of(path, table):
    best = None
    for folder in table:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def is_test_code(path):
    name = os.path.basename(path)
    return (name.endswith("_test.cpp") or name.endswith("_fuzz.cpp") or "/fuzz/" in path
            or name.endswith("test_support.h"))


def target_of(include):
    """The tracked file an include names: from the root, else from include/."""
    for candidate in (include, "include/" + include):
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def main():
    table = layers()
    files = subprocess.check_output(["git", "ls-files", "*.c", "*.cpp", "*.h"], cwd=ROOT,
                                    text=True).split()
    wrong = []
    for path in files:
        here = folder_of(path, table)
        if here is None:
            continue
        layer, only = table[here]
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not match:
                    continue
                target = target_of(match.group(1))
                there = folder_of(target, table) if target else None
                if there is None or there == here:
                    continue
                if there == "testing/" and is_test_code(path):
                    continue
                if only is not None:
                    allowed = there in only
                else:
                    allowed = table[there][0] < layer
                if not allowed:
                    wrong.append(f"{path}:{number}: includes {match.group(1)}: {here} (layer "
                                 f"{layer}) may not include {there} (layer {table[there][0]})")
    for line in wrong:
        print(line)
    if wrong:
        print("lint: the layers are the README's architecture table", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
