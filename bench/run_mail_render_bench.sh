#!/bin/sh
# Builds and runs the renderer benchmark (optimised, no sanitizers):
#   bench/run_mail_render_bench.sh
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
mkdir -p "$BUILD"
g++ -std=c++20 -O2 -I"$ROOT" "$ROOT/bench/mail_render_bench.cpp" "$ROOT"/platform/*.cpp "$ROOT"/toolkit/*.cpp \
    "$ROOT"/webmail/mail/*.cpp $(pkg-config --libs libsodium) -o "$BUILD/mail_render_bench"
"$BUILD/mail_render_bench"
