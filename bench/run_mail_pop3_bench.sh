#!/bin/sh
# Builds and runs the POP3 benchmark against a real Dovecot (optimised, no
# sanitizers; needs root for Dovecot, as the tests do):
#   bench/run_mail_pop3_bench.sh
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
mkdir -p "$BUILD"
g++ -std=c++20 -O2 -I"$ROOT" "$ROOT/bench/mail_pop3_bench.cpp" "$ROOT"/platform/*.cpp "$ROOT"/toolkit/*.cpp \
    "$ROOT"/webmail/mail/*.cpp "$ROOT"/tests/support/dovecot_server.cpp "$ROOT"/tests/support/loopback.cpp \
    "$ROOT"/tests/support/scratch_dir.cpp $(pkg-config --libs libsodium) -o "$BUILD/mail_pop3_bench"
"$BUILD/mail_pop3_bench"
