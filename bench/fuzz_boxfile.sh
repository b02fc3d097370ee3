#!/bin/sh
# Fuzzes the box file with libFuzzer: builds boxfile/box_file_fuzz.cpp with clang
# (-fsanitize=fuzzer,address,undefined) and runs it for a given time over a working copy of its
# seed corpus (boxfile/fuzz_corpus). Findings land in the build directory.
#
#   bench/fuzz_boxfile.sh [SECONDS]     (default 60 seconds)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-$here/build/fuzz}
cxx=${CLANGXX:-clang++}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$here"

mkdir -p "$build/boxfile" "$build/corpus/box_file" "$build/artifacts/box_file/"
$cxx $flags "$here/boxfile/box_file_fuzz.cpp" "$here/boxfile/box_file.cpp" \
  "$here/platform/dos_error.cpp" "$here/platform/dos_path.cpp" "$here/platform/file.cpp" \
  "$here/platform/settings.cpp" "$here/platform/signals.cpp" "$here/platform/system_calls.cpp" \
  "$here/platform/text.cpp" -o "$build/boxfile/box_file_fuzz"
echo "== box_file: fuzzing for $seconds seconds"
if ! "$build/boxfile/box_file_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$build/artifacts/box_file/" -print_final_stats=1 \
      "$build/corpus/box_file" "$here/boxfile/fuzz_corpus" > "$build/box_file.log" 2>&1; then
  echo "== box_file: FOUND A FAULT, see $build/box_file.log"
  exit 1
fi
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/box_file.log" || true
