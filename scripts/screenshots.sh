#!/usr/bin/env bash
# Screenshots of the main pages of both programs at 1280 and 390 px wide:
# installs what is missing, builds the programs, serves them as the run
# command does with a demo mailbox (a real Dovecot POP3 server, which needs
# root) and a demo book, and writes PNGs with headless Chromium.
#
#   bash scripts/screenshots.sh [output directory]   (default docs/screenshots)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$repo/build" >/dev/null
cmake --build "$repo/build" -j "$(nproc)" --target brindle wrenly
exec node "$repo/scripts/screenshots.mjs" "$@"
