#!/bin/sh
# Fuzzes any of the fuzz targets with libFuzzer for a given time: makes a clang build with
# NESTORA_LIBFUZZER (address and undefined sanitizers on), builds the targets asked for and runs
# each over a working copy of its seed corpus (the one its nestora_fuzz names). Findings land
# in the build directory.
#
#   bench/fuzz.sh [SECONDS] [TARGET ...]     (default 60 seconds, every target)
#   bench/fuzz.sh --list                     (the targets)
#   FUZZ_BUILD=/tmp/fuzz bench/fuzz.sh 300 telnet_fuzz door_sys_fuzz
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$here/build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CLANG:-clang}" -DCMAKE_CXX_COMPILER="${CLANGXX:-clang++}" \
    -DNESTORA_SANITIZE=ON -DNESTORA_LIBFUZZER=ON > "$build.configure.log" 2>&1 ||
    { echo "configuring $build failed, see $build.configure.log"; exit 1; }
fi
all=$(ls "$build/fuzz_corpora" | tr '\n' ' ')
if [ "${1:-}" = "--list" ]; then
  echo "$all"
  exit 0
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-$all}
for target in $targets; do
  [ -f "$build/fuzz_corpora/$target" ] || { echo "no fuzz target $target (bench/fuzz.sh --list)"; exit 1; }
done
echo "== building $targets"
# shellcheck disable=SC2086  # the targets are words
cmake --build "$build" --target $targets > "$build/build.log" 2>&1 ||
  { echo "building failed, see $build/build.log"; exit 1; }

status=0
for target in $targets; do
  program=$(find "$build" -name "$target" -type f -perm -u+x | head -1)
  seeds=$(cat "$build/fuzz_corpora/$target")
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: fuzzing for $seconds seconds"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts" -print_final_stats=1 \
        "$corpus" "$seeds" > "$build/$target.log" 2>&1; then
    echo "== $target: FOUND A FAULT, see $build/$target.log and $artifacts"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$target.log" || true
done
exit $status
