#!/usr/bin/env bash
# Installs what is missing, builds the release preset, makes the demo BBS in demo/run and
# starts the door there in a local session: drive C: is demo/run, the door's directory (with
# its configuration, screens and box file) is demo/run/door, the file waiting for the local
# user SysOp is C:\FILES\REPORT.ZIP. `scripts/demo.sh zunousf` starts the sysop's utility
# on the same demo instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target zuno zunousf dsz
python3 demo/make_demo.py demo/run

top="$PWD"
run="$top/demo/run"
export KAVRIN_DRIVE_C="$run"
export PATH="$top/build/release/tools/dsz:$PATH"
cd "$run/door"

if [ "${1:-}" = "zunousf" ]; then
  cat <<TEXT

Demo: zunousf, the sysop's utility. Spitfire's users are SysOp, John Doe, Jane Smith,
Karl Kavrin and Mary Jones. A file to leave is at C:\\FILES\\REPORT.ZIP. At "User Name Not
Found!" type Q to leave; Ctrl-D ends the utility at any question.

TEXT
  "$top/build/release/zunousf/zunousf" 'C:\SF' || status=$?
else
  cat <<TEXT

Demo: the door zuno in a local session (you are the caller SysOp, at the console). A file
waits for you: press Enter, then C to change the protocol, D to "download" it (a local
session shows where it lies), R to return. The pickup is logged in C:\\DOOR\\BBS.LOG.
Run the demo again to get a new waiting file; "scripts/demo.sh zunousf" leaves one yourself.

TEXT
  read -r -p "Press Enter to start the door..." _ || true
  "$top/build/release/zuno/zuno" ZUNO.CFG LOCAL || status=$?
  echo "BBS log $run/door/BBS.LOG:"
  cat "$run/door/BBS.LOG" 2>/dev/null || echo "(nothing logged)"
fi
echo "Box file $run/door/zuno.dat:"
cat "$run/door/zuno.dat" 2>/dev/null || echo "(no records)"
exit "${status:-0}"
