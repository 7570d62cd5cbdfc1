#!/bin/sh
# Installs the pinned clients (package-lock.json: the MCP client library, the MCP Inspector and
# the JSON Schema validator) when they are missing or the lock changed since, then runs the tests
# of `quorvik-cli mcp serve` with them.
set -eu
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test server.test.mjs inspector.test.mjs
