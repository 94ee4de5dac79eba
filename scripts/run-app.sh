#!/usr/bin/env bash
# Builds Kestrova Studio and runs it. With KESTROVA_SERVER_URL unset, it also
# starts the bundled sample analysis server with a fresh random key and points
# the app at it (KESTROVA_SAMPLE_PORT picks its port, 3002 by default).
# Without a display it runs the window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh kestrova-studio kestrova-sample-server

app=build/default/bin/kestrova-studio
server_pid=
cleanup() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

if [ -z "${KESTROVA_SERVER_URL:-}" ]; then
  ./sample-server/make-catalogue.sh >/dev/null
  hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }
  KESTROVA_API_KEY="kestr_$(hex 16)_$(date +%s)_$(hex 4)"
  export KESTROVA_API_KEY
  log=$(mktemp)
  start_server() {
    build/default/bin/kestrova-sample-server --catalogue sample-server/catalogue --port "$1" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
      grep -q "listening" "$log" && return 0
      kill -0 "$server_pid" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  # Port 3002 by default; when something else holds it, any free port.
  if ! start_server "${KESTROVA_SAMPLE_PORT:-3002}" && ! start_server 0; then
    cat "$log" >&2; echo "sample server did not start" >&2; exit 1
  fi
  export KESTROVA_SERVER_URL
  KESTROVA_SERVER_URL=$(grep -o 'http://127.0.0.1:[0-9]*' "$log" | head -1)
  rm -f "$log"
  # The key is a throwaway made for this run, so showing it is fine: it lets
  # you ask the sample server by hand while the app runs.
  echo "Sample analysis server on $KESTROVA_SERVER_URL, key $KESTROVA_API_KEY"
  echo "  try: curl '$KESTROVA_SERVER_URL/api/v1/files/scan?api_key=$KESTROVA_API_KEY&page_size=10'"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window runs invisibly under Xvfb; Ctrl+C ends it"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
else
  "$app"
fi
