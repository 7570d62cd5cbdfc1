#!/usr/bin/env bash
# `issue +batch-close` of 500 issues (1000 requests: fetch and PATCH of each) against a local
# stand-in forge, next to one curl process sending the same 1000 requests over one connection.
# Usage: bench/batch.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CLI="$(realpath "$BUILD/quorvik-cli")"
[ -x "$CLI" ] || { echo "batch.sh: no program at $CLI (build first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "batch.sh: hyperfine is not installed" >&2; exit 2; }
command -v curl >/dev/null || { echo "batch.sh: curl is not installed" >&2; exit 2; }
source bench/bench_forge.sh

scratch="$(mktemp -d)"
trap 'kill "$FORGE_PID" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config"
start_bench_forge "$scratch" /dev/null

export HOME="$scratch" QUORVIK_CONFIG_DIR="$scratch/config" QUORVIK_TOKEN="cookie:sid=bench"
echo "base_url: $FORGE_ORIGIN/api" >"$scratch/config/config.yaml"
numbers="$(seq -s, 1 500)"

# The same requests for curl: GET of the issue, then PATCH with its text and status 5.
{
  for n in $(seq 1 500); do
    cat <<CFG
url = "$FORGE_ORIGIN/api/v1/o/r/issues/$n.json"
header = "Accept: application/json"
header = "Cookie: sid=bench"
output = "/dev/null"
next
url = "$FORGE_ORIGIN/api/v1/o/r/issues/$n.json"
request = "PATCH"
header = "Accept: application/json"
header = "Content-Type: application/json"
header = "Cookie: sid=bench"
data = "{\"description\":\"Found while testing\",\"status_id\":5,\"subject\":\"Issue $n\"}"
output = "/dev/null"
CFG
    [ "$n" -lt 500 ] && echo next
  done
} >"$scratch/curl.cfg"

# Both must succeed, each over one connection, before they are timed.
before=$(bench_connections "$scratch")
"$CLI" issue +batch-close -n "$numbers" --owner o --repo r >"$scratch/summary.json"
jq -e '.data.succeeded == 500' "$scratch/summary.json" >/dev/null
cli_connections=$(($(bench_connections "$scratch") - before))
before=$(bench_connections "$scratch")
curl -sS --fail -K "$scratch/curl.cfg"
curl_connections=$(($(bench_connections "$scratch") - before))

hyperfine --shell=none --warmup 3 --min-runs 20 --style basic \
  --export-json "$scratch/result.json" \
  -n "curl, 1000 requests" "curl -sS -K $scratch/curl.cfg" \
  -n "quorvik-cli issue +batch-close (500)" \
  "$CLI issue +batch-close -n $numbers --owner o --repo r --format json" >/dev/null

echo
echo "median wall time (ms), and ratio to curl (goal: at most 1.3):"
jq -r '
  (.results[0].median) as $base
  | .results[]
  | "\(.command | .[0:40] | . + " " * (42 - length)) \(.median * 1000 * 100 | round / 100 | tostring | . + " " * (9 - length)) x\(.median / $base * 100 | round / 100)"
' "$scratch/result.json"
echo "duration reported by the command: $(jq -r .data.duration "$scratch/summary.json")"
echo "connections used: quorvik-cli $cli_connections, curl $curl_connections"
