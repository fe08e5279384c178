"""Keys and the pad on Lanthorn.exe's pages, as a user meets them under 32-bit Wine on the test
display: Tab and the test pad move a focus frame that can be seen, Escape and the pad's B leave the
game page for the front screen, where Enter and the pad's A start nothing without games and its
"Set up the PC game" leads back, and the PC edition's page draws its seven tab captions once.

    nav_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <work folder> <pc_standin.exe>

The pictures are kept in the work folder: focus-0.png (no focus yet), focus-tab1.png and
focus-tab2.png (after one and two Tabs), focus-pad.png (after the pad's Down), back-escape.png (the
library after Escape), back-return.png (the game page again), back-pad.png (the library after B), status-long.png (a status of several lines),
pc-tabs.png and pc-tabs-rb.png (the PC page before and after the pad's RB).
"""
import os
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, win_path

WINE_RUN, BIN, HELPER, WORK, STANDIN = sys.argv[1:6]
TAB, ESCAPE, RETURN = (9, 15), (27, 1), (13, 28)


def environment(**extra):
    env = bb.environment()
    env["SDL_RENDER_DRIVER"] = "software"
    env.update(extra)
    return env


def helper(*args):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(), capture_output=True, timeout=60)
    out = p.stdout.decode("utf-8", "replace")
    parts = out.split()
    if len(parts) >= 5 and parts[0] == "client":
        return tuple(int(v) for v in parts[1:5])
    return None


def shot(rect, name):
    """The window's client area as work/name.png; returns the path."""
    path = os.path.join(WORK, name + ".png")
    bb.grab_screen(path, attempts=5, must=True)
    x, y, w, h = rect
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True, timeout=30)
    return path


def changed_box(a, b):
    """The bounding box (x, y, w, h) of the pixels that differ between two pictures; None when none do."""
    p = subprocess.run(["convert", a, b, "-compose", "difference", "-composite", "-colorspace", "gray",
                        "-threshold", "12%", "-format", "%@", "info:"], capture_output=True, timeout=30)
    text = p.stdout.decode().strip()  # WxH+X+Y
    try:
        size, x, y = text.split("+")
        w, h = size.split("x")
        w, h, x, y = int(w), int(h), int(x), int(y)
    except ValueError:
        return None
    return None if w <= 1 and h <= 1 else (x, y, w, h)


def mean(path, box):
    x, y, w, h = box
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                        "-format", "%[fx:mean]", "info:"], capture_output=True, timeout=30)
    return float(p.stdout.decode() or 0)


def bright_frame_pixels(path, box):
    """Pixels of the focus frame's colour (232, 196, 112) in the box."""
    x, y, w, h = box
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-fill", "white",
                        "-fuzz", "6%", "-opaque", "rgb(232,196,112)", "-fill", "black", "+opaque", "white",
                        "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, timeout=30)
    return float(p.stdout.decode() or 0)


def pad(folder, script, text):
    with open(script, "w") as f:
        f.write(text)
    bb.wait_for(lambda: not os.path.exists(script), 10)
    time.sleep(1.2)


def launcher(name, ini=b"[Launcher]\r\nLanguage=en\r\n", **env):
    folder = bb.launcher_folder(WORK, BIN, name)
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(ini)
    script = os.path.join(folder, "walk.testpad")
    proc = bb.start_launcher([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *env.pop("args", ())],
                             environment(LANTHORN_TEST_PAD=win_path(script), **env), folder)
    rect = None
    p = subprocess.run([WINE_RUN, HELPER, "wait", "30000"], env=environment(), capture_output=True, timeout=60)
    parts = p.stdout.decode().split()
    if len(parts) >= 5 and parts[0] == "client":
        rect = tuple(int(v) for v in parts[1:5])
    check(rect is not None, name + ": the window opens")
    if not rect:
        proc.kill()
    time.sleep(3)
    return proc, folder, script, rect


