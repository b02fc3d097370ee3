#!/bin/sh
# Fuzzes the readers of the binary and text user bases with libFuzzer: builds
# userbase/user_base_fuzz.cpp with clang (-fsanitize=fuzzer,address,undefined) and runs it for a
# given time over a working copy of its seed corpus (userbase/fuzz_corpus). Findings land in the
# build directory.
#
#   bench/fuzz_userbase.sh [SECONDS]     (default 60 seconds)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-$here/build/fuzz}
cxx=${CLANGXX:-clang++}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$here -I$here/build/debug/generated"

sources=""
for source in "$here"/userbase/*.cpp "$here"/platform/*.cpp; do
  case "$source" in *_test.cpp|*_fuzz.cpp|*/console_demo.cpp) continue ;; esac
  sources="$sources $source"
done
mkdir -p "$build/userbase" "$build/corpus/user_base" "$build/artifacts/user_base/"
$cxx $flags -DUSERBASE_TESTDATA="\"$here/userbase/testdata\"" "$here/userbase/user_base_fuzz.cpp" \
  $sources -lsqlite3 -o "$build/userbase/user_base_fuzz"
echo "== user_base: fuzzing for $seconds seconds"
if ! "$build/userbase/user_base_fuzz" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
      -artifact_prefix="$build/artifacts/user_base/" -print_final_stats=1 \
      "$build/corpus/user_base" "$here/userbase/fuzz_corpus" > "$build/user_base.log" 2>&1; then
  echo "== user_base: FOUND A FAULT, see $build/user_base.log"
  exit 1
fi
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/user_base.log" || true
