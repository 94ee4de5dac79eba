#!/usr/bin/env bash
# Builds Kestrova Studio and runs it. With KESTROVA_SERVER_URL unset, it also
# starts the bundled sample analysis server with a fresh random key and points
# the app at it. Without a display it runs the window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh kestrova-studio kestrova-sample-server

app=host/build/default/kestrova-studio
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${KESTROVA_SERVER_URL:-}" ]; then
  ./sample-server/make-catalogue.sh >/dev/null
  hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }
  KESTROVA_API_KEY="kestr_$(hex 16)_$(date +%s)_$(hex 4)"
  port=${KESTROVA_SAMPLE_PORT:-3002}
  export KESTROVA_API_KEY
  log=$(mktemp)
  host/build/default/sample-server/kestrova-sample-server --catalogue sample-server/catalogue --port "$port" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do grep -q "listening" "$log" && break; sleep 0.1; done
  grep -q "listening" "$log" || { cat "$log" >&2; echo "sample server did not start" >&2; exit 1; }
  export KESTROVA_SERVER_URL="http://127.0.0.1:$port"
  echo "Sample analysis server on $KESTROVA_SERVER_URL"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
else
  "$app"
fi