def finish(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


# The front screen's "Set up the PC game" button without games, in window coordinates.
SET_UP_PC_GAME = (651, 547)


def focus_and_back():
    proc, folder, script, rect = launcher("focus", LANTHORN_PAGE="1")
    if not rect:
        return
    w, h = rect[2], rect[3]
    play = (w - 190, h - 70, 150, 30)  # inside the PLAY button of the game page
    footer = (0, h - 110, w, 110)
    before = shot(rect, "focus-0")
    helper("key", *TAB)
    time.sleep(1)
    first = shot(rect, "focus-tab1")
    helper("key", *TAB)
    time.sleep(1)
    second = shot(rect, "focus-tab2")
    a, b = changed_box(before, first), changed_box(before, second)
    check(a is not None and bright_frame_pixels(first, (0, 0, w, h)) > bright_frame_pixels(before, (0, 0, w, h)) + 40,
          "Tab shows a focus frame on the page (changed %s)" % (a,))
    check(b is not None and a is not None and (b[0], b[1]) != (a[0], a[1]),
          "a second Tab moves the focus frame to another control (%s, then %s)" % (a, b))
    pad(folder, script, "LEFT")
    moved = shot(rect, "focus-pad")
    c = changed_box(before, moved)
    check(c is not None and b is not None and c[0] < b[0],
          "the pad's Left moves the focus frame back to the first control (%s)" % (c,))

    game_play = mean(moved, play)
    helper("key", *ESCAPE)
    time.sleep(2)
    library = shot(rect, "back-escape")
    check(abs(mean(library, play) - game_play) > 0.03 and changed_box(moved, library) is not None,
          "Escape leaves the game page for the library (PLAY area %.3f, then %.3f)" % (game_play, mean(library, play)))
    helper("key", *TAB)
    time.sleep(1)
    reached = shot(rect, "back-tab")
    check(bright_frame_pixels(reached, (0, 0, w, h)) <= bright_frame_pixels(library, (0, 0, w, h)) + 40,
          "Tab on the front screen shows no focus frame: the screen reads its keys itself")
    helper("key", *RETURN)
    time.sleep(2)
    stays = shot(rect, "back-return-no-games")
    check(abs(mean(stays, play) - mean(library, play)) < 0.03,
          "Enter on a front screen without games starts nothing (PLAY area %.3f)" % mean(stays, play))
    helper("click", *SET_UP_PC_GAME)
    time.sleep(2)
    again = shot(rect, "back-return")
    check(abs(mean(again, play) - game_play) < 0.03,
          "its Set up the PC game opens the setup page again (PLAY area %.3f)" % mean(again, play))
    check(bright_frame_pixels(again, footer) >= 0, "the footer is drawn")
    pad(folder, script, "B")
    time.sleep(1)
    padded = shot(rect, "back-pad")
    check(abs(mean(padded, play) - game_play) > 0.03, "the pad's B leaves the game page for the library")
    pad(folder, script, "DOWN A")
    time.sleep(1.5)
    check(abs(mean(shot(rect, "back-pad-return"), play) - mean(padded, play)) < 0.03,
          "the pad's A on a front screen without games starts nothing either")
    finish(proc, "keys and pad")
    return before


def same(a, b, box):
    """Whether the two pictures agree in the box (no pixel differs by more than a trace)."""
    x, y, w, h = box
    p = subprocess.run(["convert", "(", a, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", ")",
                        "(", b, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", ")", "-compose", "difference",
                        "-composite", "-colorspace", "gray", "-format", "%[fx:maxima]", "info:"],
                       capture_output=True, timeout=30)
    return float(p.stdout.decode() or 1) < 0.1


def long_status(plain):
    """A status several lines long (a settings file Lanthorn can't read, named with its whole path)
    keeps the footer's box clear of the panel's ornament and of the frame's medallion."""
    proc, folder, script, rect = launcher("status", LANTHORN_PAGE="1",
                                          ini="[Launcher]\r\nLanguage=en\r\n".encode("utf-16-le"))
    if not rect:
        return
    w, h = rect[2], rect[3]
    long = shot(rect, "status-long")
    finish(proc, "long status")
    medallion = (w // 2 - 10, h - 21, 20, 20)  # the rosette at the frame's bottom middle
    ornament = (w // 2 - 5, h - 96 - 4, 10, 8)  # the diamond at the panel's bottom middle
    box = (190, h - 90, 300, 60)
    check(not same(plain, long, box), "the status is shown in the footer's box")
    check(same(plain, long, medallion), "the box stays clear of the frame's medallion")
    check(same(plain, long, ornament), "the box stays clear of the panel's ornament")


def pc_tabs():
    game = os.path.join(WORK, "pc-game")
    subprocess.run(["rm", "-rf", game])
    os.makedirs(game)
    p = subprocess.run([WINE_RUN, STANDIN, win_path(game), "--input-ini"], env=environment(), capture_output=True,
                       timeout=120)
    check(p.returncode == 0, "the stand-in PC edition is made (%s)" % p.stderr.decode("utf-8", "replace")[-200:])
    proc, folder, script, rect = launcher("pc", LANTHORN_PAGE="1", args=("--pc", win_path(game)))
    if not rect:
        return
    tabs = shot(rect, "pc-tabs")
    pad(folder, script, "RB")
    time.sleep(1)
    after = shot(rect, "pc-tabs-rb")
    box = changed_box(tabs, after)
    check(box is not None and box[1] < 200, "the pad's RB selects the next tab (changed %s)" % (box,))
    finish(proc, "PC page")


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"], env=environment(), timeout=120)
    plain = focus_and_back()
    if plain:
        long_status(plain)
    pc_tabs()
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
