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

# The size of a file in bytes; 0 when it is not there yet (a fresh demo has no log).
size() {
  if [ -f "$1" ]; then wc -c <"$1"; else echo 0; fi
}

# Prints a file with a heading, or a line saying that there is nothing in it.
show() {
  echo "$1 $2:"
  if [ -s "$2" ]; then cat "$2"; else echo "  ($3)"; fi
}

if [ "${1:-}" = "zunousf" ]; then
  cat <<TEXT

Demo: zunousf, the sysop's utility. Spitfire's users are SysOp, John Doe,
Jane Smith, Karl Kavrin and Mary Jones. A file to leave is C:\\FILES\\REPORT.ZIP.
At "User Name Not Found!" type Q to leave; Ctrl-D ends it at any question.

TEXT
  read -r -p "Press Enter to start the utility..." _ || true
  "$top/build/release/zunousf/zunousf" 'C:\SF' || status=$?
else
  cat <<TEXT

Demo: the door zuno in a local session: you are the caller SysOp, at the
console, and a file waits for you. Press Enter, then C to change the protocol,
D to "download" it (a local session shows where it lies) or R to return.
The pickup is logged in C:\\DOOR\\BBS.LOG. Run the demo again for a new
waiting file; "scripts/demo.sh zunousf" leaves one yourself.

TEXT
  read -r -p "Press Enter to start the door..." _ || true
  log="$run/door/BBS.LOG"
  before=$(size "$log")
  # The record waiting for SysOp: its directory and file name, as the door will show them.
  waiting=$(python3 -c 'import sys
for line in open(sys.argv[1], "rb").read().decode("cp437").split("\r\n"):
    if line[1:20].rstrip().upper() == "SYSOP":
        print(line[20:40].rstrip() + "\\" + line[40:53].rstrip()); break' zuno.dat 2>/dev/null || true)
  "$top/build/release/zuno/zuno" ZUNO.CFG LOCAL || status=$?
  after=$(size "$log")
  # The door's screen goes with the door, the moment D is pressed: say again, and wait, what
  # the local pickup showed before the log and the box file scroll it away.
  if [ "$after" -gt "$before" ] && [ -n "$waiting" ]; then
    # Split outside the here-document: there a backslash in the pattern is not the shell's.
    directory=${waiting%\\*} file=${waiting##*\\}
    cat <<TEXT

  After D the door showed you where the file lies, and ended at once:

      File is Located at: $directory     (the file: $file)

  A caller on a line would have been sent it now. The record is gone from the
  box file and the pickup is in the BBS log (below).

TEXT
    read -r -p "Press Enter to see the log and the box file..." _ || true
  fi
  show "BBS log" "$log" "nothing logged"
fi
show "Box file" "$run/door/zuno.dat" "no records: nothing waits for anyone"
exit "${status:-0}"
