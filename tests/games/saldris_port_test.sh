#!/usr/bin/env bash
# The third port as a player meets it without a game: with sharper text on its init hook says so
# before the port ends with exit code 2 naming the missing game files; with it off, not a word.
#   saldris_port_test.sh <tools/wine-run.sh> <SaldrisPort.exe>
set -u
wine_run=$1 port=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
winpath() { echo "Z:${1//\//\\}"; }
line="saldris: sharper text on (the game's fonts redrawn at 4x)"
fail=0
for sharp in true false; do
  printf '[graphics]\nsharp_text = %s\n' "$sharp" >"$work/settings.toml"
  rm -f "$work/port.log"
  "$wine_run" "$port" --game "$(winpath "$work/empty")" --config "$(winpath "$work/settings.toml")" \
    --log "$(winpath "$work/port.log")" --no-dialogs
  code=$?
  [ "$code" = 2 ] || { echo "FAILED ($sharp): exit code $code, not 2"; fail=1; }
  log=$(cat "$work/port.log" 2>/dev/null)
  end=$(grep -n "Exit (2): The game files couldn't be found" <<<"$log" | cut -d: -f1)
  n=$(grep -n -F "$line" <<<"$log" | head -1 | cut -d: -f1)
  [ -n "$end" ] || { echo "FAILED ($sharp): no exit line"; fail=1; }
  if [ "$sharp" = true ]; then
    [ -n "$n" ] && [ -n "$end" ] && [ "$n" -lt "$end" ] || { echo "FAILED: no line \"$line\" before the exit"; fail=1; }
  else
    [ -z "$n" ] || { echo "FAILED: \"$line\" with sharper text off"; fail=1; }
  fi
  [ "$fail" = 0 ] || { echo "--- log ($sharp)"; echo "$log"; exit 1; }
done
echo "passed"
