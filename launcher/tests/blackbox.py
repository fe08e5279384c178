"""Black-box runs of Lanthorn.exe under 32-bit Wine on the test display, as a user meets it: each
run gets a launcher folder of its own (Lanthorn.exe and SDL3.dll copied there), and the checks are
the window on screen, the exit code and what lands in Lanthorn.ini and beside it.

    blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <work folder> <fixtures folder> <pictures folder>
                <Japanese font file>

The screenshots are kept in the work folder: window.png and borderless.png, and page-*.png of the
game page at zoom 1 and 1.5, with and without a backdrop picture, in English and French, and with
SDL's default renderer, and cjk-first-run-embedded.png and cjk-first-run.png of the first-run
question without a CJK font of Windows and with a Japanese font in the prefix.
"""
import os
import re
import shutil
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, wait_for, win_path

WINE_RUN, BIN, HELPER, WORK, FIXTURES, PICTURES, CJK_FONT = sys.argv[1:8]


def launcher_folder(name):
    return bb.launcher_folder(WORK, BIN, name)


def environment(default_renderer=False, **extra):
    env = bb.environment(drop=("QUENNETFIX_NO_VULKAN",))
    # SDL's software renderer draws the same window without a GL context under Wine.
    if default_renderer:
        env.pop("SDL_RENDER_DRIVER", None)
    else:
        env["SDL_RENDER_DRIVER"] = "software"
    env.update(extra)
    return env


def run(folder, args=(), timeout=60, **env):
    p = subprocess.run([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args], env=environment(**env),
                       capture_output=True, timeout=timeout)
    if p.stderr:
        print("      (stderr: %s)" % p.stderr.decode("utf-8", "replace").strip()[-600:])
    return p.returncode, p.stdout.decode("utf-8", "replace")


started = []  # every launcher started in the background, ended at the latest when the checks end


def start(folder, args=(), default_renderer=False, **env):
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args],
                            env=environment(default_renderer, **env), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    started.append(proc)
    return proc


def helper_text(*args, timeout=60):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def helper(*args, timeout=60):
    rc, out = helper_text(*args, timeout=timeout)
    m = re.search(r"client (-?\d+) (-?\d+) (\d+) (\d+)", out)
    return rc, tuple(int(v) for v in m.groups()) if m else None


def opened(proc, what):
    """The window's client rectangle once it opens; None, with a failed check and the launcher
    ended, when it does not."""
    _, rect = helper("wait", 30000)
    if not rect:
        check(False, what)
        proc.kill()
    return rect


def finish(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


def ini(folder):
    return bb.read_text(os.path.join(folder, "Lanthorn.ini"))


def ini_value(folder, section, key):
    current = None
    for line in ini(folder).splitlines():
        if line.startswith("["):
            current = line.strip()[1:-1]
        elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].strip()
    return None


def screenshot(rect, path):
    """The screen as PNG, and the standard deviation of the window's pixels (0 for a blank one)."""
    bb.grab_screen(path, attempts=5, must=True)
    x, y, w, h = rect
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-format",
                          "%[fx:standard_deviation]", "info:"], capture_output=True, timeout=30)
    return float(out.stdout.decode() or 0)


def window_shot(rect, path):
    """The window alone as PNG; returns its pixel spread."""
    spread = screenshot(rect, path)
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1]), "+repage", path],
                   timeout=30, check=True)
    return spread


