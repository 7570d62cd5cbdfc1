#!/usr/bin/env bash
# The report of skipped suites at the end of `make test`: a scratch project registers suites the
# way tests/*.cmake do (quorvik_skip_suite) and has a test that skips itself at run time; then
# scripts/report-skips must name all of them with their reasons, and fail only with CI=true.
set -euo pipefail
SRC="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(scratch NONE)
include(CTest)
include($SRC/cmake/skipped_suites.cmake)
quorvik_skip_suite(alpha "no alpha tool (install-deps adds it)")
quorvik_skip_suite(beta "needs x; and y")
if(WITH_RUNTIME_SKIP)
  add_test(NAME gamma COMMAND sh -c "echo 'starting'; echo 'no display to draw on'; exit 77")
  set_tests_properties(gamma PROPERTIES SKIP_RETURN_CODE 77)
endif()
add_test(NAME delta COMMAND sh -c "exit 0")
CMAKE
cmake -S "$work/project" -B "$work/build" -DWITH_RUNTIME_SKIP=ON >/dev/null
(cd "$work/build" && ctest --output-junit ctest-results.xml >/dev/null)

expected="Skipped test suites (3):
  alpha: no alpha tool (install-deps adds it)
  beta: needs x; and y
  gamma: no display to draw on"
out="$(env -u CI "$SRC/scripts/report-skips" "$work/build")" || { echo "failed outside CI"; exit 1; }
[ "$out" = "$expected" ] || { echo "report outside CI:"; echo "$out"; exit 1; }
if out="$(CI=true "$SRC/scripts/report-skips" "$work/build")"; then
  echo "CI=true passed although suites were skipped"; exit 1
fi
grep -qF "  gamma: no display to draw on" <<<"$out" || { echo "report in CI:"; echo "$out"; exit 1; }

# Nothing skipped: no report, and CI passes.
sed -i '/quorvik_skip_suite/d' "$work/project/CMakeLists.txt"
cmake -S "$work/project" -B "$work/build" -DWITH_RUNTIME_SKIP=OFF >/dev/null
(cd "$work/build" && rm -f ctest-results.xml && ctest --output-junit ctest-results.xml >/dev/null)
out="$(CI=true "$SRC/scripts/report-skips" "$work/build")" || { echo "CI failed with nothing skipped: $out"; exit 1; }
[ -z "$out" ] || { echo "report with nothing skipped: $out"; exit 1; }
echo "skip report check passed"
