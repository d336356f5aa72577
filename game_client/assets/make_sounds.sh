#!/usr/bin/env bash
# Makes every sound of the built table (soundcheck's output: name, pack,
# maker, recipe) into <out>/<pack without .zip.enc>/<name>.ogg and writes
# <out>/<pack>.list (one file per line) for the pack tool. A sound is made
# again only when its recipe changed (kept beside it as <name>.recipe): the
# set is made once per clone, not per build. The sounds still to make are made
# side by side, at most DUSKWARD_SOUND_JOBS at a time (default: the cores, at
# most 3, so a 2-core CI machine keeps a core for the compiler).
#   sox  : the effects after "sox -n -r 44100 -c 1 <name>.ogg"
#   say  : "<espeak-ng voice>|<pitch>|<speed>|<text>" or "<voice>|<text>",
#          spoken by espeak-ng, then encoded by sox
set -euo pipefail
table=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_one() {
  local name pack maker recipe
  IFS=$'\t' read -r name pack maker recipe <<< "$1"
  local dir="$OUT/${pack%.zip.enc}"
  local tmp
  tmp=$(mktemp -d "$WORK/one.XXXXXX")
  case "$maker" in
    sox)
      # shellcheck disable=SC2086  # the recipe is a list of sox effects
      sox -q -n -r 44100 -c 1 -C 3 "$tmp/sound.ogg" $recipe ;;
    say)
      local voice pitch=50 speed=160 text
      IFS='|' read -r -a parts <<< "$recipe"
      voice=${parts[0]}
      if (( ${#parts[@]} >= 4 )); then
        pitch=${parts[1]}; speed=${parts[2]}; text=${recipe#*|*|*|}
      else
        text=${recipe#*|}
      fi
      espeak-ng -v "$voice" -p "$pitch" -s "$speed" -w "$tmp/speech.wav" "$text"
      sox -q "$tmp/speech.wav" -C 3 "$tmp/sound.ogg" ;;
    *) echo "unknown maker $maker for $name" >&2; exit 1 ;;
  esac
  mv "$tmp/sound.ogg" "$dir/$name.ogg"
  printf '%s' "$maker $recipe" > "$dir/$name.recipe"
  rm -rf "$tmp"
}
export -f make_one
export OUT="$out" WORK="$work"

declare -A lists=()
: > "$work/todo"
while IFS=$'\t' read -r name pack maker recipe; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  dir="$out/${pack%.zip.enc}"
  mkdir -p "$dir"
  file="$dir/$name.ogg"
  if [[ ! -s "$file" || "$(cat "$dir/$name.recipe" 2>/dev/null)" != "$maker $recipe" ]]; then
    printf '%s\t%s\t%s\t%s\n' "$name" "$pack" "$maker" "$recipe" >> "$work/todo"
  fi
  lists[$pack]+="$file"$'\n'
done < "$table"

jobs=${DUSKWARD_SOUND_JOBS:-$(nproc)}
(( jobs > 3 )) && jobs=3
if [[ -s "$work/todo" ]]; then
  echo "making $(wc -l < "$work/todo") sound(s), $jobs at a time" >&2
  xargs -d '\n' -P "$jobs" -n 1 bash -c 'make_one "$1"' _ < "$work/todo"
fi
for pack in "${!lists[@]}"; do
  printf '%s' "${lists[$pack]}" > "$out/$pack.list.tmp"
  mv "$out/$pack.list.tmp" "$out/$pack.list"
done
