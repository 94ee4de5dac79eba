#!/usr/bin/env bash
# Builds everything with warnings as errors (the ci preset), lints the whole
# tree, and runs every test: the host's C++ tests (also under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the concurrency tests
# under ThreadSanitizer), the page's unit and browser tests, and the
# real-window tests under Xvfb, and the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
KESTROVA_PRESET=ci ./scripts/setup.sh
. scripts/node-env.sh

echo "== lint"
./scripts/lint.sh

echo "== host tests"
ctest --preset default -j2

echo "== the sample server as a project of its own (no GTK, no WebKit)"
cmake -S sample-server -B build/sample-server -G Ninja >/dev/null && cmake --build build/sample-server

echo "== host tests under ASan+UBSan"
cmake --preset asan >/dev/null && cmake --build --preset asan && ctest --preset asan -j2
cmake --build --preset asan --target kestrova-studio

echo "== concurrency tests under ThreadSanitizer"
cmake --preset tsan >/dev/null && cmake --build --preset tsan && ctest --preset tsan

echo "== fuzzing smoke"
./scripts/fuzz.sh 12

echo "== page tests"
npm --prefix page run test:unit
npm --prefix page run test:browser

echo "== real window"
xvfb=(xvfb-run -a -s "-screen 0 1600x1000x24")
"${xvfb[@]}" node host/tests/window/smoke.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/journeys.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/library.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/timeline.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/million.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/thumbnails.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/keyboard.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/review.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/accessibility.mjs build/default/bin/kestrova-studio
# The theme buttons, with a stand-in settings portal on a session bus of its own.
"${xvfb[@]}" node host/tests/window/theme.mjs build/default/bin/kestrova-studio
# Both languages, as the desktop's locale chooses them.
for lang in en_US.UTF-8 zh_TW.UTF-8; do
  LANG=$lang LC_ALL='' LANGUAGE='' "${xvfb[@]}" node host/tests/window/language.mjs build/default/bin/kestrova-studio
done
"${xvfb[@]}" host/tests/window/quit-key.sh build/default/bin/kestrova-studio
# The application in a desktop session, on a session bus of its own.
dbus-run-session -- "${xvfb[@]}" node host/tests/window/application.mjs build/default/bin/kestrova-studio
# Connecting from a fresh profile: with GNOME Keyring in a private session,
# then with no Secret Service at all.
"${xvfb[@]}" host/tests/window/keyring-session.sh node host/tests/window/connect.mjs build/default/bin/kestrova-studio
"${xvfb[@]}" node host/tests/window/connect.mjs build/default/bin/kestrova-studio
# https with certificates made for the run, in a mount namespace whose trust
# store and hosts file are copies: the machine's own stay as they are.
"${xvfb[@]}" host/tests/window/tls-session.sh node host/tests/window/tls.mjs build/default/bin/kestrova-studio
# Behind the README's nginx and Caddy examples, run from folders of their own
# on free loopback ports (a proxy that is not installed is skipped), with
# GNOME Keyring keeping the proxy's login across a restart.
"${xvfb[@]}" host/tests/window/tls-session.sh host/tests/window/keyring-session.sh \
  node host/tests/window/proxy.mjs build/default/bin/kestrova-studio
echo "== real window, app under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${xvfb[@]}" node host/tests/window/smoke.mjs build/asan/bin/kestrova-studio
echo "== Debian package: build, validate, install, start, purge"
deb=$(./scripts/package.sh | tail -1)
./scripts/check-package.sh "$deb"
echo "all tests passed"
