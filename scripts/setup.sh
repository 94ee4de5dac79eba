#!/usr/bin/env bash
# Installs what Kestrova Studio needs on Debian 12, then builds the page and
# the host. Safe to run again: finished steps are quick.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libbrotli-dev libssl-dev libgtest-dev libgmock-dev
  gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-gl
  xvfb xauth xdotool webkit2gtk-driver chromium ffmpeg clang libclang-rt-14-dev
  clang-format-14 clang-tidy-14 shellcheck
  dbus-x11 dbus-bin gnome-keyring at-spi2-core fonts-dejavu-core fonts-wqy-microhei fonts-noto-color-emoji
  python3-pyatspi gir1.2-atspi-2.0 python3-gi
  gettext curl ca-certificates locales
  nginx-light caddy
)
./scripts/need-debs.sh "${packages[@]}"

# The window tests run the app under each of its languages.
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
for locale in en_US zh_TW; do
  locale -a | grep -qix "$locale.utf8" || "${sudo_cmd[@]}" localedef -i "$locale" -c -f UTF-8 "$locale.UTF-8"
done

# The Node on PATH when it is new enough, else a project-local one (node-env.sh).
. scripts/node-env.sh
if [ ! -d page/node_modules ] || [ ! page/node_modules/.package-lock.json -nt page/package-lock.json ]; then
  npm --prefix page ci --no-audit --no-fund
fi
npm --prefix page run build

# Build everything, or only the targets named in the arguments. KESTROVA_PRESET
# picks the configure preset (test-all.sh uses ci: warnings as errors, same
# build directory as default).
preset=${KESTROVA_PRESET:-default}
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "${targets[@]}"
