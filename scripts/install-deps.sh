#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need;
# with --test also those the tests need. Idempotent and non-interactive;
# instant when everything is already there.
#
#   bash scripts/install-deps.sh                build and run set (scripts/run.sh)
#   bash scripts/install-deps.sh --test         build, run and test set
#   bash scripts/install-deps.sh --test-builds  build and run set and what the
#                                               test command's builds need
#
# The test command installs --test-builds first, then --test while its
# builds run, so the large test packages download and unpack meanwhile.
set -euo pipefail

# Building, and serving through lighttpd over HTTP or HTTPS (its TLS module,
# and openssl for the self-signed certificate).
run_packages=(
  g++ cmake make pkg-config
  libsodium-dev libssl-dev libgumbo-dev
  lighttpd lighttpd-mod-openssl openssl
)
# What the test command's builds need: GoogleTest, clang with libFuzzer's
# runtime for the sanitizer build and the fuzz targets, and node, which
# configuring the browser tests looks for.
test_build_packages=(
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-dev
  nodejs
)
# The tests: the real mail servers, the other web servers of the recipes in
# web/, the browser, and the tools cpack needs for the package
# (dpkg-shlibdeps, file).
test_packages=(
  dovecot-pop3d
  python3 python3-aiosmtpd
  apache2 nginx fcgiwrap
  wrk
  chromium chromium-driver
  dpkg-dev file
)

packages=("${run_packages[@]}")
# The test command's installs skip dpkg's file syncs, which cost much of an
# install's time on some disks and matter only if the machine crashes
# meanwhile; the run command's keep them.
apt_options=()
with_tests=false
case "${1:-}" in
  '') ;;
  --test-builds)
    packages+=("${test_build_packages[@]}")
    apt_options=(-o Dpkg::Options::=--force-unsafe-io)
    ;;
  --test)
    packages+=("${test_build_packages[@]}" "${test_packages[@]}")
    apt_options=(-o Dpkg::Options::=--force-unsafe-io)
    with_tests=true
    ;;
  *) echo "usage: install-deps.sh [--test | --test-builds]" >&2; exit 2 ;;
esac

# One dpkg-query for all packages keeps the check instant.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
              awk '$NF == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

# Debian's nodejs comes without npm; other builds of nodejs carry their own.
if $with_tests && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

# Installing needs root: as root directly, else through sudo only where it
# exists and runs without asking for a password (a prompt would hang an
# unattended run). Otherwise says what is missing and how to install it.
root_cmd=()
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    root_cmd=(sudo -n)
  else
    echo "install-deps.sh: missing Debian packages: ${missing[*]}" >&2
    echo "Run this as root, then run this command again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${root_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${root_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${apt_options[@]}" "${missing[@]}" >/dev/null
fi

if ! $with_tests; then
  exit 0
fi

# The browser tests' npm packages (they drive the installed Chromium and
# download no browser of their own).
e2e_dir="$(dirname "$0")/../tests/e2e"
if ! cmp -s "$e2e_dir/package-lock.json" "$e2e_dir/node_modules/.installed-lock.json"; then
  (cd "$e2e_dir" && npm ci --no-audit --no-fund --prefer-offline --loglevel=error >/dev/null &&
     cp package-lock.json node_modules/.installed-lock.json)
fi
