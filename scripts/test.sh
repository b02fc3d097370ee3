#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
# Twice as many tests as cores: most end-to-end cases spend their time waiting on the
# programs' own timers, so on two cores four at once take half the time of two.
ctest --preset debug -j "$((2 * $(nproc)))"
