# shellcheck shell=bash
# Shared by scripts/demo, bench/run and bench/suite (sourced, not run): a static file
# server on the loopback address, and stopping a browser that vorn opened.
# Every process is stopped by its own pid.

# The repository's root and its vorn binary.
VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${VORN_BUILD_DIR:-$VORN_ROOT/build}
VORN_BIN=$BUILD_DIR/vorn
PYTHON=${PYTHON:-/usr/bin/python3}

require_vorn() {
  if [[ ! -x $VORN_BIN ]]; then
    echo "$VORN_BIN is missing: run scripts/build first" >&2
    return 1
  fi
}

# The median of the numbers on standard input, one per line.
median() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%.15g\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# True once something accepts connections on 127.0.0.1:$1.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Serves directory $1 on 127.0.0.1 at a free port, logging to $2.
# Sets SERVER_PID and SERVER_PORT.
start_server() {
  local dir=$1 log=$2 i
  SERVER_PORT=$("$VORN_BIN" freeport)
  "$PYTHON" -m http.server "$SERVER_PORT" --bind 127.0.0.1 --directory "$dir" >"$log" 2>&1 &
  SERVER_PID=$!
  for ((i = 0; i < 100; i++)); do
    port_open "$SERVER_PORT" && return 0
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
      echo "the file server ended before it answered:" >&2
      cat "$log" >&2
      SERVER_PID=
      return 1
    fi
    sleep 0.05
  done
  echo "the file server did not answer on port $SERVER_PORT" >&2
  return 1
}

stop_server() {
  [[ -n ${SERVER_PID:-} ]] || return 0
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=
}

# The pid of the browser whose profile is $1: the browser names itself in
# the profile's SingletonLock link ("host-pid").
browser_pid() {
  local link
  link=$(readlink "$1/SingletonLock" 2>/dev/null) || return 1
  [[ $link =~ -([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]}"
}

# Waits up to $2 tenths of a second for process $1 to end.
wait_gone() {
  local i
  for ((i = 0; i < $2; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# Stops the browser that vorn opened on port $1 with profile directory $2:
# vorn close first, then its pid if it is still there.
stop_browser() {
  local port=$1 profile=$2 pid
  pid=$(browser_pid "$profile") || pid=
  if [[ -n $port ]] && port_open "$port"; then
    "$VORN_BIN" --port "$port" close >/dev/null 2>&1 || true
  fi
  [[ -n $pid ]] || return 0
  wait_gone "$pid" 50 && return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait_gone "$pid" 30 && return 0
  kill -KILL "$pid" 2>/dev/null || true
  wait_gone "$pid" 30 || true
}
