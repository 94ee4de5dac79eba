#!/usr/bin/env bash
# The layer check passes on this tree and fails on a copy that has one probe
# include added where it is forbidden.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
check=$here/scripts/check-layers.sh
"$check" "$here" >/dev/null || { echo "the tree itself fails the layer check"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for probe in host/src/app/probe.cpp host/src/shell/gtk/probe.cpp host/src/bridge/probe.hpp; do
  rm -rf "$work/tree"
  mkdir -p "$work/tree/host/src"
  cp -r "$here/host/src/app" "$here/host/src/shell" "$here/host/src/bridge" "$work/tree/host/src/"
  printf '#include "client/request.hpp"\n' >"$work/tree/$probe"
  if "$check" "$work/tree" >/dev/null; then
    echo "the layer check let $probe include the client"
    exit 1
  fi
done
# A bridge source file may use the client: the router runs its commands.
rm -rf "$work/tree"
mkdir -p "$work/tree/host/src"
cp -r "$here/host/src/app" "$here/host/src/shell" "$here/host/src/bridge" "$work/tree/host/src/"
"$check" "$work/tree" >/dev/null || { echo "the layer check refused the router's own include"; exit 1; }
echo "layer check: ok"
