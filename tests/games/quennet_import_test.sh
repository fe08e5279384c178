#!/usr/bin/env bash
# The fourth port bringing over the PC fix's settings as the launcher runs it: --import-ini with a
# settings file to write, then the exit code, the settings file and the log; files that are not
# settings files; and the launcher's Lanthorn.ini beside the port's folder naming the PC game.
#   quennet_import_test.sh <tools/wine-run.sh> <QuennetPort.exe>
set -u
wine_run=$1 port=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XBE_LOG_ALL=1
winpath() { echo "Z:${1//\//\\}"; }
fail=0
problem() { echo "FAILED: $*"; fail=1; }

# import <case> [more arguments]: runs the import of $work/<case>.ini into $work/<case>.toml.
import() {
  local name=$1
  shift
  "$wine_run" "$port" --no-dialogs --config "$(winpath "$work/$name.toml")" --log "$(winpath "$work/$name.log")" \
    --import-ini "$(winpath "$work/$name.ini")" "$@"
}
# has <file> <text>: the file holds the line (settings files end their lines with CR LF).
has() { tr -d '\r' <"$1" 2>/dev/null | grep -qxF -- "$2" || problem "$1 lacks: $2"; }
# has_in <file> <section> <text>: the section of the file holds the line.
has_in() {
  tr -d '\r' <"$1" 2>/dev/null | awk -v s="[$2]" -v l="$3" '$0 == s { on = 1; next } /^\[/ { on = 0 } on && $0 == l { f = 1 } END { exit !f }' \
    || problem "$1 lacks in [$2]: $3"
}
logs() { grep -qF -- "$2" "$work/$1.log" 2>/dev/null || problem "$1.log lacks: $2"; }
code_is() { [ "$2" = "$3" ] || problem "$1: exit code $2, not $3"; }

# The values as the fix reads them, brought over into the port's own; the presence rows, which
# this port does not offer, are not.
cat >"$work/main.ini" <<'INI'
[Frame]
Limiter=0
TargetFPS=144
[Graphics]
MSAA=3
DisplayMode=Borderless
TextureLODBias=5
Brightness=0.1
[Gameplay]
DamageTaken = 60 ; easier
[GamepadButtons]
Parry=rt
KillingMove=R2
[Discord]
Enabled=0
AppId=123456789012345678
INI
import main
code_is main $? 0
for line in 'fps = "30"' 'anti_aliasing = "0"' 'mode = "borderless"' 'lod_bias = 2.0' 'brightness = 0.5' \
  'damage_taken = 60' 'x = "RT"' 'right_trigger = "RT"' 'smooth_2d = false'; do
  has "$work/main.toml" "$line"
done
has_in "$work/main.toml" discord 'enabled = true'
has_in "$work/main.toml" discord 'app_id = ""'
has_in "$work/main.toml" controls 'x = "RT"'
logs main "quennet: KillingMove on \"R2\" can't be brought over, it keeps its own button"
logs main "quennet: Quennet Fix's button layout brought over: Parry=RT"
logs main "quennet: 7 settings from $(winpath "$work/main.ini") (Quennet Fix's file)"
logs main "quennet: settings brought over from $(winpath "$work/main.ini") into $(winpath "$work/main.toml")"

# An unknown word changes nothing and is not counted; MSAA above 8 is 8. The settings file's own
# values stay.
printf '[Graphics]\nMSAA=16\nDisplayMode=Huge\n' >"$work/words.ini"
printf '[display]\nmode = "windowed"\n\n[gameplay]\nenemy_damage = 150\n' >"$work/words.toml"
import words
code_is words $? 0
has "$work/words.toml" 'anti_aliasing = "8"'
has "$work/words.toml" 'mode = "windowed"'
has "$work/words.toml" 'enemy_damage = 150'
logs words "quennet: 1 settings from"

