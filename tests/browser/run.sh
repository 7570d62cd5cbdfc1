#!/bin/sh
# Installs the pinned playwright-core when it is missing, then runs the browser tests.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test showcase.test.mjs
