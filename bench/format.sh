#!/usr/bin/env bash
# Times the JSON, YAML and table forms of a 10,000-issue answer against `jq -S .` and `jq -c .`
# on the same input. Usage: bench/format.sh [build-dir] [issue-count]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
count="${2:-10000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_format -j"$(nproc)" >/dev/null
bin="$build/tests/bench_format"

python3 "$root/bench/gen_issues.py" "$count" >"$work/issues.json"
echo "input: $(wc -c <"$work/issues.json") bytes, $count issues"

# Sanity: the JSON form holds the same content as the input.
"$bin" json "$work/issues.json" | jq -S .data >"$work/ours.json"
jq -S . "$work/issues.json" >"$work/jq.json"
cmp -s "$work/ours.json" "$work/jq.json" || { echo "content differs from jq" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json "$work/results.json" \
  -n "jq -S ." "jq -S . $work/issues.json" \
  -n "jq -c ." "jq -c . $work/issues.json" \
  -n "json" "$bin json $work/issues.json" \
  -n "yaml" "$bin yaml $work/issues.json" \
  -n "table" "$bin table $work/issues.json"
echo "medians (ms) and ratio to jq -S .:"
jq -r '(.results[] | select(.command == "jq -S .") | .median) as $jq
  | .results[] | "\(.command)\t\(.median * 1000 | round)\t\(.median / $jq * 100 | round / 100)"' \
  "$work/results.json" | column -t -s $'\t'
/usr/bin/time -v "$bin" yaml "$work/issues.json" 2>&1 >/dev/null | grep -E "Maximum resident|Elapsed"
