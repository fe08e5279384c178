#!/usr/bin/env bash
# The first port as a player meets it without a game: it reads its settings, its init hooks log
# their lines, and it ends with exit code 2 naming the missing game files.
#   olvorn_port_test.sh <tools/wine-run.sh> <OlvornPort.exe>
set -u
wine_run=$1 port=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
printf '[graphics]\nfps = "60"\nbutton_pictures = "keyboard"\nsharp_text = true\n' >"$work/settings.toml"
winpath() { echo "Z:${1//\//\\}"; }
"$wine_run" "$port" --game "$(winpath "$work/empty")" --config "$(winpath "$work/settings.toml")" \
  --log "$(winpath "$work/port.log")" --no-dialogs
code=$?
fail=0
[ "$code" = 2 ] || { echo "FAILED: exit code $code, not 2"; fail=1; }
log=$(cat "$work/port.log" 2>/dev/null)
init=$(grep -n "olvorn: frame rate 60 (the console's is 30)" <<<"$log" | cut -d: -f1)
end=$(grep -n "Exit (2): The game files couldn't be found" <<<"$log" | cut -d: -f1)
[ -n "$init" ] || { echo "FAILED: no frame-rate line"; fail=1; }
for line in "olvorn: widescreen " "olvorn: sharper text on (the game's fonts redrawn at 4x)"; do
  n=$(grep -n -F "$line" <<<"$log" | head -1 | cut -d: -f1)
  [ -n "$n" ] && [ -n "$end" ] && [ "$n" -lt "$end" ] || { echo "FAILED: no line \"$line\" before the exit"; fail=1; }
done
[ -n "$end" ] || { echo "FAILED: no exit line"; fail=1; }
[ -n "$init" ] && [ -n "$end" ] && [ "$init" -lt "$end" ] || { echo "FAILED: the init lines come first"; fail=1; }
[ "$fail" = 0 ] || { echo "--- log"; echo "$log"; exit 1; }
echo "passed"
