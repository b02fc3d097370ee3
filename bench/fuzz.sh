#!/bin/sh
# Fuzzes the drop-file readers with libFuzzer: builds each target with clang
# (-fsanitize=fuzzer,address,undefined) and runs it for a given time over a working copy of its
# seed corpus (kavrin/dropfiles/testdata/<target>). Findings land in the build directory.
#
#   bench/fuzz.sh [SECONDS] [TARGET ...]     (default 60 seconds, every target)
#   FUZZ_BUILD=/tmp/fuzz bench/fuzz.sh 300 door_sys
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
# Every kind by default: the stems of the rows of the table of kinds.
all=$(sed -n 's/^ *KIND(.*, *\([a-z0-9_]*\)) *\\\{0,1\}$/\1/p' "$here/kavrin/base/drop_file_kinds.h" | tr '\n' ' ')
targets=${*:-$all}
build=${FUZZ_BUILD:-$here/build/fuzz}
cxx=${CLANGXX:-clang++}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$here"

mkdir -p "$build/obj"
# The libraries once, without libFuzzer's main: platform and the drop-file code.
objects=""
for source in "$here"/platform/clock.cpp "$here"/platform/cp437.cpp "$here"/platform/dos_error.cpp \
              "$here"/platform/dos_path.cpp "$here"/platform/file.cpp "$here"/kavrin/dropfiles/*.cpp; do
  case "$source" in *_test.cpp) continue ;; esac
  object="$build/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ]; then
    $cxx $flags -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  fi
  objects="$objects $object"
done

status=0
for target in $targets; do
  echo "== $target: building"
  $cxx $flags "$here/kavrin/dropfiles/fuzz/${target}_fuzz.cpp" $objects -o "$build/${target}_fuzz"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: fuzzing for $seconds seconds"
  if ! "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts" -print_final_stats=1 \
        "$corpus" "$here/kavrin/dropfiles/testdata/$target" > "$build/$target.log" 2>&1; then
    echo "== $target: FOUND A FAULT, see $build/$target.log and $artifacts"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|cov:" "$build/$target.log" | tail -3 || true
done
exit $status
