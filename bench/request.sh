#!/usr/bin/env bash
# Time of one API request: `quorvik-cli api GET /users/me` against `curl -s` of the same URL,
# both talking to the stand-in forge (testforge) on 127.0.0.1, over HTTP and over HTTPS.
#
# For HTTPS the test CA is added to a copy of the system trust store, kept both as a hashed
# directory (openssl rehash) and as one bundle file. quorvik-cli gets the directory through
# SSL_CERT_DIR; curl gets the bundle (--cacert), which is what it reads by default. (curl's
# --capath does not stop it from loading its default bundle as well, so it is not timed.)
#
# Goals: at most curl's time over HTTP; at most half of curl's (bundle) time over HTTPS.
#
#   bench/request.sh [BUILD_DIR]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/quorvik-cli
forge=$build/tools/forge/testforge
for f in "$cli" "$forge"; do
  [ -x "$f" ] || { echo "request.sh: $f not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "request.sh: hyperfine not installed" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

start_forge() {  # name, extra arguments...; the base URL ends up in $tmp/name.url
  local name=$1; shift
  "$forge" "$@" >"$tmp/$name.url" </dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$tmp/$name.url" ] && break; sleep 0.05; done
}

start_forge http
start_forge https --https --ca-file "$tmp/ca.pem"
http_base=$(head -n1 "$tmp/http.url")
https_base=$(head -n1 "$tmp/https.url")

# A copy of the system trust store with the test CA added.
mkdir "$tmp/certs"
cp -L /etc/ssl/certs/*.pem "$tmp/certs/" 2>/dev/null || true
cp "$tmp/ca.pem" "$tmp/certs/testforge-ca.pem"
openssl rehash "$tmp/certs" 2>/dev/null || c_rehash "$tmp/certs" >/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$tmp/ca.pem" >"$tmp/bundle.pem"

token=bench-token-0123456789
mkdir -p "$tmp/cfg-http" "$tmp/cfg-https"
echo "base_url: $http_base" >"$tmp/cfg-http/config.yaml"
echo "base_url: $https_base" >"$tmp/cfg-https/config.yaml"

# Both sides send the same request: the CLI adds the token to the query itself.
http_url="$http_base/users/me.json?access_token=$token"
https_url="$https_base/users/me.json?access_token=$token"

# Both programs run directly (no wrapper process) in one clean environment, so that trust
# settings of the calling shell (SSL_CERT_FILE, CURL_CA_BUNDLE, proxies, ...) do not apply;
# only what quorvik-cli reads differs between the two runs.
run() {  # name, extra environment..., --, hyperfine arguments...
  local name=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env -i "PATH=$PATH" "HOME=$tmp" "QUORVIK_TOKEN=$token" "${envs[@]}" \
    hyperfine -N --warmup 10 --min-runs 100 --export-json "$tmp/$name.json" "$@" >&2
}

run http "QUORVIK_CONFIG_DIR=$tmp/cfg-http" -- \
  -n "quorvik-cli http" "$cli api GET /users/me" \
  -n "curl http" "curl -s $http_url"
run https "QUORVIK_CONFIG_DIR=$tmp/cfg-https" "SSL_CERT_DIR=$tmp/certs" -- \
  -n "quorvik-cli https" "$cli api GET /users/me" \
  -n "curl https (bundle)" "curl -s --cacert $tmp/bundle.pem $https_url"

echo "medians (ms):"
for name in http https; do
  jq -r '.results[] | "  \(.command): \(.median * 1000 | . * 100 | round / 100)"' "$tmp/$name.json"
done
