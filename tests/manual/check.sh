#!/usr/bin/env bash
# Fails when the checked-in manual (docs/manual) differs from the one the build generated.
# Usage: check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1/docs/manual"
gen="$2/manual"
if diff -ru --exclude=.stamp "$src" "$gen"; then
  echo "docs/manual matches the command tree"
else
  echo "docs/manual differs from the manual generated from the command tree (above);" >&2
  echo "regenerate it with: make manual" >&2
  exit 1
fi
