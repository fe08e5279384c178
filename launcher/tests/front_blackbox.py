"""Black-box runs of Lanthorn.exe's front screen under Wine on the test display, as a new user meets
it: the cards with and without games, the keys, the wheel and clicks (sent by window_helper), Play
of a stand-in port and of the stand-in PC edition, the edition question, the music switch, the
journey, the release notes, box art from the covers folder, the game details of a non-US copy and
a page transition caught half-way. Each run gets a launcher folder of its own.

    front_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <test_port.exe> <pc_standin.exe>
                      <work folder> <fixtures folder> <wave_bank_tool.exe>

The window pictures are kept in the work folder as front-*.png.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

import blackbox_common as bb
from blackbox_common import check, failures, wait_for, win_path

WINE_RUN, BIN, HELPER, TEST_PORT, STANDIN, WORK, FIXTURES, WAVE_BANK_TOOL = sys.argv[1:9]
read = bb.read_text

RETURN = (13, 28)
RIGHT = (39, 77 + 256)  # the extended-key bit: the arrow, not the keypad's 6
LEFT = (37, 75 + 256)
KEY_M = (77, 50)
KEY_J = (74, 36)
ESCAPE = (27, 1)
# The edition question's "Remember my choice" box and its PC button, in window coordinates.
REMEMBER = (237, 415)
PC_BUTTON = (327, 312)
# "It worked" on the page of an untested copy: left in the panel, this far below the warning.
IT_WORKED_X, IT_WORKED_BELOW_WARNING = 205, 56


def write(path, text):
    bb.write_bytes(path, text.encode("latin-1") if isinstance(text, str) else text)


def environment(folder, **extra):
    env = bb.environment(drop=("LANTHORN_VIRTUES", "LANTHORN_FATE", "LANTHORN_COVENRY", "LANTHORN_FRONT_SEL",
                               "LANTHORN_SLOW_TRANSITIONS", "LANTHORN_MUSIC_DUMP", "WINEDLLOVERRIDES"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env["SDL_AUDIO_DRIVER"] = "dummy"
    env["LANTHORN_ASK"] = win_path(os.path.join(folder, "answers.ask"))
    env.update(extra)
    return env


def launcher(name, games=(), extra=""):
    """A launcher folder with a games list of (kind word, fixture folder or path) copies."""
    folder = bb.launcher_folder(WORK, BIN, name)
    lines = ["[Launcher]", "Language=auto", "[Updates]", "Check=0", "[Games]"]
    for kind, fixture in games:
        if os.path.isabs(fixture):
            copy = fixture
        else:
            copy = os.path.join(folder, "games", kind)
            shutil.copytree(os.path.join(FIXTURES, "folders", fixture), copy)
        lines.append("Game = %s|%s" % (kind, win_path(copy)))
    write(os.path.join(folder, "Lanthorn.ini"), "\r\n".join(lines) + "\r\n" + extra)
    return folder


def start(folder, args=(), **env):
    return subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args], env=environment(folder, **env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def helper(*args, timeout=60):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(WORK), capture_output=True,
                       timeout=timeout)
    out = p.stdout.decode("utf-8", "replace")
    m = re.search(r"client (-?\d+) (-?\d+) (\d+) (\d+)", out)
    return p.returncode, tuple(int(v) for v in m.groups()) if m else None


def opened(proc, what, seconds=30):
    rect = None
    # A helper that hangs while Wine's server is busy is asked once more.
    for attempt in range(2):
        try:
            _, rect = helper("wait", seconds * 1000, timeout=seconds + 30)
        except subprocess.TimeoutExpired:
            continue
        break
    check(rect is not None, what)
    if not rect:
        proc.kill()
        end_launchers_of(proc)
    return rect


def end_launchers_of(proc):
    """Ends the Lanthorn.exe that this run started (wine-run.sh's child), found by its program path."""
    program = proc.args[1].encode() if isinstance(proc.args, list) and len(proc.args) > 1 else b""
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or not program:
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if program in cmd and b"wine-run.sh" not in cmd:
            try:
                os.kill(int(pid), 9)
            except OSError:
                pass


def shot(rect, name):
    """The window alone as front-<name>.png; returns the picture's path."""
    path = os.path.join(WORK, "front-%s.png" % name)
    bb.grab_screen(path, attempts=5, must=True)
    x, y, w, h = rect
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], timeout=30, check=True)
    return path


