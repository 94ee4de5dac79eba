#!/usr/bin/env bash
# Writes the host's message template to the file named: every text that the
# C++ sources of host/src/ and common/ pass to tr() or mark_text(), and what
# a translator words of the desktop entry (GenericName, Comment, Keywords;
# the Name is the product's) and of the AppStream metadata (its/metainfo.its).
#
#   host/po/make-pot.sh build/default/host/po/kestrova-studio.pot
set -euo pipefail
out=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t sources < <(find host/src common \( -name '*.cpp' -o -name '*.hpp' \) | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ --keyword= --keyword=tr --keyword=mark_text \
  --package-name=kestrova-studio -o "$work/code.pot" "${sources[@]}"
xgettext --language=Desktop --keyword= --keyword=GenericName --keyword=Comment --keyword=Keywords \
  -o "$work/desktop.pot" host/packaging/com.kestrova.studio.desktop.in
xgettext --its="$here/its/metainfo.its" -o "$work/metainfo.pot" host/packaging/com.kestrova.studio.metainfo.xml.in
msgcat --use-first -o "$out" "$work/code.pot" "$work/desktop.pot" "$work/metainfo.pot"
