#!/usr/bin/env bash
# Runs a command in a private D-Bus session whose Secret Service is GNOME
# Keyring with a fresh login keyring, unlocked, in a throw-away folder. The
# folder's path is in KEYRING_HOME for the command; it is removed afterwards.
#
#   host/tests/window/keyring-session.sh node host/tests/window/connect.mjs <app>
set -euo pipefail
if [ -z "${KESTROVA_IN_KEYRING_SESSION:-}" ]; then
  exec env KESTROVA_IN_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@"
fi

KEYRING_HOME=$(mktemp -d)
export KEYRING_HOME
keyring_pid=
cleanup() {
  [ -z "$keyring_pid" ] || kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$KEYRING_HOME"
}
trap cleanup EXIT

# The daemon keeps its keyrings under XDG_DATA_HOME and its socket under
# XDG_RUNTIME_DIR; both private to this session.
mkdir -m 700 "$KEYRING_HOME/data" "$KEYRING_HOME/run"
# A fresh login keyring takes the password on standard input and stays
# unlocked; --foreground keeps the daemon ours to end.
printf 'kestrova-test' |
  XDG_DATA_HOME=$KEYRING_HOME/data XDG_RUNTIME_DIR=$KEYRING_HOME/run \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring_pid=$!
# Ready once it owns the Secret Service's name on the bus.
for _ in $(seq 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done
"$@"