def region_mean(path, x, y, w, h):
    """The mean of the region's red, green and blue (0-255)."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-resize", "1x1!",
                          "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                         capture_output=True, timeout=30).stdout.decode()
    return tuple(int(v) for v in out.split()) if out.strip() else (0, 0, 0)


def difference(a, b):
    """The share of pixels that differ between two pictures of the same size."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "4%", a, b, "null:"], capture_output=True, timeout=30)
    text = (out.stderr or out.stdout).decode().split()[0] if (out.stderr or out.stdout) else "0"
    try:
        return float(text) / (880 * 640)
    except ValueError:
        return 1.0


def warning_bottom(path):
    """The window y below the warning: the first block of lines in the warning colour (222, 150, 80) of
    the panel (a later line in that colour, such as the missing port's, is not part of it), or None."""
    out = subprocess.run(["convert", path, "-crop", "540x700+160+150", "+repage", "-fuzz", "5%", "-fill", "white",
                          "-opaque", "rgb(222,150,80)", "-fill", "black", "+opaque", "white", "-colorspace", "gray",
                          "-scale", "1x700!", "-depth", "8", "txt:-"], capture_output=True, timeout=30).stdout.decode()
    rows = {}
    for line in out.splitlines():
        m = re.match(r"0,(\d+):\s*\((\d+)", line)
        if m:
            rows[int(m.group(1))] = int(m.group(2))
    marked = [y for y in sorted(rows) if rows[y] > 0]
    if not marked:
        return None
    end = marked[0]
    for y in marked[1:]:
        if y - end > 30:  # more than a line's spacing: the next paragraph
            break
        end = y
    return 150 + end + 1


def close(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


def ini_value(folder, section, key):
    current = None
    for line in read(os.path.join(folder, "Lanthorn.ini")).splitlines():
        if line.startswith("["):
            current = line.strip()[1:-1]
        elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].strip()
    return None


def png(width, height, pixel):
    """A PNG of width x height whose pixel (x, y) is pixel(x, y) as (r, g, b, a)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def huge_png_header(side):
    """A PNG whose header names side x side pixels, with a few bytes of data."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def no_games():
    folder = launcher("no_games")
    proc = start(folder)
    rect = opened(proc, "no games: the window opens", 60)
    if not rect:
        return
    time.sleep(4)
    path = shot(rect, "no-games")
    # The chosen fourth card stands in the middle; the add row offers the PC game's setup.
    check(region_mean(path, 400, 200, 80, 80) != region_mean(path, 40, 200, 40, 80),
          "no games: the chosen card is drawn in the middle")
    close(proc, "no games")
    check(ini_value(folder, "Front", "Last") is None, "no games: nothing was played, [Front] Last is not written")