def window_and_saved_state():
    folder = launcher_folder("window")
    script = os.path.join(folder, "answer.testpad")
    proc = start(folder, LANTHORN_TEST_PAD=win_path(script))
    rc, rect = helper("wait", 30000)
    check(rc == 0 and rect is not None, "the window opens")
    if not rect:
        proc.kill()
        return
    check(rect[2:] == (880, 640), "the window opens at 880 x 640 (interface scale 1): %s" % (rect[2:],))
    rc, out = helper_text("frame")
    m = re.search(r"frame (\d+) (\d+)", out)
    check(m is not None and int(m.group(2)) > 640, "without [Launcher] Borderless the system draws its frame: %r" % out)
    time.sleep(2)
    spread = screenshot(rect, os.path.join(WORK, "window.png"))
    check(spread > 0.02, "the window shows its page (pixel spread %.3f)" % spread)
    # The first-run language question is open; the pad's A takes its first choice, "Automatic".
    with open(script, "w") as f:
        f.write("DOWN UP A")
    check(wait_for(lambda: ini_value(folder, "Launcher", "Language") == "auto", 10),
          "the first-run question answered with the pad writes [Launcher] Language=auto")
    rc, after = helper("resize", 1000, 700)
    check(rc == 0, "the window can be resized")
    check(wait_for(lambda: ini_value(folder, "Launcher", "Width") == "1000", 10),
          "the new size is written: [Launcher] Width=1000")
    finish(proc, "first run")
    check(ini_value(folder, "Launcher", "Height") == "700", "[Launcher] Height=700")
    check(ini_value(folder, "Launcher", "Maximized") == "0", "[Launcher] Maximized=0")
    check("Width=1000\r\n" in ini(folder), "keys are written as Key=Value lines")

    # The saved size comes back; a script named as no test pad script is never read or deleted.
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as f:
        f.write("TRIGGERS")
    proc = start(folder, LANTHORN_TEST_PAD=win_path(notes), LANTHORN_PAGE="1")
    rc, rect = helper("wait", 30000)
    check(rect is not None and rect[2:] == (1000, 700), "the saved size is used: %s" % (rect[2:] if rect else None,))
    time.sleep(2)
    check(os.path.exists(notes), "a file of another kind named as test pad script stays")
    finish(proc, "second run")
    check(ini_value(folder, "Launcher", "Fullscreen") in (None, "0"), "nothing toggled fullscreen")

    # Too small a saved size is ignored.
    text = ini(folder).replace("Width=1000", "Width=399")
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(text.encode("latin-1"))
    proc = start(folder, LANTHORN_PAGE="1")
    rc, rect = helper("wait", 30000)
    check(rect is not None and rect[2:] == (880, 640), "Width 399 is ignored: %s" % (rect[2:] if rect else None,))
    finish(proc, "third run")


def fullscreen_toggles():
    folder = launcher_folder("fullscreen")
    script = os.path.join(folder, "walk.testpad")
    proc = start(folder, LANTHORN_TEST_PAD=win_path(script), LANTHORN_PAGE="1")
    rect = opened(proc, "the window opens for the fullscreen runs")
    if not rect:
        return
    time.sleep(1)
    with open(script, "w") as f:
        f.write("TRIGGERS\n")
    check(wait_for(lambda: not os.path.exists(script), 10), "the test pad reads and deletes its script")
    check(wait_for(lambda: ini_value(folder, "Launcher", "Fullscreen") == "1", 10),
          "both triggers of the test pad switch fullscreen on: [Launcher] Fullscreen=1")
    helper("key", 122, 87)  # F11
    check(wait_for(lambda: ini_value(folder, "Launcher", "Fullscreen") == "0", 10),
          "F11 switches fullscreen off: [Launcher] Fullscreen=0")
    finish(proc, "fullscreen run")


def borderless_window():
    folder = launcher_folder("borderless")
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(b"[Launcher]\r\nBorderless=1\r\nLanguage=auto\r\n")
    proc = start(folder, LANTHORN_PAGE="1")
    rect = opened(proc, "the borderless window opens")
    if not rect:
        return
    rc, out = helper_text("frame")
    m = re.search(r"frame (\d+) (\d+)", out)
    check(m is not None and (int(m.group(1)), int(m.group(2))) == rect[2:],
          "[Launcher] Borderless=1 opens the window without the system's frame: %r" % out)
    time.sleep(1)
    screenshot(rect, os.path.join(WORK, "borderless.png"))
    helper("click", rect[2] - 26, 15)  # the strip's close button
    rc = bb.wait_or_kill(proc, 30)
    check(rc == 0, "the window's own close button ends the launcher with exit code 0 (got %s)" % rc)


