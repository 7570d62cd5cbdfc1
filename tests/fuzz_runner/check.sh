#!/usr/bin/env bash
# scripts/run-fuzz against a stand-in fuzz build: one small program per fuzz/*_fuzz.cpp that
# answers like a libFuzzer target. Runs it twice, since the first run leaves a work corpus
# (corpus-<name>_fuzz, a directory) beside each program; then checks that a failing or missing
# target fails the run.
set -euo pipefail
SRC="$1"
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/fuzz"
names=()
for src in "$SRC"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  names+=("$name")
  cat >"$build/fuzz/$name" <<'TARGET'
#!/bin/sh
[ -n "${FAIL_TARGET:-}" ] && [ "$(basename "$0")" = "$FAIL_TARGET" ] && { echo "crash"; exit 1; }
echo "stat::number_of_executed_units: 7"
echo "stat::peak_rss_mb: 1"
TARGET
  chmod +x "$build/fuzz/$name"
done
[ ${#names[@]} -gt 0 ] || { echo "no fuzz sources found in $SRC/fuzz"; exit 1; }

for round in first second; do
  out="$("$SRC/scripts/run-fuzz" "$build" 1 2>&1)" || { echo "$round run failed:"; echo "$out"; exit 1; }
  for name in "${names[@]}"; do
    [ -d "$build/fuzz/corpus-$name" ] || { echo "$round run made no work corpus for $name"; exit 1; }
    [ "$(grep -c "^== $name (1s)$" <<<"$out")" = 1 ] || { echo "$round run: $name not run once:"; echo "$out"; exit 1; }
  done
  [ "$(grep -c '^== ' <<<"$out")" = ${#names[@]} ] || { echo "$round run ran other targets:"; echo "$out"; exit 1; }
done

if FAIL_TARGET="${names[0]}" "$SRC/scripts/run-fuzz" "$build" 1 >"$build/out" 2>&1; then
  echo "a failing target passed the run"; cat "$build/out"; exit 1
fi
grep -q "^${names[0]}: FAILED" "$build/out" || { echo "the failing target is not named:"; cat "$build/out"; exit 1; }

rm "$build/fuzz/${names[0]}"
if "$SRC/scripts/run-fuzz" "$build" 1 >"$build/out" 2>&1; then
  echo "a missing target passed the run"; cat "$build/out"; exit 1
fi
echo "run-fuzz check passed"