def three_tiles():
    folder = launcher("three", [("saldris-xbox", "saldris"), ("belmark-xbox", "belmark"), ("olvorn-xbox", "olvorn")])
    covers = os.path.join(folder, "covers")
    # The user's own box art for Saldris: 300 x 420, a red picture with a transparent right quarter.
    write(os.path.join(covers, "saldris.png"), png(300, 420, lambda x, y: (200, 30, 30, 255) if x < 225 else (0, 0, 0, 0)))
    # A picture too large to decode is passed over.
    write(os.path.join(covers, "olvorn.png"), huge_png_header(30000))
    notes = ["# Lanthorn 1.8", "The first line", "goes on here.", "", "1. A numbered item", "with a second line",
             "- a point", "## Smaller heading", "text under it"]
    write(os.path.join(folder, "WHATS-NEW.txt"), "\r\n".join(notes) + "\r\n")
    proc = start(folder, LANTHORN_FRONT_SEL="1")
    rect = opened(proc, "three tiles: the window opens")
    if not rect:
        return
    helper("point", 0, 0)  # the pointer off the window: no card is hovered in the pictures
    time.sleep(2.5)
    first = shot(rect, "three-saldris")
    red = region_mean(first, 420, 250, 40, 60)
    check(red[0] > 120 and red[1] < 80, "the user's covers\\saldris.png shows on the chosen card: %r" % (red,))
    check(bb.peak_memory_kib("three") < 400 * 1024, "a 30,000 x 30,000 cover costs no memory: peak %d KiB" %
          bb.peak_memory_kib("three"))
    helper("key", *RIGHT)
    time.sleep(1.2)
    right = shot(rect, "three-right")
    check(difference(first, right) > 0.05, "Right chooses the next card")
    helper("key", *LEFT)
    time.sleep(1.2)
    left = shot(rect, "three-left")
    check(difference(first, left) < 0.02, "Left comes back to Saldris")
    helper("wheel", 440, 300, -1)
    helper("point", 0, 0)  # off the window again, so that no card is hovered
    time.sleep(1.2)
    wheel = shot(rect, "three-wheel")
    check(difference(first, wheel) > 0.05 and difference(right, wheel) < 0.02,
          "a wheel turn down chooses the next card as Right does")
    # What's new, from its button in the bottom row.
    helper("click", 578 + 56, 640 - 58 + 16)
    time.sleep(1.2)
    news = shot(rect, "whats-new")
    check(difference(wheel, news) > 0.05, "What's new opens its window")
    helper("key", *ESCAPE)
    time.sleep(0.8)
    # M switches the music off and says so in the ini.
    helper("key", *KEY_M)
    check(wait_for(lambda: ini_value(folder, "Front", "Music") == "0", 10), "M writes [Front] Music=0")
    helper("key", *KEY_J)
    time.sleep(1.2)
    journey = shot(rect, "journey")
    check(difference(wheel, journey) > 0.2, "J opens the journey")
    close(proc, "three tiles")


def long_release_notes():
    folder = launcher("long_notes", [("saldris-xbox", "saldris")])
    lines = []
    for i in range(10000):
        lines.append(("- item %d " % i if i % 3 == 0 else "continued text ") + "x" * 180)
    write(os.path.join(folder, "WHATS-NEW.txt"), "\r\n".join(lines) + "\r\n")
    proc = start(folder)
    rect = opened(proc, "long release notes: the window opens")
    if not rect:
        return
    time.sleep(1.5)
    helper("click", 578 + 56, 640 - 58 + 16)
    time.sleep(3)
    shot(rect, "whats-new-long")
    peak = bb.peak_memory_kib("long_notes")
    check(proc.poll() is None and peak < 400 * 1024, "10,000 lines of release notes open without a crash: peak %d KiB"
          % peak)
    close(proc, "long release notes")