# A number this port offers only as a choice becomes the nearest one.
printf '[Frame]\nLimiter=1\nTargetFPS=100\n[Graphics]\nAnisotropicFiltering=3\nRenderScale=80\n' >"$work/near.ini"
import near
code_is near $? 0
has_in "$work/near.toml" graphics 'fps = "90"'
has_in "$work/near.toml" graphics 'anisotropic_filtering = "2"'
has_in "$work/near.toml" display 'render_percent = "75"'
logs near "quennet: graphics.fps 100 is not offered here, 90 taken"

# Files that are not settings files: none, 100 MB, binary, 10,000 sections.
import missing
code_is missing $? 1
[ -e "$work/missing.toml" ] && problem "a missing file wrote settings"
logs missing "quennet: settings file $(winpath "$work/missing.ini") not found"
truncate -s 100M "$work/huge.ini"
import huge
code_is huge $? 1
[ -e "$work/huge.toml" ] && problem "a 100 MB file wrote settings"
logs huge "is larger than 4 MB, which no settings file of the fix is"
python3 -c 'import random,sys; random.seed(7); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(200000)))' \
  >"$work/binary.ini"
import binary
code_is binary $? 0
logs binary "settings from $(winpath "$work/binary.ini")"
python3 -c '
for n in range(10000): print("[Section%d]\nDamageTaken=10" % n)
print("[Gameplay]\nDamageTaken=70")' >"$work/sections.ini"
import sections
code_is sections $? 0
has "$work/sections.toml" 'damage_taken = 70'
for f in "$work"/*.toml; do
  tr -d '\r' <"$f" | grep -q '^\[window\]$' || problem "$f is not a whole settings file"
done

# The launcher's Lanthorn.ini beside the port's folder names the PC game's folder: its
# QuennetFix.ini is found at every start, an import or not.
mkdir -p "$work/Lanthorn/QuennetPort" "$work/pc" "$work/empty"
ln "$port" "$work/Lanthorn/QuennetPort/QuennetPort.exe" 2>/dev/null || cp "$port" "$work/Lanthorn/QuennetPort/QuennetPort.exe"
: >"$work/pc/QuennetFix.ini"
printf 'a line without an equals sign\nlanguage = en\r\n  Game = QUENNET-PC|%s  \r\n' "$(winpath "$work/pc")" \
  >"$work/Lanthorn/Lanthorn.ini"
found="quennet: the PC game's settings file $(winpath "$work/pc")\\QuennetFix.ini (for its Data folder)"
moved="$work/Lanthorn/QuennetPort/QuennetPort.exe"
printf '[graphics]\ndraw_distance = 200\nhud_edges = true\n' >"$work/start.toml"
"$wine_run" "$moved" --no-dialogs --game "$(winpath "$work/empty")" --config "$(winpath "$work/start.toml")" \
  --log "$(winpath "$work/start.log")"
code_is start $? 2
logs start "$found"
# The camera's start lines, before the missing game ends the run.
logs start "quennet: draw distance 200%"
logs start "quennet: HUD at 4:3 with its pieces at the screen edges (with widescreen)"
cp "$work/main.ini" "$work/again.ini"
"$wine_run" "$moved" --no-dialogs --config "$(winpath "$work/again.toml")" --log "$(winpath "$work/again.log")" \
  --import-ini "$(winpath "$work/again.ini")"
code_is again $? 0
logs again "$found"
# --ini comes first, also when it names no file.
"$wine_run" "$moved" --no-dialogs --game "$(winpath "$work/empty")" --config "$(winpath "$work/given.toml")" \
  --log "$(winpath "$work/given.log")" --ini 'Z:\nowhere\QuennetFix.ini'
code_is given $? 2
logs given 'quennet: the PC game'"'"'s settings file Z:\nowhere\QuennetFix.ini (for its Data folder)'

if [ "$fail" != 0 ]; then
  for f in "$work"/*.log; do echo "--- $f"; grep -E "quennet|settings|Exit" "$f"; done
  exit 1
fi
echo "passed"
