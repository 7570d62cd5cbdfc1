# Shared by the benchmark scripts: builds the minimal stand-in forge bench/batch_forge.cpp and
# starts it. Source this file; it defines start_bench_forge.
#   start_bench_forge SCRATCH ASSET_FILE   -> sets FORGE_ORIGIN and FORGE_PID; the server's
#                                            connection log is SCRATCH/connections.log
start_bench_forge() {
  local scratch="$1" asset="$2"
  local bin="$scratch/batch_forge"
  g++ -std=c++20 -O2 -Wall -Wextra bench/batch_forge.cpp -pthread -o "$bin"
  "$bin" "$asset" >"$scratch/forge.out" 2>"$scratch/connections.log" &
  FORGE_PID=$!
  for _ in $(seq 100); do
    [ -s "$scratch/forge.out" ] && break
    sleep 0.05
  done
  FORGE_ORIGIN="$(head -n1 "$scratch/forge.out")"
  [ -n "$FORGE_ORIGIN" ] || { echo "bench: the stand-in forge did not start" >&2; exit 2; }
}

# Number of connections the server accepted so far.
bench_connections() { wc -l <"$1/connections.log"; }
