#!/usr/bin/env bash
# Holds the style: clang-format (.clang-format) over every C and C++ file git tracks, and
# clang-tidy (.clang-tidy) over every source the debug build compiles, with that build's
# compile_commands.json (configured here when it is missing). Prints nothing but findings and
# exits non-zero on any.
#
#   scripts/lint.sh              # both, as CI runs it
#   scripts/lint.sh format       # clang-format only (a second; also a CTest test)
#   scripts/lint.sh layers       # includes against the README's layers (also a CTest test)
#   scripts/lint.sh tidy [FILE]  # clang-tidy only, over every source or the files named
#   scripts/lint.sh changed [REV]  # both, clang-tidy over the sources changed since REV
#                                  # (default main) and those beside a changed header
#   scripts/lint.sh fix          # formats every file in place
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/debug
what=${1:-all}
[ $# -gt 0 ] && shift

sources() {
  git ls-files -z '*.c' '*.cpp' '*.h'
}

format() {
  if ! sources | xargs -0 clang-format --dry-run --Werror; then
    echo "lint: scripts/lint.sh fix formats these files" >&2
    return 1
  fi
}

tidy() {
  [ -f "$build/compile_commands.json" ] || cmake --preset debug > /dev/null
  local files
  if [ $# -gt 0 ]; then
    files=$(printf '%s\n' "$@")
  else
    # Every source once (a fuzz target's replay main is compiled for each target).
    files=$(python3 -c 'import json, os, sys
root = os.getcwd() + "/"
entries = json.load(open(sys.argv[1]))
print("\n".join(sorted({e["file"] for e in entries
                        if e["file"].startswith(root) and not e["file"].startswith(root + "build/")})))' \
      "$build/compile_commands.json")
  fi
  # GCC-only warning options in the build's flags are not clang-tidy's concern. Each file's
  # output is kept apart (parallel runs would interleave their lines) and shown only for the
  # files with findings, without clang-tidy's counts of what it left out.
  local work status=0
  work=$(mktemp -d)
  printf '%s\n' "$files" | xargs -P "$(nproc)" -I{} sh -c '
    out="$2/$(printf "%s" "$1" | md5sum | cut -c1-32)"
    clang-tidy -p "$3" --quiet --warnings-as-errors="*" --extra-arg=-Wno-unknown-warning-option \
      "$1" > "$out" 2>&1 || echo "$out" >> "$2/failed"' sh {} "$work" "$build"
  if [ -s "$work/failed" ]; then
    status=1
    while read -r out; do
      grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$out" || true
    done < "$work/failed"
  fi
  rm -rf "$work"
  return "$status"
}

# The sources changed since $1 (committed or not), and the sources beside a changed header.
changed_sources() {
  local file stem
  for file in $(git diff --name-only "$1" -- '*.c' '*.cpp' '*.h'); do
    if [ ! -f "$file" ]; then continue; fi
    case "$file" in
      *.h)
        stem=${file%.h}
        for source in "$stem.cpp" "${stem}_test.cpp" "$stem.c"; do
          if [ -f "$source" ]; then echo "$PWD/$source"; fi
        done
        ;;
      *) echo "$PWD/$file" ;;
    esac
  done | sort -u
}

# Every include against the layers of the README's architecture table.
layers() {
  scripts/check_layers.py
}

case "$what" in
  all) format && layers && tidy ;;
  changed)
    files=$(changed_sources "${1:-main}")
    format && layers && if [ -n "$files" ]; then tidy $files; fi
    ;;
  format) format ;;
  layers) layers ;;
  tidy) tidy "$@" ;;
  fix) sources | xargs -0 clang-format -i ;;
  *) echo "usage: scripts/lint.sh [all|format|layers|tidy [FILE...]|changed [REV]|fix]" >&2; exit 2 ;;
esac
