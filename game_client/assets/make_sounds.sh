#!/usr/bin/env bash
# Makes every sound of the table into <out>/<pack without .zip.enc>/<name>.ogg
# and writes <out>/<pack>.list (one file per line) for the pack tool. A sound
# is made again only when its recipe changed (kept beside it as <name>.recipe):
# the set is made once per clone, not per build.
set -euo pipefail
table=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A lists=()
while IFS=$'\t' read -r name pack maker recipe; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  dir="$out/${pack%.zip.enc}"
  mkdir -p "$dir"
  file="$dir/$name.ogg"
  stamp="$dir/$name.recipe"
  if [[ ! -s "$file" || "$(cat "$stamp" 2>/dev/null)" != "$maker $recipe" ]]; then
    case "$maker" in
      sox)
        # shellcheck disable=SC2086  # the recipe is a list of sox effects
        sox -q -n -r 44100 -c 1 -C 3 "$work/sound.ogg" $recipe ;;
      say)
        espeak-ng -v "${recipe%%|*}" -w "$work/speech.wav" "${recipe#*|}"
        sox -q "$work/speech.wav" -C 3 "$work/sound.ogg" ;;
      *) echo "unknown maker $maker for $name" >&2; exit 1 ;;
    esac
    mv "$work/sound.ogg" "$file"
    printf '%s' "$maker $recipe" > "$stamp"
  fi
  lists[$pack]+="$file"$'\n'
done < "$table"
for pack in "${!lists[@]}"; do
  printf '%s' "${lists[$pack]}" > "$out/$pack.list.tmp"
  mv "$out/$pack.list.tmp" "$out/$pack.list"
done
