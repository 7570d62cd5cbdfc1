#!/usr/bin/env bash
# Start-up cost of quorvik-cli next to /bin/true and curl --version.
# Usage: bench/startup.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CLI="$(realpath "$BUILD/quorvik-cli")"
[ -x "$CLI" ] || { echo "startup.sh: no program at $CLI (build first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "startup.sh: hyperfine is not installed" >&2; exit 2; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A fresh configuration directory, so `config list` reads no user file.
export QUORVIK_CONFIG_DIR="$scratch/config"
export HOME="$scratch"

hyperfine --shell=none --warmup 20 --min-runs 200 --style basic \
  --export-json "$scratch/result.json" \
  -n "/bin/true" "/bin/true" \
  -n "curl --version" "curl --version" \
  -n "quorvik-cli version" "$CLI version" \
  -n "quorvik-cli --help" "$CLI --help" \
  -n "quorvik-cli config list" "$CLI config list" >/dev/null 2>"$scratch/hyperfine.log" \
  || { cat "$scratch/hyperfine.log" >&2; exit 1; }

echo
echo "median wall time (ms), and ratio to /bin/true:"
jq -r '
  (.results[] | select(.command == "/bin/true") | .median) as $base
  | .results[]
  | "\(.command | . + " " * (26 - length)) \(.median * 1000 * 1000 | round / 1000 | tostring | . + " " * (8 - length)) x\(.median / $base * 100 | round / 100)"
' "$scratch/result.json"