def saved_states_at_start():
    """The window opens in the state saved last: maximized (plain and borderless), and fullscreen,
    which F11 leaves for the saved size."""
    runs = [
        ("maximized", "Maximized=1\r\n", False),
        ("maximized-borderless", "Maximized=1\r\nBorderless=1\r\n", True),
    ]
    for name, keys, borderless in runs:
        folder = launcher_folder(name)
        with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
            f.write(("[Launcher]\r\nLanguage=en\r\nWidth=1000\r\nHeight=700\r\n" + keys).encode("latin-1"))
        proc = start(folder, LANTHORN_PAGE="1")
        rect = opened(proc, name + ": the window opens")
        if not rect:
            continue
        # The screen has no task bar: the work area is all of it, and only the system's title bar
        # takes from it. (Without a window manager Wine leaves the X window at its first size, so
        # what is drawn beyond it is not on the screen: no picture is taken.)
        check(rect[2] == 1920 and (rect[3] == 1080 if borderless else 1000 < rect[3] < 1080),
              "%s: the window opens maximized, %s the system's title bar (client %s)" %
              (name, "without" if borderless else "with", rect[2:]))
        finish(proc, name)
        check(ini_value(folder, "Launcher", "Maximized") == "1" and ini_value(folder, "Launcher", "Width") == "1000",
              "%s: the saved state stays: %r" % (name, ini(folder)))

    folder = launcher_folder("fullscreen-start")
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(b"[Launcher]\r\nLanguage=en\r\nWidth=1000\r\nHeight=700\r\nFullscreen=1\r\n")
    proc = start(folder, LANTHORN_PAGE="1")
    rect = opened(proc, "fullscreen-start: the window opens")
    if rect:
        check(rect == (0, 0, 1920, 1080), "[Launcher] Fullscreen=1 opens the window on the whole screen: %s" % (rect,))
        helper("key", 122, 87)  # F11
        check(wait_for(lambda: ini_value(folder, "Launcher", "Fullscreen") == "0", 10),
              "F11 leaves fullscreen: [Launcher] Fullscreen=0")
        time.sleep(1)
        rc, rect = helper("wait", 30000)
        check(rect is not None and rect[2:] == (1000, 700), "and the window has its saved size: %s" % (rect,))
        finish(proc, "fullscreen start")


def install_runs():
    folder = launcher_folder("install")
    nothing = os.path.join(folder, "Not a game")
    os.makedirs(nothing)
    proc = start(folder, ["--install-to", win_path(nothing)])
    rc, out = helper_text("dialog", 30000)
    check("no quennet.exe" in out, "--install-to a folder without the game says so in a message box: %r" % out.strip())
    check(proc.wait(timeout=30) == 1, "and ends with exit code 1")
    game = os.path.join(folder, "Quennet")
    os.makedirs(game)
    open(os.path.join(game, "quennet.exe"), "w").close()
    proc = start(folder, ["--install-to", win_path(game)])
    rc, out = helper_text("dialog", 30000)
    check("Quennet Fix" in out, "a set-up that fails shows its message: %r" % out.strip())
    check(proc.wait(timeout=30) == 1, "and ends with exit code 1")
    check(os.listdir(game) == ["quennet.exe"], "nothing was put into the game folder")


def save_and_exit_runs():
    # Leftovers of an older layout, with the port installed: the clean-up removes them.
    folder = launcher_folder("save_and_exit")
    for p in ("kits/SALDRIS-Xbox/kit.txt", "SALDRIS-Xbox/SaldrisPort.exe", "SALDRIS-Xbox/build/obj/a.o",
              "tools/llvm-mingw/bin/clang.exe"):
        os.makedirs(os.path.dirname(os.path.join(folder, p)), exist_ok=True)
        open(os.path.join(folder, p), "w").close()
    t = time.time()
    rc, out = run(folder, QUENNETFIX_SAVE_AND_EXIT="1")
    check(rc == 0, "a save-and-exit run exits 0 (got %s, %.1f s)" % (rc, time.time() - t))
    check(not os.path.exists(os.path.join(folder, "kits")) and not os.path.exists(os.path.join(folder, "tools")),
          "the start-up clean-up finished before the run ended")
    check(os.path.exists(os.path.join(folder, "SALDRIS-Xbox/SaldrisPort.exe")), "the installed port stays")

    # A PC game folder given with --pc, quoted, holding blanks and an option's text: it is the PC
    # folder (no probe runs), it joins the games list, and since the folder has no Input.ini for the
    # fix's settings the run says so and exits 1.
    folder = launcher_folder("pc_folder")
    game = os.path.join(folder, "My Quennet --vkprobe --elevated")
    os.makedirs(game)
    open(os.path.join(game, "quennet.exe"), "w").close()
    rc, out = run(folder, ["--pc", win_path(game)], QUENNETFIX_SAVE_AND_EXIT="1")
    check(rc == 1, "an unsaved save-and-exit run exits 1 (got %s)" % rc)
    check("Input.ini" in out, "and prints why: %r" % out.strip())
    check("Game = quennet-pc|%s\r\n" % win_path(game) in ini(folder),
          "the --pc folder is written to [Games] whole: %r" % ini(folder)[:400])
    check(not re.match(r"^\d+ \d+ ", out), "a folder name holding --vkprobe starts no probe")