def play_saldris():
    folder = launcher("play", [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    bb.place_program(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
    write(os.path.join(port, "exits.txt"), "0\n")
    proc = start(folder)
    rect = opened(proc, "play: the window opens")
    if not rect:
        return
    time.sleep(1.5)
    helper("key", *RETURN)
    rc = bb.wait_or_kill(proc, 90)
    check(rc == 0, "Enter on Saldris starts the stand-in port, whose normal end ends the launcher (got %s)" % rc)
    check("arg: --game" in read(os.path.join(port, "runs.txt")), "the port ran with its command line")
    check(ini_value(folder, "Front", "Last") == "saldris", "Play wrote [Front] Last=saldris")


def untested_copy():
    # A European copy of the second game without its port: its page shows the details.
    folder = launcher("untested", [("belmark-xbox", "belmark")])
    # A stand-in browser records the pages it is asked to open.
    browser = os.path.join(folder, "browser.sh")
    opened_pages = os.path.join(folder, "opened.txt")
    write(browser, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened_pages)
    os.chmod(browser, 0o755)
    wine("reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/d", browser, "/f")
    proc = start(folder, LANTHORN_SLOW_TRANSITIONS="1")
    rect = opened(proc, "untested copy: the window opens")
    if not rect:
        return
    time.sleep(1.5)
    helper("key", *RETURN)
    time.sleep(2.0)
    shot(rect, "transition-half-way")
    time.sleep(3.0)
    page = shot(rect, "untested-page")
    check(ini_value(folder, "Front", "Last") == "belmark", "Play that only opens the page writes [Front] Last=belmark")
    check(region_mean(page, 150, 330, 560, 60) != (0, 0, 0), "the page of the European copy shows its details")
    # A taller window shows the whole details block with its warning and the two answers.
    _, tall = helper("resize", 880, 1000)
    time.sleep(1.5)
    warning = shot(tall or rect, "untested-warning")
    bottom = warning_bottom(warning)
    check(bottom is not None, "the page shows the untested warning in its colour")
    helper("click", IT_WORKED_X, (bottom or 0) + IT_WORKED_BELOW_WARNING)
    check(wait_for(lambda: re.fullmatch(r"[0-9a-f]{40}", ini_value(folder, "WorksRelease", "Belmark-Xbox") or "")
                   is not None, 15),
          "It worked writes the copy's SHA-1 under [WorksRelease]: %r" % ini_value(folder, "WorksRelease",
                                                                                  "Belmark-Xbox"))
    check(wait_for(lambda: "issues/new" in read(opened_pages), 15),
          "and opens the version page in the browser: %r" % read(opened_pages)[:200])
    time.sleep(1.5)
    answered = shot(tall or rect, "untested-answered")
    check(difference(warning, answered) > 0.001, "the warning gives way to the dim note")
    close(proc, "untested copy")
    # The next run shows the dim note at once.
    proc = start(folder)
    rect = opened(proc, "untested copy, next run: the window opens")
    if rect:
        time.sleep(1.5)
        helper("key", *RETURN)
        time.sleep(1.5)
        _, tall = helper("resize", 880, 1000)
        time.sleep(1.5)
        shot(tall or rect, "untested-next-run")
        close(proc, "untested copy, next run")


def wine(*args, timeout=180, **env):
    p = subprocess.run([WINE_RUN, *args], env=environment(WORK, **env), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def clear_wine_overrides():
    wine("reg", "delete", "HKCU\\Software\\Wine\\AppDefaults\\quennet.exe", "/f")
    wine("reg", "delete", "HKCU\\Software\\Lanthorn\\WineBefore", "/f")


def edition_question():
    # The stand-in PC edition with the fix set up, and an Xbox copy of the same game.
    game = os.path.join(WORK, "pc_game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    rc, out = wine(STANDIN, win_path(game), "--input-ini")
    check(rc == 0, "the stand-in PC edition is made (%s)" % out.strip()[-200:])
    folder = launcher("edition", [("quennet-pc", game), ("quennet-xbox", "quennet")])
    shutil.copytree(os.path.join(BIN, "Quennet-PC"), os.path.join(folder, "Quennet-PC"))
    rc, out = wine(os.path.join(folder, "Lanthorn.exe"), "--install-to", win_path(game), QUENNETFIX_SAVE_AND_EXIT="1")
    check(rc == 0, "the fix is set up in the stand-in PC edition (%s)" % out.strip()[-200:])
    clear_wine_overrides()
    try:
        proc = start(folder)
        rect = opened(proc, "edition question: the window opens")
        if not rect:
            return
        time.sleep(2)
        shot(rect, "both-editions")
        helper("key", *RETURN)
        time.sleep(1.2)
        shot(rect, "edition-question")
        check(ini_value(folder, "Front", "Last") is None, "asking the edition plays nothing yet")
        helper("click", *REMEMBER)
        time.sleep(0.6)
        shot(rect, "edition-remember")
        helper("click", *PC_BUTTON)
        check(wait_for(lambda: ini_value(folder, "Front", "Quennet") == "pc", 15),
              "PC with Remember my choice writes [Front] Quennet=pc")
        rc = bb.wait_or_kill(proc, 150)
        check(rc == 0, "and starts the stand-in PC edition, whose end ends the launcher (got %s)" % rc)
        check(ini_value(folder, "Front", "Last") == "quennet", "Play wrote [Front] Last=quennet")
        check((ini_value(folder, "LastPlayed", "quennet-pc") or "").isdigit(),
              "starting the PC edition wrote [LastPlayed] quennet-pc")
        check(os.path.exists(os.path.join(game, "QuennetFix.log")), "the stand-in game ran with the fix")
    finally:
        clear_wine_overrides()


def saldris_music():
    # A Saldris copy whose interface wave bank is mono at 22,050 Hz: one block per value, each
    # block one value throughout, so that every decoded sample can be followed into the dump.
    folder = launcher("music", [("saldris-xbox", "saldris")])
    copy = os.path.join(folder, "games", "saldris-xbox")
    values = [1000 + 700 * i for i in range(12)]
    bank = os.path.join(copy, "SOUND", "S_WB_INTRFACE.xwb")
    p = subprocess.run([WINE_RUN, WAVE_BANK_TOOL, win_path(bank), "22050", *map(str, values)],
                       env=environment(folder), capture_output=True, timeout=120)
    check(p.returncode == 0 and os.path.exists(bank), "the mono wave bank is written")
    dumps = os.path.join(folder, "dumps")
    os.makedirs(dumps)
    proc = start(folder, LANTHORN_MUSIC_DUMP=win_path(dumps), SDL_AUDIO_DRIVER="dummy")
    rect = opened(proc, "the launcher's window opens for the music")
    if not rect:
        return
    raw = os.path.join(dumps, "saldris.raw")
    check(wait_for(lambda: os.path.exists(raw) and os.path.getsize(raw) > 0, 20), "the Saldris tile plays its music")
    time.sleep(0.5)
    data = bb.read_bytes(raw)
    frames = [struct.unpack_from("<hh", data, i) for i in range(0, len(data) - 3, 4)]
    check(all(l == r for l, r in frames), "the mono piece plays on both channels")
    runs = []
    for l, _ in frames:
        if runs and runs[-1][0] == l:
            runs[-1][1] += 1
        else:
            runs.append([l, 1])
    check([v for v, _ in runs] == values, "the blocks' samples come in order (%s)" % [v for v, _ in runs][:20])
    lengths = {n for _, n in runs}
    per_block = lengths.pop() // 2 if len(lengths) == 1 else 0
    check(per_block >= 64 and len(frames) == 2 * per_block * len(values),
          "each decoded sample is two stereo frames: %d frames for %d blocks (runs of %s)"
          % (len(frames), len(values), sorted({n for _, n in runs})))
    close(proc, "music")


def main():
    os.makedirs(WORK, exist_ok=True)
    # The first Wine program of a run also starts the prefix's server, which can take a while.
    helper("frame", timeout=240)
    only = os.environ.get("FRONT_RUNS", "").split()
    for run in (three_tiles, long_release_notes, play_saldris, untested_copy, edition_question, no_games,
                saldris_music):
        if only and run.__name__ not in only:
            continue
        print("--- " + run.__name__, flush=True)
        try:
            run()
        except Exception as e:  # one broken run must not hide the others
            check(False, "%s raised %r" % (run.__name__, e))
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
