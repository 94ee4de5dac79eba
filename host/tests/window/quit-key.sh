#!/usr/bin/env bash
# Ctrl+Q, pressed in the page, reaches the menu's Quit and ends the app with
# status 0. Run under a display (xvfb-run); needs xdotool.
#
# usage: quit-key.sh <kestrova-studio>
set -uo pipefail
app=${1:-build/default/bin/kestrova-studio}

out=$(mktemp)
KESTROVA_SERVER_URL=http://127.0.0.1:9 KESTROVA_REPORT_LOAD=1 "$app" >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out"' EXIT

# The page has focus once its first load is done.
for _ in $(seq 300); do grep -q load-finished "$out" && break; sleep 0.1; done
if ! grep -q load-finished "$out" || ! xdotool search --onlyvisible --name '^Kestrova Studio$' >/dev/null; then
  echo "not ok - the window never showed its page"; exit 1
fi
xdotool mousemove 700 400 click 1 key ctrl+q

for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "not ok - Ctrl+Q did not end the app"; exit 1
fi
wait "$pid"; status=$?
trap 'rm -f "$out"' EXIT
if [ "$status" -eq 0 ]; then echo "ok - Ctrl+Q quits with status 0"; else echo "not ok - exit status $status"; exit 1; fi
