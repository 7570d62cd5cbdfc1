#!/usr/bin/env bash
# Starts the demo as a user would, checks that the dashboard and the demonstration forge answer
# and that a dashboard command runs, then stops it with SIGINT and checks nothing is left.
set -euo pipefail
SRC="$1"
BUILD="$2"
# A free port below the ephemeral range, so that no server of a test running beside this one
# (they all bind port 0) can be handed the same port before the dashboard binds it.
port="$(python3 - <<'PY'
import random, socket
for _ in range(100):
    port = random.randrange(20000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
)"
[ -n "$port" ] || { echo "no free port for the dashboard"; exit 1; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Job control gives the demo its own process group and leaves SIGINT to it, as a terminal would.
set -m
PORT=$port "$SRC/scripts/demo" "$BUILD" >"$log" 2>&1 &
leader=$!
# A check that fails below leaves no demo running.
trap 'kill -TERM -- -"$leader" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1300); do
  grep -q "Press Ctrl-C" "$log" && break
  kill -0 "$leader" 2>/dev/null || break
  sleep 0.05
done
grep -q "Press Ctrl-C" "$log" || { echo "demo did not start:"; cat "$log"; kill -TERM -- -$leader; exit 1; }

base_url="$(sed -n 's/^Demonstration forge: \([^ ]*\).*/\1/p' "$log")"
dashboard_url="$(sed -n 's/^Dashboard: *\([^ ]*\).*/\1/p' "$log")"
[[ "$dashboard_url" =~ ^http://localhost:$port/#token=[0-9a-f]{64}$ ]] ||
  { echo "demo did not print the dashboard's address with its token: $dashboard_url"; exit 1; }
token="${dashboard_url#*#token=}"
# Read the whole page before matching: grep -q stops early and would break curl's pipe.
page="$(curl -sf "http://127.0.0.1:$port/")" || { echo "dashboard page not served"; exit 1; }
grep -q "<html" <<<"$page" || { echo "dashboard page is not the page"; exit 1; }
curl -s -o /dev/null -w '%{http_code}' "$base_url/users/me.json" | grep -q 401 ||
  { echo "forge did not refuse a request without credential"; exit 1; }
run_url="http://127.0.0.1:$port/api/run?module=issue&command=list&format=json&args=--limit%202"
answer="$(curl -sf -H "X-Showcase-Token: $token" "$run_url")"
grep -q '"ok":true' <<<"$answer" || { echo "dashboard run failed: $answer"; exit 1; }
refused="$(curl -s -o /dev/null -w '%{http_code}' "$run_url")"
[ "$refused" = 403 ] || { echo "dashboard ran a command without the token: $refused"; exit 1; }

members="$(pgrep -g "$leader" | tr '\n' ' ')"
kill -INT -- -"$leader"
for _ in $(seq 600); do
  left=""
  for pid in $members; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
  [ -z "$left" ] && break
  sleep 0.05
done
[ -z "$left" ] || { echo "processes left after SIGINT:$left"; for p in $left; do ps -o pid=,cmd= -p "$p"; done; kill -KILL $left; exit 1; }
grep -q "Demo stopped." "$log" || { echo "demo did not report stopping"; cat "$log"; exit 1; }
echo "demo check passed"
