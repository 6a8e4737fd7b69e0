#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need.
# Idempotent and non-interactive; quick when everything is already there.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  googletest libgtest-dev libgmock-dev
  libsodium-dev libssl-dev openssl
  dovecot-pop3d
  python3-aiosmtpd
  lighttpd
  chromium chromium-driver
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's nodejs comes without npm; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# The browser tests' one npm package (it drives the installed Chromium; it
# downloads no browser of its own).
e2e_dir="$(dirname "$0")/../tests/e2e"
if ! cmp -s "$e2e_dir/package-lock.json" "$e2e_dir/node_modules/.installed-lock.json"; then
  (cd "$e2e_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null &&
     cp package-lock.json node_modules/.installed-lock.json)
fi
