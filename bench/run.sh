#!/usr/bin/env bash
# The benchmark command: builds the programs, the driver and the anchors
# optimised in build-bench/ (override with BENCH_BUILD_DIR), starts its own
# Dovecot, lighttpd and relay on loopback and prints the table of the
# programs against their anchors. Needs root (for Dovecot), as the tests do.
#
#   bash bench/run.sh            full figures (a few minutes)
#   bash bench/run.sh --quick    one round of each row, to prove it works
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_SANITIZERS=OFF -DWITH_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_suite >/dev/null
exec "$build/bin/bench_suite" "$@"
