#!/usr/bin/env bash
# A translation is complete: lupdate, run over the window's sources into a
# copy of the translation, finds no text without its translation, no new text
# and none that vanished. The lupdate options after the file choose what it
# holds (-pluralonly for the English one: the texts that count).
#   TranslationTest.sh LUPDATE SOURCE_FOLDER TS_FILE [LUPDATE_OPTION...]
set -euo pipefail
lupdate="$1"
sources="$2"
ts="$3"
shift 3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/copy.ts"
# The sources stay where they are (lupdate writes only the copy).
"$lupdate" -no-obsolete -locations none "$@" -I "$sources/.." "$sources"/*.cpp "$sources"/*.h -ts "$work/copy.ts" \
  >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log"; exit 1; }
cat "$work/lupdate.log"
# (-pluralonly counts every text as new before it strips those that do not count.)
if [[ " $* " != *" -pluralonly "* ]]; then
  grep -q '(0 new and ' "$work/lupdate.log" || { echo "FAILED: texts of the sources are not in the translation"; exit 1; }
fi
if grep -q 'obsolete' "$work/lupdate.log" && ! grep -q 'Removed 0 obsolete' "$work/lupdate.log"; then
  grep -i obsolete "$work/lupdate.log"
fi
unfinished="$(grep -c 'type="unfinished"' "$work/copy.ts" || true)"
((unfinished == 0)) || { grep -B3 'type="unfinished"' "$work/copy.ts"; echo "FAILED: $unfinished texts without a translation"; exit 1; }
vanished="$(grep -c 'type="vanished"\|type="obsolete"' "$ts" || true)"
((vanished == 0)) || { echo "FAILED: $vanished texts in the translation that no source holds"; exit 1; }
# No numerus form left empty.
empty="$(grep -c '<numerusform></numerusform>\|<numerusform/>' "$ts" || true)"
((empty == 0)) || { echo "FAILED: $empty plural forms left empty"; exit 1; }
echo "every text has its translation in $(basename "$ts")"
