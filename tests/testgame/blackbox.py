#!/usr/bin/env python3
"""Black-box tests of the port shell: TestPort.exe run under Wine as a user (and the launcher)
meets it: its command line, the files it reads and writes, its log and its exit codes.

Wine hands Linux only the low 8 bits of an exit code, so full codes come from runexit.exe (a
Windows helper that prints them) or from the log's "Exit (%d)" line."""
import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gamefiles  # noqa: E402

FAILURES = []


def check(cond, what):
    if cond:
        print("  ok   " + what)
    else:
        print("  FAIL " + what)
        FAILURES.append(what)
    return cond


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Port:
    """One scenario: a folder holding the program (linked), its game files and its data."""

    def __init__(self, args, name, assets="folder"):
        self.args = args
        self.dir = os.path.join(args.work, "Spiele \u00fc", name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.exe = os.path.join(self.dir, "TestPort.exe")
        try:
            os.link(os.path.join(args.bin, "TestPort.exe"), self.exe)
        except OSError:
            shutil.copy(os.path.join(args.bin, "TestPort.exe"), self.exe)
        self.assets = os.path.join(self.dir, "assets")
        self.log = os.path.join(self.dir, "logs", "testport.log")
        self.config = os.path.join(self.dir, "settings.toml")
        if assets == "folder":
            self.put_xbe(gamefiles.xbe_bytes())

    def put_xbe(self, data):
        os.makedirs(self.assets, exist_ok=True)
        with open(os.path.join(self.assets, "default.xbe"), "wb") as f:
            f.write(data)

    def base_args(self):
        return ["--config", win(self.config), "--log", win(self.log), "--no-dialogs"]

    def run(self, extra=(), script=None, env=None, base=True, timeout=90):
        """Runs the port through runexit.exe; the full exit code and standard output."""
        e = dict(os.environ)
        e.pop("TESTPORT_SCRIPT", None)
        if script is not None:
            e["TESTPORT_SCRIPT"] = script
        e.update(env or {})
        cmd = [self.args.wine, os.path.join(self.args.bin, "runexit.exe"), win(self.exe)]
        cmd += (self.base_args() if base else []) + list(extra)
        # Output to a file, not a pipe: Wine's helper processes inherit a pipe and would hold it
        # open for seconds after the program has ended.
        with tempfile.TemporaryFile() as f:
            subprocess.run(cmd, stdout=f, stderr=subprocess.DEVNULL, env=e, timeout=timeout, cwd=self.dir)
            f.seek(0)
            out = f.read().decode("utf-8", "replace")
        m = re.search(r"exit 0x([0-9A-F]{8})", out)
        code = int(m.group(1), 16) if m else None
        return code, out[: m.start()] if m else out

    def read_log(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def exit_line(self):
        lines = [line for line in self.read_log().splitlines() if "Exit (" in line]
        return lines[-1] if lines else ""


# --- the launcher's readings (its own rules, written here independently) --------------------

def number_text(n):
    return "%g" % n


def quote_toml(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_catalog(output):
    """The settings description as the launcher reads it: from the first "{", one JSON value."""
    start = output.find("{")
    doc, _ = json.JSONDecoder().raw_decode(output[start:])
    settings = []
    for e in doc["settings"]:
        if not isinstance(e, dict):
            continue
        get = lambda k: e[k] if isinstance(e.get(k), str) else ""  # noqa: E731
        d = {"section": get("section"), "key": get("key"), "type": get("type"), "label": get("label"),
             "help": get("help")}
        if not d["key"]:
            continue
        if not d["label"]:
            d["label"] = d["key"]
        num = lambda k: e[k] if isinstance(e.get(k), (int, float)) and not isinstance(e.get(k), bool) else 0  # noqa
        d["min"], d["max"] = num("min"), num("max")
        as_text = lambda v: v if isinstance(v, str) else number_text(v if isinstance(v, (int, float)) else 0)  # noqa
        d["choices"] = [as_text(c) for c in e.get("choices", [])]
        d["labels"] = [as_text(c) for c in e.get("choice_labels", [])]
        if d["labels"] and len(d["labels"]) != len(d["choices"]):
            d["labels"] = []
        v = e.get("default")
        choice_or_string = d["type"] in ("choice", "string")
        if isinstance(v, bool):
            d["default"] = "true" if v else "false"
        elif isinstance(v, (int, float)):
            d["default"] = quote_toml(number_text(v)) if choice_or_string else number_text(v)
        elif isinstance(v, str):
            d["default"] = v if d["type"] in ("int", "float", "bool") else quote_toml(v)
        else:
            d["default"] = ""
        settings.append(d)
    presets = {}
    for name, values in (doc.get("presets") or {}).items():
        if not isinstance(values, dict):
            continue
        kept = []
        for sid, v in values.items():
            match = [s for s in settings if s["section"] + "." + s["key"] == sid]
            if match and not isinstance(v, (list, dict)) and v is not None:
                kept.append((sid, v))
        if kept:
            presets[name] = kept
    return doc, settings, presets


def value_text(desc, v):
    """A TOML value as the launcher's settings editor writes it for that setting."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if desc["type"] in ("choice", "string"):
        return quote_toml(v if isinstance(v, str) else number_text(v))
    return number_text(v)


def read_achievements(path):
    """achievements.txt as the launcher's journey reads it."""
    entries, counters, unlocked, section = [], {}, {}, ""
    with open(path, "rb") as f:
        data = f.read()
    for raw in data.split(b"\n"):
        line = raw.decode("utf-8", "replace").rstrip("\n\r ")
        stripped = line.lstrip(" \t")
        if not stripped or stripped[0] == ";":
            continue
        if stripped[0] == "[":
            section = stripped[:31]
            continue
        if "=" not in stripped:
            continue
        key, value = stripped.split("=", 1)
        key, value = key.rstrip(" "), value.lstrip(" ")
        if section == "[unlocked]":
            unlocked[key] = value
        elif section == "[counters]":
            m = re.match(r"\d*", value)
            counters[key] = int(m.group(0)) if m.group(0) else 0
        elif section == "[list]":
            name, _, desc = value.partition(" | ")
            entries.append({"id": key, "name": name, "description": desc})
    for e in entries:
        e["unlocked"] = unlocked.get(e["id"], "")
    return entries, counters


RECORD = re.compile(r"^([^|]{1,23})\| ([^ |]{1,63}) \| (-?\d+) \| (\d+) \| (-?\d+)")


# --- the scenarios ---------------------------------------------------------------------------

def answers(args):
    print("--version and --describe-settings")
    p = Port(args, "answers")
    code, out = p.run(["--version"], base=False)
    check(code == 0 and out.strip() == "testport-port 0.1.0", "--version prints the version and exits 0 (%r)" % out)
    code, out = p.run(["--describe-settings"], base=False)
    check(code == 0, "--describe-settings exits 0")
    doc, settings, presets = read_catalog(out)
    check(doc.get("version") == "testport-port 0.1.0", "the description names the version")
    ids = [s["section"] + "." + s["key"] for s in settings]
    check(len(ids) == len(set(ids)), "every setting is described once")
    for required in ("display.mode", "display.vsync", "display.render_percent", "graphics.renderer",
                     "graphics.anti_aliasing", "graphics.lod_bias", "graphics.brightness", "textures.replace",
                     "input.vibration", "controls.a", "keyboard.move_up", "window.pause_unfocused",
                     "achievements.notify", "discord.enabled", "network.join_ip", "gameplay.hard",
                     "graphics.fps", "player.name"):
        check(required in ids, "described: " + required)
    check(ids.index("gameplay.hard") > ids.index("network.join_ip"), "the game's rows follow the framework's")
    by = {s["section"] + "." + s["key"]: s for s in settings}
    check(by["graphics.brightness"]["type"] == "float" and by["graphics.brightness"]["min"] == 0.5
          and by["graphics.brightness"]["max"] == 2 and by["graphics.brightness"]["default"] == "1",
          "float rows give their bounds in units")
    check(by["display.mode"]["choices"] == ["fullscreen", "borderless", "windowed"]
          and by["display.mode"]["default"] == '"borderless"', "word choices and their default")
    check(by["graphics.fps"]["labels"] == ["30 fps", "60 fps", "120 fps", "Unlocked"]
          and by["graphics.fps"]["default"] == '"30"', "number choices, labels and default")
    check(by["keyboard.black"]["default"] == '"Tab"' and by["keyboard.white"]["default"] == '""'
          and by["keyboard.a"]["label"] == "Jump", "the game's default keys and button labels")
    check(by["graphics.renderer"]["labels"] == ["Direct3D 12", "Vulkan (experimental)"], "the Vulkan choice's label")
    for s in settings:
        sid = s["section"] + "." + s["key"]
        if s["type"] in ("int", "float") and s["min"] < s["max"]:
            check(s["min"] <= float(s["default"]) <= s["max"], sid + ": default inside its bounds")
        if s["type"] == "choice":
            check(s["default"][1:-1] in s["choices"], sid + ": default is one of its choices")
    check(set(presets) == {"Original", "High"} and ("graphics.fps", "30") in presets["Original"]
          and ("graphics.lod_bias", -0.5) in presets["High"], "presets and their values")
    # Every described default is what the port writes when it saves its defaults.
    p.run(script="save")
    with open(p.config, "rb") as f:
        saved = tomllib.load(f)
    flat = {t + "." + k: v for t, keys in saved.items() for k, v in keys.items()}
    check(set(flat) == set(ids), "the saved file holds exactly the described settings")
    wrong = [sid for sid in ids if sid in flat and value_text(by[sid], flat[sid]) != by[sid]["default"]]
    check(not wrong, "each described default equals the saved value %s" % wrong[:5])


def exits(args):
    print("exit codes and their reasons")
    p = Port(args, "missing", assets=None)
    code, _ = p.run(script="close")
    line = p.exit_line()
    check(code == 2 and "Exit (2): The test game's files couldn't be found." in line,
          "no game files: exit 2 with the game's own text, no dialog (%s)" % line)

    p = Port(args, "other-release", assets=None)
    p.put_xbe(gamefiles.xbe_bytes(release=2))
    code, _ = p.run(script="close")
    check(code == 3 and "Exit (3): This copy of Test Game is another release" in p.exit_line(),
          "another release: exit 3 (%s)" % p.exit_line())
    code, _ = p.run(["--any-release"], script="close")
    check(code == 0 and "started anyway with --any-release" in p.read_log(), "--any-release accepts it")

    p = Port(args, "other-game", assets=None)
    p.put_xbe(gamefiles.xbe_bytes(title_id=0x4D530002))
    code, _ = p.run(script="close")
    check(code == 2 and "aren't Test Game" in p.exit_line(), "another game: exit 2 (%s)" % p.exit_line())

    p = Port(args, "not-an-xbe", assets=None)
    p.put_xbe(b"MZ" + bytes(5000))
    code, _ = p.run(script="close")
    check(code == 2 and "not an Xbox executable" in p.exit_line(), "a file that is no executable: exit 2")

    p = Port(args, "broken-settings")
    broken = b"[display]\nvsync = \n[graphics]\nfps = 60\n"
    with open(p.config, "wb") as f:
        f.write(broken)
    code, _ = p.run(script="save")
    line = p.exit_line()
    check(code == 5 and "Exit (5): The settings file" in line and "line 2" in line,
          "a broken settings file: exit 5 with where (%s)" % line)
    with open(p.config, "rb") as f:
        check(f.read() == broken, "the broken file is left as it was")

    p = Port(args, "failures")
    code, _ = p.run(script="fail:1")
    check(code == 1 and "Exit (1): The test game failed on purpose." in p.exit_line(), "app::Fail(1, ...)")
    code, _ = p.run(script="missing:d:\\sound\\bank.xwb")
    check(code == 2 and "A game file is missing: d:\\sound\\bank.xwb" in p.exit_line(), "a missing game file: exit 2")
    code, _ = p.run(["--instance", "9", "--frobnicate"], script="close")
    log = p.read_log()
    check(code == 0 and "--instance 9 is not a number from 1 to 8; ignored" in log
          and "unknown argument --frobnicate; ignored" in log, "unusable arguments are logged and skipped")


def disc_images(args):
    print("disc images")
    p = Port(args, "disc", assets=None)
    os.makedirs(p.assets)
    image = os.path.join(p.assets, "Test Game.iso")
    with open(image, "wb") as f:
        f.write(gamefiles.iso_bytes({"default.xbe": gamefiles.xbe_bytes(), "media": b"x" * 100}))
    code, _ = p.run(script="close")
    check(code == 0 and "files: disc image" in p.read_log(), "a disc image in the assets folder is found")
    code, _ = p.run(["--game", win(image)], script="close")
    check(code == 0 and hashlib.sha1(gamefiles.xbe_bytes()).hexdigest() in p.read_log(), "--game names a disc image")
    with open(image, "r+b") as f:
        f.truncate(0x10000 + 2048 * 2 + 100)
    code, _ = p.run(["--game", win(image)], script="close")
    check(code == 2 and "cut short" in p.exit_line(), "a truncated image: exit 2 (%s)" % p.exit_line())


def settings_round_trip(args):
    print("settings.toml through the overlay's save")
    p = Port(args, "round-trip")
    user = (
        "# my notes\n"
        "top_level = \"kept\"\n"
        "fps = 60\n"
        "[display]\nvsync = true\nscreen = \"DISPLAY7\"\nsharpness_of_my_own = 3\n"
        "[graphics]\nsharpening = 500\nbrightness = \"bright\"\n"
        "[mods]\nenabled = [\"a\", \"b\"]\n[mods.extra]\nx = { y = 1 }\n"
        "[[profiles]]\nname = \"one\"\n[[profiles]]\nname = \"two\"\n"
    )
    with open(p.config, "w") as f:
        f.write(user)
    code, _ = p.run(script="menu,set:display.vsync=false,set:gameplay.hard=true,set:player.name=\"Zo\u00eb\",save,unmenu")
    check(code == 0, "the run ends normally")
    with open(p.config, "rb") as f:
        back = tomllib.load(f)
    check(back["top_level"] == "kept" and back["display"]["sharpness_of_my_own"] == 3, "unknown keys are kept")
    check(back["mods"]["enabled"] == ["a", "b"] and back["mods"]["extra"]["x"]["y"] == 1
          and [x["name"] for x in back["profiles"]] == ["one", "two"], "unknown tables and arrays are kept")
    check(back["display"]["vsync"] is False and back["gameplay"]["hard"] is True
          and back["player"]["name"] == "Zo\u00eb", "the changed values are saved")
    check(back["graphics"]["fps"] == "60", "the legacy flat key was read and is saved under its table")
    check(back["display"]["screen"] == "DISPLAY7", "a display.screen naming a display not attached now is kept")
    check(back["graphics"]["sharpening"] == 100 and back["graphics"]["brightness"] == 1.0,
          "out-of-range and wrong-kind values became the clamped or default ones")
    log = p.read_log()
    check("settings: graphics.sharpening = 500 is outside 0..100; using 100" in log
          and "settings: graphics.brightness should be a number" in log, "and the log says why")
    check("display: DISPLAY7 is not attached; the game uses the main display" in log,
          "the window opens on the main display instead, saying so")
    check(not os.path.exists(p.config + ".tmp"), "no temporary file is left")
    again = open(p.config, "rb").read()
    p.run(script="save")
    check(open(p.config, "rb").read() == again, "saving again changes nothing")


def crashes(args):
    print("crashes")
    p = Port(args, "crash")
    code, _ = p.run(script="crash")
    dumps = [os.path.join(p.dir, "CrashDumps", d) for d in os.listdir(os.path.join(p.dir, "CrashDumps"))] \
        if os.path.isdir(os.path.join(p.dir, "CrashDumps")) else []
    check(code == 0xC0000005, "a crash ends with the exception code (%s)" % (hex(code) if code is not None else code))
    check(len(dumps) == 1 and open(dumps[0], "rb").read(4) == b"MDMP", "a minidump is written into CrashDumps")
    log = p.read_log()
    check("crash: access violation (C0000005)" in log and "Exit (-1073741819)" in log, "the log tells of the crash")
    p = Port(args, "crash-at-start")
    code, _ = p.run(script="close", env={"TESTPORT_CRASH_AT_INIT": "1"})
    check(code == 0xC0000005 and os.path.isdir(os.path.join(p.dir, "CrashDumps")),
          "a crash on the main thread at start is caught the same way")
    p = Port(args, "uncaught")
    code, _ = p.run(script="throw")
    check(code == 0xE0000C0D and "uncaught C++ exception: the test game threw" in p.read_log(),
          "an uncaught C++ exception is a crash with a dump")


def achievements(args):
    print("achievements.txt and records.txt")
    p = Port(args, "achievements")
    code, _ = p.run(script="unlock:first_steps,unlock:first_steps,unlock:nothing,level:level_one,defeat:100,"
                           "done:level_one,defeat:1")
    check(code == 0, "the scripted run ends normally")
    entries, counters = read_achievements(os.path.join(p.dir, "achievements.txt"))
    earned = {e["id"] for e in entries if e["unlocked"]}
    check(earned == {"first_steps", "kills_100"}, "earned deeds as the launcher reads them (%s)" % earned)
    check(len(entries) == 9 and entries[0]["name"] == "First Steps"
          and entries[0]["description"] == "Start the test game.", "the [list] of the game")
    check(counters.get("enemies_defeated") == 101 and counters.get("kills@level_one") == 100
          and counters.get("completed@level_one") == 1 and counters.get("levels_completed") == 1, "counters")
    with open(os.path.join(p.dir, "records.txt"), "rb") as f:
        lines = f.read().decode().split("\r\n")
    rec = RECORD.match(lines[1]) if len(lines) > 1 else None
    check(lines[0].startswith(";") and rec and rec.group(2) == "level_one" and rec.group(4) == "100"
          and rec.group(5) == "0", "records.txt: a header and one line of the level (%r)" % lines[:2])
    code, _ = p.run(script="level:level_one,defeat:10,done:level_one", env={"LANTHORN_FATE": "1"})
    entries, counters = read_achievements(os.path.join(p.dir, "achievements.txt"))
    earned = {e["id"] for e in entries if e["unlocked"]}
    check({"first_steps", "kills_100", "fate_one"} <= earned, "a second run keeps the earlier deeds and earns Fate's")
    check(counters.get("enemies_defeated") == 121 and counters.get("fate@level_one") == 1
          and counters.get("levels_completed") == 2, "on Fate enemies count twice")
    with open(os.path.join(p.dir, "records.txt"), "rb") as f:
        lines = [line for line in f.read().decode().split("\r\n") if line]
    check(len(lines) == 3 and RECORD.match(lines[2]) and lines[2].endswith("| 10 | 1"), "the Fate record line")


def subtitles(args):
    print("subtitles")
    p = Port(args, "subtitles")
    os.makedirs(os.path.join(p.dir, "subtitles"))
    with open(os.path.join(p.dir, "subtitles", "intro.srt"), "wb") as f:
        f.write(b"1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\n\r\n"
                b"3\r\n00:00:05,000 --> 00:00:06,000\r\nThree\r\n")
    with open(os.path.join(p.dir, "subtitles", "junk.srt"), "wb") as f:
        f.write(bytes(range(256)) * 20)
    code, _ = p.run(script="subtitles:d:\\media\\intro.bik,subtitles:junk,subtitles:..,subtitles:,subtitle:Hi",
                    env={"XBE_LOG_ALL": "1"})
    log = p.read_log()
    check(code == 0 and "subtitles: 3 lines for intro" in log, "a movie's .srt is read by its name")
    check("subtitles: 0 lines for junk (some blocks could not be read)" in log, "a garbage .srt reads as none")
    check(log.count("subtitles: no movie name; subtitles cleared") == 2, "no name, or a folder name, clears them")


def png(width, height):
    import zlib
    raw = b"".join(b"\x00" + b"".join(bytes([x * 4 % 256, y * 8 % 256, 128, 255]) for x in range(width))
                   for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data  # noqa: E731
                                + struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def splash_and_window(args):
    print("splash and display modes")
    p = Port(args, "splash")
    with open(os.path.join(p.dir, "splash.png"), "wb") as f:
        f.write(png(64, 32))
    with open(p.config, "w") as f:
        f.write("[display]\nmode = \"windowed\"\nwidth = 800\nheight = 600\n")
    code, _ = p.run(script="fps:30,pace:2", env={"XBE_LOG_ALL": "1"})
    log = p.read_log()
    check(code == 0 and re.search(r"splash: .*splash\.png \(64x32\)", log), "the splash picture is read with WIC")
    check("window: 1280x720" in log and "window: windowed, " in log,
          "the window starts as a 1280x720 popup, then takes the display mode")
    with open(os.path.join(p.dir, "splash.png"), "wb") as f:
        f.write(png(64, 32)[:60])
    code, _ = p.run(script="close")
    log = p.read_log()
    if not check(code == 0 and "splash: " in log and "could not be read" in log,
                 "a damaged splash picture is logged and skipped"):
        print("    exit %s; the log's last lines:\n      %s" % (code, "\n      ".join(log.splitlines()[-12:])))


def relaunch(args):
    print("relaunch hand-over")
    p = Port(args, "relaunch")
    code, _ = p.run(script="unlock:first_steps,relaunch,fps:60,pace:3,unlock:level_one")
    check(code == 0, "the first process ends normally after the hand-over")
    deadline = time.time() + 60
    while time.time() < deadline and p.read_log().count("Exit (0)") < 2:
        time.sleep(0.3)
    log = p.read_log()
    check(log.count("Exit (0)") == 2, "the new process runs and ends too, logging into the same file")
    for line in ("relaunch: handing over to a new process for d:\\second.xbe",
                 "testport: relaunched into d:\\second.xbe", "relaunch: took the window over from process",
                 "relaunch: the new process has the window"):
        check(line in log, "log: " + line)
    entries, _ = read_achievements(os.path.join(p.dir, "achievements.txt"))
    check({e["id"] for e in entries if e["unlocked"]} == {"first_steps", "level_one"}, "both processes' deeds kept")
    check(not os.path.exists(os.path.join(p.dir, "launch.bin"))
          and not os.path.exists(os.path.join(p.dir, "display.bin")), "the hand-over files are used up")
    # A damaged launch.bin on a relaunch is refused with a log line; the port starts as usual.
    with open(os.path.join(p.dir, "launch.bin"), "wb") as f:
        f.write(b"LNC1" + bytes(40))
    code, _ = p.run(["--relaunched"], script="close")
    check(code == 0 and "launch.bin is not usable" in p.read_log() and "display.bin is not usable" in p.read_log()
          and not os.path.exists(os.path.join(p.dir, "launch.bin")), "a damaged launch.bin is refused and removed")


def sha(path):
    """A short hash of a file's bytes; "(folder)" or "(none)" for what is no file."""
    if os.path.isdir(path):
        return "(folder)"
    if not os.path.isfile(path):
        return "(none)"
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def hostile_files(args):
    """Hostile and damaged settings files and game folders, as a user's disk may hold them: for each
    the exit code, the port's reason, and the user's files hashed before and after. All runs go
    through one batch file, so Wine starts the ports in one session."""
    print("hostile settings files and game folders")
    import random
    rng = random.Random(7)
    garbage = bytes(rng.randrange(256) for _ in range(65536))
    deep_key = b"a" + b".b" * 50000 + b" = 1\n"
    deep_table = b"[a" + b".b" * 50000 + b"]\nx = 1\n"
    good = b"[display]\nmode = \"windowed\"\n[graphics]\nfps = \"60\"\n"
    utf16 = "[display]\r\nmode = \"windowed\"\r\n".encode("utf-16-le")

    def iso_loop():
        # A root directory whose tree leads back into itself, and no default.xbe.
        image = bytearray(gamefiles.iso_bytes({"a.bin": b"x", "z.bin": b"y"}))
        root = 0x10000 + 2048
        second = root + ((14 + 5 + 3) // 4) * 4
        struct.pack_into("<H", image, second, (second - root) // 4)  # its left child is itself
        return bytes(image)

    # (name, settings.toml bytes or a maker, assets maker, script, exit code, the reason's words, kept)
    def settings(data):
        return lambda d: write(os.path.join(d, "settings.toml"), data)

    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def xbe(data):
        return lambda d: write(os.path.join(d, "assets", "default.xbe"), data)

    def read_only(d):
        write(os.path.join(d, "settings.toml"), good)
        os.chmod(os.path.join(d, "settings.toml"), 0o444)

    valid = xbe(gamefiles.xbe_bytes())
    cases = [
        ("deep dotted key", settings(deep_key), valid, "close", 5, "nested more than 100 deep", True),
        ("deep table header", settings(deep_table), valid, "close", 5, "nested more than 100 deep", True),
        ("20 MiB", settings(b"# " + b"x" * (20 << 20) + b"\n"), valid, "close", 5, "too large", True),
        ("binary garbage", settings(garbage), valid, "close", 5, "is damaged", True),
        ("lines of 200 kB", settings(good + b"[mine]\nnote = \"" + b"n" * 200000 + b"\"\n# " + b"c" * 200000 + b"\n"),
         valid, "save", 0, "", False),
        ("invalid UTF-8", settings(b"[player]\nname = \"\xc3\x28\xff\"\n"), valid, "close", 5, "not UTF-8", True),
        ("UTF-16 with its mark", settings(b"\xff\xfe" + utf16), valid, "close", 5, "UTF-16", True),
        ("UTF-16 without one", settings(utf16), valid, "close", 5, "UTF-16", True),
        ("read-only settings", read_only, valid, "save", 0, "is read-only", True),
        ("a folder as settings.toml", lambda d: os.makedirs(os.path.join(d, "settings.toml")), valid, "close", 5,
         "is a folder", True),
        ("garbage default.xbe", None, xbe(garbage), "close", 2, "not an Xbox executable", True),
        ("20 MiB default.xbe", None, xbe(garbage * 320), "close", 2, "not an Xbox executable", True),
        ("a folder as default.xbe", None, lambda d: os.makedirs(os.path.join(d, "assets", "default.xbe")), "close",
         2, "couldn't be found", True),
        ("a read-only default.xbe", None, lambda d: (valid(d), os.chmod(os.path.join(d, "assets", "default.xbe"), 0o444)),
         "close", 0, "", True),
        ("a disc image whose tree loops", None, lambda d: write(os.path.join(d, "assets", "game.iso"), iso_loop()),
         "close", 2, "holds no default.xbe", True),
        ("a game 200 folders deep", None,
         lambda d: (valid(os.path.join(d, *["deep"] * 200)), write(os.path.join(d, "assets", "readme.txt"), b"-")),
         "close", 2, "couldn't be found", True),
    ]
    root = os.path.join(args.work, "hostile")
    shutil.rmtree(root, ignore_errors=True)
    lines = ["@echo off"]
    runs = []
    for n, (name, make_settings, make_assets, script, code, words, kept) in enumerate(cases):
        d = os.path.join(root, "case%02d" % n)
        os.makedirs(d)
        exe = os.path.join(d, "TestPort.exe")
        try:
            os.link(os.path.join(args.bin, "TestPort.exe"), exe)
        except OSError:
            shutil.copy(os.path.join(args.bin, "TestPort.exe"), exe)
        if make_settings:
            make_settings(d)
        make_assets(d)
        watched = [os.path.join(d, "settings.toml"), os.path.join(d, "assets", "default.xbe"),
                   os.path.join(d, "assets", "game.iso")]
        before = [sha(p) for p in watched]
        lines += ["set TESTPORT_SCRIPT=%s" % script,
                  '"%s" --config "%s" --log "%s" --no-dialogs' % (win(exe), win(watched[0]), win(os.path.join(d, "port.log"))),
                  'echo %%ERRORLEVEL%% >"%s"' % win(os.path.join(d, "rc.txt"))]
        runs.append((name, d, watched, before, code, words, kept, script))
    batch = os.path.join(root, "runs.bat")
    with open(batch, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    e = dict(os.environ)
    e.pop("TESTPORT_SCRIPT", None)
    with tempfile.TemporaryFile() as out:
        subprocess.run([args.wine, "cmd", "/c", win(batch)], stdout=out, stderr=subprocess.DEVNULL, env=e, timeout=900,
                       cwd=root)
    print("    %-32s %11s  %-16s %-16s  %s" % ("case", "exit", "file before", "file after", "reason"))
    for name, d, watched, before, code, words, kept, script in runs:
        with open(os.path.join(d, "rc.txt")) as f:
            text = f.read().strip()
        rc = int(text) & 0xFFFFFFFF if text.lstrip("-").isdigit() else None
        with open(os.path.join(d, "port.log"), encoding="utf-8", errors="replace") as f:
            log = f.read() if os.path.exists(os.path.join(d, "port.log")) else ""
        exit_lines = [line for line in log.splitlines() if "Exit (" in line or "not saved" in line]
        after = [sha(p) for p in watched]
        shown = next((x for x in before if x != "(none)"), "(none)")
        shown_after = next((a for b, a in zip(before, after) if b != "(none)"), "(none)")
        reason = exit_lines[0].split("] ", 1)[-1].replace(win(d) + "\\", "")[:110] if exit_lines else ""
        print("    %-32s %11s  %-16s %-16s  %s" % (name, "0x%X" % rc if rc is not None else rc, shown, shown_after, reason))
        check(rc == code, "%s: exit %s (got %s)" % (name, code, rc))
        if words:
            check(any(words in line for line in exit_lines), "%s: the port says why (%r)" % (name, words))
        if kept:
            check(after == before, "%s: the user's files are left as they were" % name)
    os.chmod(os.path.join(root, "case08", "settings.toml"), 0o644)
    with open(os.path.join(root, "case04", "settings.toml"), "rb") as f:
        saved = tomllib.load(f)
    check(saved.get("mine", {}).get("note") == "n" * 200000 and saved["graphics"]["fps"] == "60",
          "lines of 200 kB: the saved file keeps the long value and the settings")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--wine", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("only", nargs="*")
    args = ap.parse_args()
    args.bin, args.wine, args.work = (os.path.abspath(x) for x in (args.bin, args.wine, args.work))
    os.makedirs(args.work, exist_ok=True)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_info.cpp")) as f:
        known = re.search(r'release_sha1 = "([0-9a-f]{40})"', f.read()).group(1)
    check(hashlib.sha1(gamefiles.xbe_bytes()).hexdigest() == known, "the test record knows the test executable's SHA-1")
    tests = [answers, exits, disc_images, settings_round_trip, crashes, achievements, subtitles, splash_and_window,
             relaunch, hostile_files]
    for t in tests:
        if not args.only or t.__name__ in args.only:
            t(args)
    if FAILURES:
        print("%d failed:" % len(FAILURES))
        for f in FAILURES:
            print("  " + f)
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
