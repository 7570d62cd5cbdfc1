#!/usr/bin/env bash
# The demo beside a user's demo. A "user's" demo runs from a build-like directory of its own
# (BUILD's programs linked into it) and its default demo directory, as `make demo` would. Then:
# starting another one on its port or from its directory is refused with one line that names a
# way out, and changes nothing of the running one; this check's own demo, started from the same
# build with a directory of its own, answers (page, forge, a command run from the dashboard) and
# stops on SIGINT leaving nothing behind; and the user's demo still answers, and stops the same
# way. Nothing here touches BUILD/demo.
#   check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SRC="$1"
BUILD="$(cd "$2" && pwd)"

# Whether nothing holds `port` on the dashboard's address.
port_free() {
  python3 -c 'import socket, sys
with socket.socket() as s:
    try:
        s.bind(("127.0.0.1", int(sys.argv[1])))
    except OSError:
        sys.exit(1)' "$1"
}
# A free port below the ephemeral range, so that no server of a test running beside this one
# (they all bind port 0) can be handed the same port before the dashboard binds it; never one
# of those named after it.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 12000))
    [[ " $* " == *" $port "* ]] && continue
    port_free "$port" && { echo "$port"; return; }
  done
  echo "no free port for a dashboard" >&2
  exit 1
}

work="$(mktemp -d)"
leaders=()
# A check that fails below leaves no demo running.
trap 'for l in "${leaders[@]}"; do kill -TERM -- -"$l" 2>/dev/null || true; done; rm -rf "$work"' EXIT

user_build="$work/build"
mkdir -p "$user_build/tools/forge"
ln -s "$BUILD/quorvik-cli" "$BUILD/showcase" "$user_build/"
ln -s "$BUILD/tools/forge/testforge" "$user_build/tools/forge/"

# start_demo LOG [VAR=VALUE...]: starts scripts/demo on the user's build with those variables
# and waits until it is ready; its process group leader is the last of `leaders`. Job control
# gives each demo its own process group and leaves SIGINT to it, as a terminal would.
start_demo() {
  local log="$1"
  shift
  set -m
  env "$@" "$SRC/scripts/demo" "$user_build" >"$log" 2>&1 &
  local leader=$!
  set +m
  leaders+=("$leader")
  for _ in $(seq 1300); do
    grep -q "Press Ctrl-C" "$log" && return
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.05
  done
  echo "demo did not start ($*):"
  cat "$log"
  exit 1
}

# check_answers LOG PORT: the demo that wrote LOG serves its page on PORT, its forge refuses a
# request without the credential, and a command run from the dashboard with the printed token
# succeeds (the dashboard's CLI reaches this demo's forge), but not without the token.
check_answers() {
  local log="$1" port="$2"
  local base_url dashboard_url token page answer refused run_url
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
  grep -q '"ok":true' <<<"$answer" || { echo "dashboard run failed on port $port: $answer"; exit 1; }
  refused="$(curl -s -o /dev/null -w '%{http_code}' "$run_url")"
  [ "$refused" = 403 ] || { echo "dashboard ran a command without the token: $refused"; exit 1; }
}

# stop_demo LEADER LOG: SIGINT to the demo's process group ends every process of it.
stop_demo() {
  local leader="$1" log="$2" members left=""
  members="$(pgrep -g "$leader" | tr '\n' ' ')"
  kill -INT -- -"$leader"
  for _ in $(seq 600); do
    left=""
    for pid in $members; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
    [ -z "$left" ] && break
    sleep 0.05
  done
  [ -z "$left" ] || {
    echo "processes left after SIGINT:$left"
    for p in $left; do ps -o pid=,cmd= -p "$p"; done
    kill -KILL $left
    exit 1
  }
  grep -q "Demo stopped." "$log" || { echo "demo did not report stopping"; cat "$log"; exit 1; }
}

user_port="$(free_port)"
start_demo "$work/user.log" PORT="$user_port"
user_leader="${leaders[-1]}"
user_dir="$user_build/demo"
user_state="$(cat "$user_dir/forge.url" "$user_dir/config/config.yaml")"

# Refused starts: the user's port, the user's directory, or both.
check_port="$(free_port "$user_port")"
refusal() {
  local expected="$1" out status=0
  shift
  out="$(env "$@" "$SRC/scripts/demo" "$user_build" 2>&1)" || status=$?
  [ "$status" = 1 ] || { echo "a demo beside the user's ($*) exited with $status: $out"; exit 1; }
  [[ "$out" =~ ^$expected$ ]] || { echo "a demo beside the user's ($*) said: $out"; exit 1; }
  # The port offered, if any, is one nothing holds.
  local suggested="${BASH_REMATCH[1]}"
  [ -z "$suggested" ] || port_free "$suggested" ||
    { echo "the port offered, $suggested, is taken"; exit 1; }
}
refusal "demo: port $user_port is in use, and a demo is already running from $user_dir; stop it, or start another beside it: DEMO_DIR=$user_dir-2 PORT=([0-9]+) make demo" \
  PORT="$user_port"
refusal "demo: a demo is already running from $user_dir; stop it, or start another beside it: DEMO_DIR=$user_dir-2 PORT=($check_port) make demo" \
  PORT="$check_port"
refusal "demo: port $user_port is in use; start the demo on a free one: PORT=([0-9]+) make demo" \
  PORT="$user_port" DEMO_DIR="$work/other"
[ ! -e "$work/other/config" ] || { echo "a refused demo wrote its configuration"; exit 1; }
refusal 'demo: PORT must be a port number from 0 to 65535, not "65536"()' PORT=65536
[ "$(cat "$user_dir/forge.url" "$user_dir/config/config.yaml")" = "$user_state" ] ||
  { echo "a refused demo changed the running demo's files"; exit 1; }

# This check's own demo, from the same build, in a directory of its own.
start_demo "$work/check.log" PORT="$check_port" DEMO_DIR="$work/check"
check_leader="${leaders[-1]}"
check_answers "$work/check.log" "$check_port"
stop_demo "$check_leader" "$work/check.log"

# The user's demo still works, its files as they were; the check's demo used its own directory.
check_answers "$work/user.log" "$user_port"
[ "$(cat "$user_dir/forge.url" "$user_dir/config/config.yaml")" = "$user_state" ] ||
  { echo "the check's demo changed the user's demo's files"; exit 1; }
stop_demo "$user_leader" "$work/user.log"
grep -q "QUORVIK_CONFIG_DIR='$work/check/config'" "$work/check.log" ||
  { echo "the check's demo did not use its own directory"; cat "$work/check.log"; exit 1; }
echo "demo check passed"
