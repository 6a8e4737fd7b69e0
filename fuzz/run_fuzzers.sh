#!/bin/sh
# Builds the mail fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one for a while, seeded with the
# mail fixtures.
#
#   fuzz/run_fuzzers.sh            smoke run: 5 seconds per target
#   fuzz/run_fuzzers.sh 600        ten minutes per target
#   FUZZ_BUILD_DIR=/tmp/f fuzz/run_fuzzers.sh
#
# A crash leaves its input as crash-* in the build directory and makes the
# script fail; such an input belongs in tests/fixtures/mail as a fixture.
set -eu

SECONDS_PER_TARGET=${1:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
CXX=${FUZZ_CXX:-clang++}
FLAGS="-std=c++20 -g -O1 -I$ROOT -fsanitize=address,undefined -fno-sanitize-recover=undefined"
TARGETS="decode_mime_block part_header_value get_multiline_value decode_encoded_word decode_string64 hdr_email_html"

mkdir -p "$BUILD/obj"
for source in "$ROOT"/platform/*.cpp "$ROOT"/toolkit/*.cpp "$ROOT"/webmail/mail/*.cpp; do
    object="$BUILD/obj/$(echo "${source#$ROOT/}" | tr / _).o"
    if [ ! -e "$object" ] || [ "$source" -nt "$object" ]; then
        $CXX $FLAGS -fsanitize=fuzzer-no-link -c "$source" -o "$object"
    fi
done
rm -f "$BUILD/libmail.a"
ar rcs "$BUILD/libmail.a" "$BUILD"/obj/*.o

status=0
for target in $TARGETS; do
    $CXX $FLAGS -fsanitize=fuzzer "$ROOT/fuzz/${target}_fuzz.cpp" "$BUILD/libmail.a" \
        $(pkg-config --libs libsodium) -o "$BUILD/${target}_fuzz"
    corpus="$BUILD/corpus_$target"
    mkdir -p "$corpus"
    cp "$ROOT"/tests/fixtures/mail/*.eml "$corpus/"
    echo "== $target ($SECONDS_PER_TARGET s)"
    if ! (cd "$BUILD" && ASAN_OPTIONS=detect_leaks=1 "./${target}_fuzz" -max_total_time="$SECONDS_PER_TARGET" \
            -max_len=65536 -print_final_stats=1 "$corpus" 2>"$BUILD/$target.log"); then
        echo "$target FAILED, see $BUILD/$target.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$BUILD/$target.log" || true
done
exit $status