# The test's French: texts of the game page, so that the screenshot shows them translated.
FRENCH = """# Lanthorn's game page in French, for the tests
Your games = Vos jeux
Library = Bibliothèque
Save = Enregistrer
PLAY = JOUER
Port not found = Port introuvable
Show = Afficher
Remove from list = Retirer de la liste
Add a game folder... = Ajouter un dossier de jeu...
Add an Xbox disc image... = Ajouter une image disque Xbox...
Saldris  -  Xbox = Saldris  -  Xbox
not playable yet = pas encore jouable
This game's page isn't built into this Lanthorn yet. = La page de ce jeu n'existe pas encore dans ce Lanthorn.
Rated: %s = Noté : %d
"""


def page_shots():
    """The game page as a user sees it: zoom 1 and 1.5, with and without a backdrop picture, in
    English and with a lang\\fr.txt, and one pass with SDL's default renderer."""
    saldris = win_path(os.path.join(FIXTURES, "folders", "saldris"))
    runs = [
        ("page-en-zoom1", "en", False, (880, 640), False),
        ("page-en-zoom1.5-backdrop", "en", True, (1320, 960), False),
        ("page-fr-zoom1-backdrop", "fr", True, (880, 640), False),
        ("page-fr-zoom1.5", "fr", False, (1320, 960), False),
        ("page-en-zoom1-backdrop-default-renderer", "en", True, (880, 640), True),
    ]
    for name, language, backdrop, size, default_renderer in runs:
        folder = launcher_folder(name)
        with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
            f.write(("[Launcher]\r\nLanguage=%s\r\n[Games]\r\nGame = saldris-xbox|%s\r\n" % (language, saldris))
                    .encode("latin-1"))
        os.makedirs(os.path.join(folder, "lang"))
        with open(os.path.join(folder, "lang", "fr.txt"), "wb") as f:
            f.write(FRENCH.encode("utf-8"))
        if backdrop:
            os.makedirs(os.path.join(folder, "QuennetFix", "backgrounds"))
            shutil.copy(os.path.join(PICTURES, "b.png"), os.path.join(folder, "QuennetFix", "backgrounds"))
        started_at = time.time()
        proc = start(folder, default_renderer=default_renderer, LANTHORN_PAGE="1", QUENNETFIX_GAME="0")
        rect = opened(proc, name + ": the window opens")
        if not rect:
            continue
        if size != (880, 640):
            rc, rect = helper("resize", *size)
        time.sleep(4 if backdrop else 2)
        spread = window_shot(rect, os.path.join(WORK, name + ".png"))
        check(rect[2:] == size and spread > 0.03,
              "%s: the page is drawn at %s (pixel spread %.3f, %.1f s after start)" %
              (name, rect[2:], spread, time.time() - started_at))
        if language == "fr":
            check(ini_value(folder, "Launcher", "Language") == "fr", name + ": the language stays fr")
        finish(proc, name)
    # The French file's entry whose conversions differ is ignored with a line on standard error.
    folder = os.path.join(WORK, "page-fr-zoom1-backdrop")
    p = subprocess.run([WINE_RUN, os.path.join(folder, "Lanthorn.exe")],
                       env=environment(LANTHORN_PAGE="1", QUENNETFIX_SAVE_AND_EXIT="1"), capture_output=True,
                       timeout=60)
    err = p.stderr.decode("utf-8", "replace")
    check("Rated: %s: the translation changes the text's printf conversions, so it is not used." in err,
          "an entry that changes its printf conversions is ignored with a log line: %r" % err[-300:])


