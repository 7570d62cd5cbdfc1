#!/bin/sh
# Installs the pinned MCP client library (package-lock.json) when it is missing, then runs the
# tests of `quorvik-cli mcp serve` with it.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test server.test.mjs
