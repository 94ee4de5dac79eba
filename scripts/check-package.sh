#!/usr/bin/env bash
# Checks a built Debian package: its desktop entry and AppStream metadata
# validate, it ships every language of host/po/LINGUAS, and lintian finds no
# error; then `apt-get install` of the file puts kestrova-studio on PATH, the
# installed program passes the real-window smoke test under Xvfb, and purging
# the package leaves none of its files behind.
# The package is never left installed.
#
#   scripts/check-package.sh build/package/kestrova-studio_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
./scripts/need-debs.sh lintian desktop-file-utils appstream
. scripts/node-env.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

echo "== desktop entry and AppStream metadata"
# Both are named after the application id, the metadata launches that entry,
# and the entry knows the program's windows by their class, the same id.
app_id=com.kestrova.studio
entry=$work/root/usr/share/applications/$app_id.desktop
metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
for f in "$entry" "$metainfo"; do
  [ -f "$f" ] || { echo "not ok - the package has no ${f#"$work/root"}" >&2; exit 1; }
done
desktop-file-validate "$entry"
appstreamcli validate --no-net "$metainfo"
if ! grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"; then
  echo "not ok - the AppStream metadata does not launch $app_id.desktop" >&2
  exit 1
fi
if ! grep -qx "StartupWMClass=$app_id" "$entry"; then
  echo "not ok - the desktop entry's StartupWMClass is not $app_id" >&2
  exit 1
fi

echo "== translations"
# Every language of the host's catalogues: its compiled messages, and its
# texts in the desktop entry and the AppStream summary.
while read -r language; do
  [ -n "$language" ] || continue
  mo=usr/share/locale/$language/LC_MESSAGES/kestrova-studio.mo
  [ -f "$work/root/$mo" ] || { echo "not ok - the package has no /$mo" >&2; exit 1; }
  if ! grep -q "^Comment\[$language\]=" "$entry" || ! grep -qF "<summary xml:lang=\"$language\">" "$metainfo"; then
    echo "not ok - the desktop entry or the AppStream summary has no $language text" >&2
    exit 1
  fi
  echo "ok - $language: messages, desktop entry, AppStream summary"
done <host/po/LINGUAS

echo "== lintian (warnings are shown; errors fail)"
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)

echo "== install, start, purge"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)
# Several people run this on one machine: one install-check-purge at a time,
# so no run removes the package while another is testing it.
exec 9>>/tmp/kestrova-studio-package-check.lock
flock 9
if dpkg-query -W -f='${Status}' kestrova-studio 2>/dev/null | grep -q " installed"; then
  echo "kestrova-studio is already installed here; remove it before checking a package" >&2
  exit 1
fi
purge() { "${apt[@]}" purge kestrova-studio >/dev/null; }
trap 'purge || true; rm -rf "$work"' EXIT
"${apt[@]}" install "$deb" >/dev/null
mapfile -t files < <(dpkg-query -L kestrova-studio)
installed=$(command -v kestrova-studio || true)
if [ "$installed" != /usr/bin/kestrova-studio ]; then
  echo "not ok - kestrova-studio is not on PATH after the install (${installed:-not found})" >&2
  exit 1
fi
echo "ok - kestrova-studio on PATH"
xvfb-run -a -s "-screen 0 1600x1000x24" node host/tests/window/smoke.mjs "$installed"

purge
trap 'rm -rf "$work"' EXIT
left=()
for f in "${files[@]}"; do
  # Folders that other packages share (/usr/share/man/man1, ...) stay.
  if [ -d "$f" ] && dpkg-query -S "$f" >/dev/null 2>&1; then continue; fi
  [ -e "$f" ] && left+=("$f")
done
if ((${#left[@]})) || dpkg-query -W kestrova-studio >/dev/null 2>&1; then
  echo "not ok - purging left behind: ${left[*]:-its dpkg record}" >&2
  exit 1
fi
echo "ok - purging leaves nothing behind"
