#!/usr/bin/env bash
# Installs what is missing, builds the release preset, makes the demo directory demo/run and
# starts zunousf there: the demo BBS's drive C: is demo/run, Spitfire lives in C:\SF, the
# door's directory (the box file's) is demo/run/door.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target zunousf
python3 demo/make_demo.py demo/run

run="$PWD/demo/run"
cat <<TEXT

Demo: zunousf, the sysop's utility. Spitfire's users are SysOp, John Doe, Jane Smith,
Karl Kavrin and Mary Jones. A file to leave is at C:\\FILES\\REPORT.ZIP. At "User Name Not
Found!" type Q to leave; Ctrl-D ends the utility at any question.
The box file is $run/door/zuno.dat.

TEXT
cd "$run/door"
KAVRIN_DRIVE_C="$run" "$OLDPWD/build/release/zunousf/zunousf" 'C:\SF' || status=$?
echo "Box file $run/door/zuno.dat:"
cat "$run/door/zuno.dat" 2>/dev/null || echo "(no records yet)"
exit "${status:-0}"