def game_art_backdrop():
    """The third game's own picture behind its page: "[Background] Show=art" and a copy of the game
    whose UI\options.BFF holds one 32-bit picture of a single colour (blue, green, red bytes)."""
    name = "page-game-art"
    copy = os.path.join(WORK, name + "-saldris")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(os.path.join(FIXTURES, "folders", "saldris"), copy)
    width, height = 256, 192
    header = (352888).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") + \
        (10).to_bytes(4, "little") + bytes(112)
    os.makedirs(os.path.join(copy, "UI"), exist_ok=True)
    with open(os.path.join(copy, "UI", "options.BFF"), "wb") as f:
        f.write(bytes(3968) + header + bytes([40, 200, 230, 0]) * (width * height))
    folder = launcher_folder(name)
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(("[Launcher]\r\nLanguage=en\r\n[Games]\r\nGame = saldris-xbox|%s\r\n" % win_path(copy))
                .encode("latin-1"))
    with open(os.path.join(folder, "launcher.ini"), "wb") as f:
        f.write(b"[Background]\r\nShow=art\r\n")
    proc = start(folder, LANTHORN_PAGE="1", QUENNETFIX_GAME="0")
    rect = opened(proc, name + ": the window opens")
    if not rect:
        return
    time.sleep(4)
    shot = os.path.join(WORK, name + ".png")
    window_shot(rect, shot)
    # The picture's colour (red 230, green 200, blue 40) in the window's lower half, where the page
    # leaves the backdrop visible between its controls: red and green well above blue.
    p = subprocess.run(["convert", shot, "-gravity", "south", "-crop", "100%x40%+0+0", "+repage", "-resize", "1x1!",
                        "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                       capture_output=True, timeout=30)
    r, g, b = (int(v) for v in p.stdout.decode().split())
    check(r > b + 25 and g > b + 20, "%s: the game's picture shows behind the page (mean colour %d %d %d)" %
          (name, r, g, b))
    finish(proc, name)


def first_run_shot(name, what):
    folder = launcher_folder(name)
    proc = start(folder)
    rect = opened(proc, "the window opens " + what)
    if not rect:
        return
    time.sleep(3)
    window_shot(rect, os.path.join(WORK, name + ".png"))
    finish(proc, name)


def japanese_first_run(font):
    """The first-run question without a CJK font of Windows (the shot cjk-first-run-embedded.png:
    the Japanese, Chinese and Korean names drawn with the launcher's own glyphs), and with a Japanese
    font installed in the prefix (cjk-first-run.png: the Japanese name drawn with its glyphs)."""
    p = subprocess.run([WINE_RUN, "winepath", "-u", "C:\\windows\\Fonts"], env=environment(), capture_output=True,
                       timeout=60)
    fonts = p.stdout.decode().strip()
    target = os.path.join(fonts, "meiryo.ttc")
    if not fonts or not os.path.isdir(fonts):
        check(False, "the prefix's Fonts folder is found: %r" % fonts)
        return
    windows_cjk = [f for f in os.listdir(fonts) if f.lower() in
                   ("yugothm.ttc", "meiryo.ttc", "msgothic.ttc", "malgun.ttf", "gulim.ttc", "msyh.ttc", "simsun.ttc",
                    "simhei.ttf")]
    check(not windows_cjk, "the prefix has no CJK font of Windows: %s" % windows_cjk)
    first_run_shot("cjk-first-run-embedded", "without a CJK font")
    shutil.copy(font, target)
    try:
        first_run_shot("cjk-first-run", "with the Japanese font")
    finally:
        os.remove(target)


def probe_runs():
    folder = launcher_folder("probe")
    rc, out = run(folder, ["--vkprobe"])
    check(rc == 0 and re.fullmatch(r"\d+ \d+ \S.*", out) is not None, "--vkprobe prints its line: %r" % out)
    rc, out = run(folder, ["--vkprobe"], QUENNETFIX_NO_VULKAN="")
    check(rc == 0 and out == "none", "--vkprobe without Vulkan prints none: %r" % out)


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"], env=environment(), timeout=120)
    try:
        probe_runs()
        save_and_exit_runs()
        install_runs()
        window_and_saved_state()
        fullscreen_toggles()
        borderless_window()
        saved_states_at_start()
        page_shots()
        game_art_backdrop()
        japanese_first_run(CJK_FONT)
    finally:
        for proc in started:
            if proc.poll() is None:
                proc.kill()
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
