#!/usr/bin/env bash
# Fails when a layer includes one it must not know:
#   - the window shell (host/src/shell/) and page serving and the compiled-in
#     context (host/src/app/) know nothing of the analysis-server client;
#     main wires them together;
#   - no bridge header includes the client, so that including the shell's
#     interface never pulls the client in.
#
#   scripts/check-layers.sh [ROOT]   checks the tree at ROOT (default: this one)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

status=0
report() {
  local what=$1
  shift
  local found
  found=$(grep -rln -E '#include "client/' "$@" 2>/dev/null || true)
  if [ -n "$found" ]; then
    echo "$what includes the client: ${found//$'\n'/ }"
    status=1
  fi
}
report "the shell" host/src/shell
report "page serving and the context" host/src/app
mapfile -t bridge_headers < <(find host/src/bridge -name '*.hpp' 2>/dev/null)
[ ${#bridge_headers[@]} -eq 0 ] || report "a bridge header" "${bridge_headers[@]}"
exit "$status"
