#!/usr/bin/env bash
# Builds the fuzz targets (the CMake option WITH_FUZZERS: clang, libFuzzer,
# AddressSanitizer with leak detection, UndefinedBehaviorSanitizer) and runs
# each one for a while, several at once, from its seeds in fuzz/corpus/
# (the mail targets also from tests/fixtures/mail) and what earlier runs in
# the same build directory found.
#
#   bash fuzz/run_fuzzers.sh                 3 seconds per target
#   bash fuzz/run_fuzzers.sh 3600            an hour per target
#   bash fuzz/run_fuzzers.sh 600 ini_fuzz    only the named targets
#   FUZZ_JOBS=4 FUZZ_BUILD_DIR=/tmp/f bash fuzz/run_fuzzers.sh 60
#   FUZZ_RUNS=10000000 bash fuzz/run_fuzzers.sh 7200   ten million runs each,
#                                                      or two hours at most
#   bash fuzz/run_fuzzers.sh --build-only    builds them and runs nothing
#
# FUZZ_JOBS targets run at once (default: the processor count, at most 6).
# FUZZ_FORKS=N runs each target in N processes that share its corpus
# (libFuzzer's fork mode; the executions printed are theirs together), for
# the slow targets: FUZZ_FORKS=4 bash fuzz/run_fuzzers.sh 3600 book_record_fuzz
# Each target prints its executions; a finding leaves its input in
# <build>/findings/ and makes the script fail. A finding's input belongs in
# a unit test that reproduces it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 6 ? cores : 6))}
mail_targets=" decode_mime_block_fuzz mime_entity_fuzz decode_encoded_word_fuzz \
decode_string64_fuzz hdr_email_html_fuzz "

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DWITH_FUZZERS=ON -DWITH_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$cores" >/dev/null
if [ "$seconds" = --build-only ]; then
  exit 0
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

mkdir -p "$build/findings" "$build/logs"
# The longest input a target is given: the guestbook's texts are bounded
# by their record fields (a message holds 4000 bytes), and longer inputs
# only slow those targets down; everything else may be as long as a request.
longest_input() {
  case $1 in
    book_record_fuzz) echo 8378 ;;
    entry_html_fuzz | block_file_fuzz) echo 16384 ;;
    *) echo 65536 ;;
  esac
}
run_target() {
  local target=$1 seeds=$root/fuzz/corpus/${1%_fuzz}
  local corpus=$build/corpus/$target
  mkdir -p "$corpus"
  local extra=()
  if [[ $mail_targets == *" $target "* ]]; then
    extra=("$root/tests/fixtures/mail")
  fi
  local flags=()
  if [ "$forks" -gt 1 ]; then
    flags=(-fork="$forks")
  fi
  local started=$SECONDS
  # New inputs go to the first directory, never to the seeds.
  if ASAN_OPTIONS=detect_leaks=1 "$build/bin/$target" -max_total_time="$seconds" -runs="$runs" -max_len="$(longest_input "$target")" \
       -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
       "${flags[@]}" "$corpus" "$seeds" "${extra[@]}" >"$build/logs/$target.log" 2>&1; then
    local executed
    # Fork mode prints no final statistics, only running totals ("#N: ...").
    executed=$(sed -n -e 's/^stat::number_of_executed_units: *//p' -e 's/^#\([0-9]*\): .*/\1/p' \
      "$build/logs/$target.log" | tail -n 1)
    echo "$target: $executed executions in $((SECONDS - started)) s, no finding"
  else
    echo "$target: FINDING, see $build/logs/$target.log"
    return 1
  fi
}
export -f run_target longest_input
runs=${FUZZ_RUNS:--1}
forks=${FUZZ_FORKS:-1}
export root build seconds runs forks mail_targets

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {}'
