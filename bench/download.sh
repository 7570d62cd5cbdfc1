#!/usr/bin/env bash
# Peak memory of `release +download` of a 200 MB asset next to `curl -o` of the same address,
# against a local stand-in forge, each measured with /usr/bin/time -v (three runs, median).
# Memory must not grow with the asset's size: the body is streamed to disk.
# Usage: bench/download.sh [BUILD_DIR] [SIZE_MB]   (defaults: build, 200)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
SIZE_MB="${2:-200}"
CLI="$(realpath "$BUILD/quorvik-cli")"
[ -x "$CLI" ] || { echo "download.sh: no program at $CLI (build first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "download.sh: /usr/bin/time is not installed" >&2; exit 2; }
source bench/bench_forge.sh

scratch="$(mktemp -d)"
trap 'kill "$FORGE_PID" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/out"
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom >"$scratch/big.bin"
start_bench_forge "$scratch" "$scratch/big.bin"
export HOME="$scratch" QUORVIK_CONFIG_DIR="$scratch/config" QUORVIK_TOKEN="cookie:sid=bench"
echo "base_url: $FORGE_ORIGIN/api" >"$scratch/config/config.yaml"

# Prints "PEAK_KB SECONDS" for one run of the command.
measure() {
  /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null
  cmp -s "$scratch/big.bin" "$scratch/out/big.bin" || { echo "download.sh: file differs" >&2; exit 1; }
  rm -f "$scratch/out/big.bin"
  awk -F': ' '/Maximum resident set size/ {kb=$2}
              /Elapsed \(wall clock\)/ {n=split($2,t,":"); s=t[n]+(n>1?t[n-1]*60:0)}
              END {print kb, s}' "$scratch/time.txt"
}

median() { sort -n | sed -n 2p; }

declare -A peak secs
for tool in curl quorvik-cli; do
  : >"$scratch/$tool.runs"
  for _ in 1 2 3; do
    if [ "$tool" = curl ]; then
      measure curl -sS --fail -o "$scratch/out/big.bin" "$FORGE_ORIGIN/files/big.bin" >>"$scratch/$tool.runs"
    else
      measure "$CLI" release +download -i big -a big.bin -d "$scratch/out" --owner o --repo r \
        >>"$scratch/$tool.runs"
    fi
  done
  peak[$tool]=$(cut -d' ' -f1 "$scratch/$tool.runs" | median)
  secs[$tool]=$(cut -d' ' -f2 "$scratch/$tool.runs" | median)
done

echo "download of ${SIZE_MB} MB: median peak resident memory and wall time of 3 runs"
for tool in curl quorvik-cli; do
  printf '%-12s %8s KB  %6s s  x%s\n' "$tool" "${peak[$tool]}" "${secs[$tool]}" \
    "$(awk -v a="${peak[$tool]}" -v b="${peak[curl]}" 'BEGIN {printf "%.2f", a / b}')"
done
echo "(goal: quorvik-cli's peak memory flat in the asset's size and at most 1.5x curl's)"
