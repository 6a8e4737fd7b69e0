#!/usr/bin/env bash
# The test command: installs what is missing of the build, run and test
# packages, builds the normal and the sanitizer configuration and runs every
# test in both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

jobs=$(nproc)
run_configuration() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}

run_configuration build
run_configuration build-asan -DWITH_SANITIZERS=ON

# Every fuzz target a moment, to prove that each builds and still runs clean
# on its seeds.
bash fuzz/run_fuzzers.sh 2

# The benchmark once, to prove it still measures; its figures never fail
# the run.
# It measures with the normal build of the tests.
BENCH_BUILD_DIR=build bash bench/run.sh --quick
