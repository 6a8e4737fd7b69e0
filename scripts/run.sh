#!/usr/bin/env bash
# The run command: installs what is missing of the build and run packages,
# builds the programs, prepares the runtime directory and serves it through
# lighttpd on 127.0.0.1 until Ctrl-C.
#
#   PORT=8080             port to listen on
#   HTTPS=1               serve HTTPS with a self-signed certificate made once
#                         in the runtime directory's tls/ (default: HTTP)
#   RUNTIME_DIR=${XDG_STATE_HOME:-~/.local/state}/wrenly-brindle
#                         where the programs run, with their INI, data and
#                         log files beside them in cgi-bin/ (kept outside the
#                         source tree, so a clean checkout loses nothing)
#   --prepare-only        only prepare the runtime directory, from the
#                         programs in BIN_DIR (default <repo>/build/bin)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-8080}
runtime=${RUNTIME_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/wrenly-brindle}
bin_dir=${BIN_DIR:-$repo/build/bin}
# The programs served at /cgi-bin/<name>.
programs=(brindle wrenly)

prepare_only=false
if [ "${1:-}" = "--prepare-only" ]; then
  prepare_only=true
fi
case "$port" in
  ''|*[!0-9]*) echo "run.sh: PORT must be a number" >&2; exit 2 ;;
esac
case "${HTTPS:-0}" in
  1) scheme=https; tls_prefix= ;;
  0) scheme=http; tls_prefix='# ' ;;
  *) echo "run.sh: HTTPS must be 1 or 0" >&2; exit 2 ;;
esac

if ! $prepare_only; then
  bash "$repo/scripts/install-deps.sh"
  cmake -S "$repo" -B "$repo/build" >/dev/null
  cmake --build "$repo/build" -j "$(nproc)" --target "${programs[@]}"
fi

mkdir -p "$runtime"/cgi-bin "$runtime"/htdocs/css "$runtime"/logs "$runtime"/tmp
runtime=$(cd "$runtime" && pwd)
case "$runtime" in
  *[\"\|\\]*) echo "run.sh: RUNTIME_DIR must not contain '\"', '|' or '\\'" >&2; exit 2 ;;
esac

# Programs are replaced by a rename, so a request running meanwhile keeps
# its own copy; INI, data and log files stay as they are.
for program in "${programs[@]}"; do
  install -m 0755 "$bin_dir/$program" "$runtime/cgi-bin/.$program.new"
  mv -f "$runtime/cgi-bin/.$program.new" "$runtime/cgi-bin/$program"
done
cp "$repo"/web/css/*.css "$runtime/htdocs/css/"
cp "$repo/web/index.html" "$repo/web/favicon.ico" "$runtime/htdocs/"
if [ "$scheme" = https ] && ! { [ -s "$runtime/tls/key.pem" ] && [ -s "$runtime/tls/cert.pem" ]; }; then
  mkdir -p "$runtime/tls"
  (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj /CN=127.0.0.1 \
     -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
     -keyout "$runtime/tls/key.pem" -out "$runtime/tls/cert.pem.new" 2>/dev/null)
  # The certificate is written last, so a broken run makes a new pair.
  mv -f "$runtime/tls/cert.pem.new" "$runtime/tls/cert.pem"
fi
program_pattern=$(IFS='|'; echo "${programs[*]}")
sed -e "s|@RUNTIME@|$runtime|g" -e "s|@PORT@|$port|g" -e "s/@PROGRAMS@/$program_pattern/g" \
  -e "s/^@TLS@/$tls_prefix/" "$repo/web/lighttpd.conf.in" >"$runtime/lighttpd.conf"

lighttpd_bin=$(command -v lighttpd || echo /usr/sbin/lighttpd)
"$lighttpd_bin" -tt -f "$runtime/lighttpd.conf"
if $prepare_only; then
  exit 0
fi

echo "Runtime directory: $runtime"
echo "Open $scheme://127.0.0.1:$port/  (it links to /cgi-bin/brindle and /cgi-bin/wrenly; Ctrl-C stops the server)"
exec "$lighttpd_bin" -D -f "$runtime/lighttpd.conf"
