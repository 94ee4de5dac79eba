#!/usr/bin/env bash
# The host's catalogue table: fails when a text that the code or the
# packaging files mark (make-pot.sh) has no translation in a language of
# LINGUAS, when a po file holds a text nothing marks any more, or when a
# translation drops, adds or renames a {name} of its original.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pot=$work/kestrova-studio.pot
"$here/make-pot.sh" "$pot"

failed=0
fail() {
  echo "not ok - $*" >&2
  failed=1
}
# The {name}s of a text, one a line, sorted.
export names='grep -o "{[A-Za-z_]*}" | LC_ALL=C sort'
while read -r language; do
  [ -n "$language" ] || continue
  po=$here/$language.po
  [ -f "$po" ] || { fail "LINGUAS names $language, but there is no $language.po"; continue; }
  msgfmt --check -o /dev/null "$po" || fail "$language.po does not compile"
  # Untranslated and fuzzy entries count as missing.
  msgcmp -N "$po" "$pot" || fail "$language.po misses texts that the code uses"
  msgcmp -N --use-untranslated "$pot" "$po" || fail "$language.po holds texts that nothing uses"
  [ -z "$(msgattrib --only-obsolete "$po")" ] || fail "$language.po keeps obsolete (#~) entries"
  # shellcheck disable=SC2016 # expanded by the inner shell, per message
  msgexec -i "$po" sh -c '
    [ -n "$MSGEXEC_MSGID" ] || exit 0
    original=$(printf "%s" "${MSGEXEC_MSGID_PLURAL:-$MSGEXEC_MSGID}" | eval "$names")
    translated=$(eval "$names")
    [ "$original" = "$translated" ] && exit 0
    echo "$MSGEXEC_LOCATION: the translation of \"$MSGEXEC_MSGID\" has other {names}" >&2
    exit 1' || fail "$language.po changes the {names} of some texts"
done <"$here/LINGUAS"
[ "$failed" -eq 0 ] && echo "ok - every host text is translated, and every translation is used"
exit "$failed"
