#!/usr/bin/env bash
# The test command: installs what is missing of the build, run and test
# packages (the test packages while the builds run), builds the normal
# configuration (GCC, as the run command builds the programs), the sanitizer
# configuration (clang, AddressSanitizer with leak detection and
# UndefinedBehaviorSanitizer) and the fuzz targets, runs every test in both
# configurations, then the fuzz targets and the benchmark briefly.
#
# The three builds run side by side, and so do the two test runs: the
# builds share the processors, and most tests wait on servers and browsers.
# Each step's output goes to build-logs/ and is shown when the step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the builds need first; the rest of the test packages install beside
# the builds, and the tests start once both have ended.
bash scripts/install-deps.sh --test-builds

jobs=$(nproc)
logs=build-logs
mkdir -p "$logs"
# Line tables are all a sanitizer report or a debugger's backtrace needs,
# and cost far less to build than full debug information.
build_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DWITH_TESTS=ON)

build_configuration() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${build_flags[@]}" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

test_configuration() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs"
}

# Runs each named step (a function and its arguments, one word each
# separated by ':') at once, its output in build-logs/<name>.log; fails after
# all have ended when any failed, showing the failed steps' logs.
run_side_by_side() {
  local names=() pids=() failed=0
  for step in "$@"; do
    local name=${step%%:*} words
    IFS=: read -r -a words <<<"${step#*:}"
    names+=("$name")
    "${words[@]}" >"$logs/$name.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "${names[$i]}: passed"
    else
      echo "${names[$i]}: FAILED"
      cat "$logs/${names[$i]}.log"
      failed=1
    fi
  done
  return "$failed"
}

run_side_by_side \
  "build:build_configuration:build" \
  "build-asan:build_configuration:build-asan:-DWITH_SANITIZERS=ON:-DCMAKE_CXX_COMPILER=clang++" \
  "build-fuzz:bash:fuzz/run_fuzzers.sh:--build-only" \
  "install-test-packages:bash:scripts/install-deps.sh:--test"

run_side_by_side \
  "tests:test_configuration:build" \
  "tests-asan:test_configuration:build-asan"
grep -h "tests passed" "$logs/tests.log" "$logs/tests-asan.log"

# Every fuzz target a moment, all at once, to prove that each builds and
# still runs clean on its seeds.
FUZZ_JOBS=$jobs bash fuzz/run_fuzzers.sh 2

# The benchmark once, to prove it still measures; its figures never fail
# the run. It measures with the normal build of the tests.
BENCH_BUILD_DIR=build bash bench/run.sh --quick
