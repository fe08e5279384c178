"""Black-box runs of Lanthorn.exe on the PC edition's pages under Wine, with a stand-in PC edition
folder (pc_standin.exe): a picture of every tab of the fix's settings, the tabs tried with clicks as
a new user would and saved, the first-run page with copies found through the registry, setting the
fix up and removing it again, and damaged or out-of-range input.

    fixtabs_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <pc_standin.exe> <work folder>

The pictures are kept in the work folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import blackbox_common as bb
from blackbox_common import check, failures, win_path

WINE_RUN, BIN, HELPER, STANDIN, WORK = sys.argv[1:6]
TAG = "Lanthorn tabs %d" % os.getpid()
WIDTH, HEIGHT = 1280, 800
made_settings = []
made_keys = []
read = bb.read_bytes
write = bb.write_bytes


def environment(**extra):
    env = bb.environment(drop=("WINEDLLOVERRIDES", "QUENNETFIX_TAB", "QUENNETFIX_SCROLL_Y", "QUENNETFIX_SCROLL_END"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env.update(extra)
    return env


def wine(*args, timeout=120, **env):
    # The output goes through files, not pipes: a program that starts the prefix's wineserver hands
    # it its output handles, and a pipe would then stay open for as long as the wineserver runs
    # (while a launcher started alongside does), so that its end is never seen.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run([WINE_RUN, *args], env=environment(**env), stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def helper(*args):
    try:
        rc, out, _ = wine(HELPER, *map(str, args), timeout=150)  # Wine starts slowly on a busy machine
    except subprocess.TimeoutExpired:
        return None
    parts = out.split()
    if len(parts) >= 5 and parts[0] == "client":
        return tuple(int(v) for v in parts[1:5])
    return rc


def launcher_folder(name):
    folder = bb.launcher_folder(WORK, BIN, name)
    shutil.copytree(os.path.join(BIN, "Quennet-PC"), os.path.join(folder, "Quennet-PC"))
    write(os.path.join(folder, "Lanthorn.ini"), b"[Launcher]\r\nLanguage=en\r\n[Updates]\r\nCheck=0\r\n")
    return folder


def snapshot(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, folder)] = read(p)
    return out


def make_game(name, *options):
    folder = os.path.join(WORK, "games", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    made_settings.append("%s %s" % (TAG, name))
    rc, _, err = wine(STANDIN, win_path(folder), "--input-ini", "--settings-folder", made_settings[-1], *options)
    check(rc == 0, "the stand-in game %s is made (%s)" % (name, err.strip()[-200:]))
    return folder, os.path.join(DOCUMENTS, made_settings[-1])


class Window:
    """One launcher run with its window at WIDTH x HEIGHT."""

    def __init__(self, lanthorn, *args, size=(WIDTH, HEIGHT), **env):
        self.proc = subprocess.Popen([WINE_RUN, os.path.join(lanthorn, "Lanthorn.exe"), *args],
                                     env=environment(**env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.rect = helper("wait", "30000")
        if not isinstance(self.rect, tuple) and self.proc.poll() is None:
            # The first start in a prefix can take longer than that on a busy machine.
            self.rect = helper("wait", "60000")
        if not isinstance(self.rect, tuple):
            self.rect = None
            self.proc.kill()
            self.proc.wait()
            return
        time.sleep(1.5)
        for _ in range(5):  # the first frames may still set the window's own size
            helper("resize", *size)
            time.sleep(1.0)
            self.rect = helper("wait", "5000")
            if isinstance(self.rect, tuple) and self.rect[2:] == size:
                break
        check(isinstance(self.rect, tuple) and self.rect[2:] == size,
              "the window takes the tests' size (%s)" % (self.rect,))
        time.sleep(1.0)

    def click(self, x, y, wait=0.8):
        """A left click at a point of the client area, as the desktop's pointer gives it."""
        env = dict(os.environ, DISPLAY=bb.display())
        sx, sy = self.rect[0] + x, self.rect[1] + y
        for args in (["mousemove", str(sx), str(sy)], ["mousedown", "1"], ["mouseup", "1"]):
            subprocess.run(["xdotool", *args], env=env, timeout=30)
            time.sleep(0.25)
        time.sleep(wait)

    def scroll(self, notches, x=640, y=450):
        """The wheel turned down (positive) or up at a point of the client area."""
        env = dict(os.environ, DISPLAY=bb.display())
        subprocess.run(["xdotool", "mousemove", str(self.rect[0] + x), str(self.rect[1] + y)], env=env, timeout=30)
        for _ in range(abs(notches)):
            subprocess.run(["xdotool", "click", "5" if notches > 0 else "4"], env=env, timeout=30)
            time.sleep(0.1)
        self.park()
        time.sleep(1.0)

    def park(self):
        """The pointer leaves the page, so that no control under it is lit in a picture."""
        env = dict(os.environ, DISPLAY=bb.display())
        subprocess.run(["xdotool", "mousemove", str(self.rect[0] + 1150), str(self.rect[1] + 400)], env=env,
                       timeout=30)
        time.sleep(0.5)

    def shows(self, name, reference, box, same=True, seconds=20):
        """Pictures of the window until the box matches the reference's (or, with same=False, differs
        from it); False when it doesn't within the time."""
        self.park()
        end = time.time() + seconds
        while True:
            path = self.picture(name)
            if (changed_box(path, reference, box) is None) == same:
                return True
            if time.time() > end:
                return False
            time.sleep(0.3)

    def picture(self, name, park=False):
        if park:
            self.park()
        path = os.path.join(WORK, name + ".png")
        bb.grab_screen(path, attempts=5, must=True)
        x, y, w, h = self.rect
        subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True,
                       timeout=30)
        return path

    def close(self, what):
        bb.finish(self.proc, what, lambda: helper("close"))


def tab_pictures():
    lanthorn = launcher_folder("pictures")
    game, _ = make_game("pictures")
    labels = ["display", "graphics", "controls", "audio", "gameplay", "mods", "about"]
    for tab, label in enumerate(labels):
        w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB=str(tab))
        check(w.rect is not None, "the %s tab opens" % label)
        if w.rect:
            w.picture("tab-%d-%s" % (tab, label))
            w.close("the %s tab" % label)


# Where the controls are in the window at WIDTH x HEIGHT (client coordinates).
FIRST_COMBO = (765, 326)      # Preset on the Graphics tab, Display mode on the Display tab
PRESET_ORIGINAL = (650, 376)
MODE_ENTRY_Y = {"borderless": 375, "fullscreen": 411, "windowed": 447}
SAVE = (951, 732)
PLAY = (1135, 732)
SET_UP = (448, 572)
PLAY_BOX = (1040, 705, 190, 55)
REMOVE_FIX = (399, 614)       # at the end of the About tab
REMOVE = (430, 490)
CLOSE = (430, 534)
TABS_BOX = (300, 212, 680, 28)
PANEL_BOX = (280, 190, 280, 480)  # the folders and the left of their buttons (whose shine moves)           # the first entry's button on the first-run page, scrolled to its end


def mean(path, box):
    x, y, w, h = box
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                        "-format", "%[fx:mean]", "info:"], capture_output=True, timeout=30)
    return float(p.stdout.decode() or 0)


def ini_value(text, section, key):
    """The value of the key in the section of an ini text, or None."""
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
        elif "=" in line and current == section and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].split(";")[0].strip()
    return None


def clicks_and_saves():
    lanthorn = launcher_folder("clicks")
    game, _ = make_game("clicks")
    ini = os.path.join(game, "QuennetFix.ini")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="1")
    if not w.rect:
        return
    w.click(*FIRST_COMBO)
    w.picture("clicks-preset-list")
    w.click(*PRESET_ORIGINAL)
    w.picture("clicks-preset-original")
    w.click(*SAVE, wait=1.5)
    text = bb.read_text(ini)
    for key in ("MSAA", "AnisotropicFiltering", "Sharpening"):
        check(ini_value(text, "Graphics", key) == "0", "preset Original and Save: %s is 0 (%r)" %
              (key, ini_value(text, "Graphics", key)))

    w.close("the graphics tab tried with clicks")
    # The display tab in a run of its own: the page opens on it, as after a click on its caption.
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="0")
    if not w.rect:
        return
    w.click(*FIRST_COMBO)
    w.click(FIRST_COMBO[0] - 120, MODE_ENTRY_Y["fullscreen"], wait=1.5)
    w.picture("clicks-fullscreen")
    w.click(*SAVE, wait=1.5)
    text = bb.read_text(ini)
    check(ini_value(text, "Graphics", "DisplayMode") == "fullscreen", "fullscreen is saved (%r)" %
          ini_value(text, "Graphics", "DisplayMode"))
    check(ini_value(text, "Graphics", "RefreshRate") == "60",
          "fullscreen and Save: RefreshRate is the screen's rate that fits 60 fps (%r)" %
          ini_value(text, "Graphics", "RefreshRate"))
    check(ini_value(text, "Graphics", "Screen") == "main", "and Screen is main (%r)" % ini_value(text, "Graphics", "Screen"))

    w.click(*FIRST_COMBO)
    w.click(FIRST_COMBO[0] - 120, MODE_ENTRY_Y["borderless"])
    w.click(*SAVE, wait=1.5)
    text = bb.read_text(ini)
    check(ini_value(text, "Graphics", "DisplayMode") == "borderless" and
          ini_value(text, "Graphics", "RefreshRate") == "0",
          "borderless and Save: RefreshRate is 0 (%r)" % ini_value(text, "Graphics", "RefreshRate"))
    w.close("the display tab tried with clicks")


UNINSTALL = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"


def add_uninstall_key(name, folder):
    rc, _, err = wine("reg", "add", UNINSTALL + name, "/v", "DisplayName", "/d", "Quennet (tabs test)", "/f")
    rc2, _, _ = wine("reg", "add", UNINSTALL + name, "/v", "InstallLocation", "/d", win_path(folder), "/f")
    check(rc == 0 and rc2 == 0, "the uninstall key %s is added (%s)" % (name, err.strip()[-200:]))
    made_keys.append(name)


def remove_uninstall_keys():
    for name in made_keys:
        wine("reg", "delete", UNINSTALL + name, "/f")
    del made_keys[:]


def first_run():
    lanthorn = launcher_folder("firstrun")
    game, _ = make_game("found")
    before = snapshot(game)
    add_uninstall_key("Quennet tabs test 1", game)
    # After the set-up the page shows the fix's tabs, at the end of the About tab.
    w = Window(lanthorn, LANTHORN_PAGE="1", QUENNETFIX_TAB="6", QUENNETFIX_SCROLL_END="1")
    if not w.rect:
        return
    w.scroll(20)
    w.picture("firstrun-found")
    w.click(*SET_UP, wait=3)
    w.picture("firstrun-set-up")
    payload = os.path.join(lanthorn, "Quennet-PC", "pcfix")
    check(all(read(os.path.join(game, f)) == read(os.path.join(payload, f)) for f in
              ("QuennetFix.dll", "d3d8.dll", "dinput8.dll")), "Set up Quennet Fix here puts the fix into the folder")
    shown = w.picture("firstrun-play")
    play_before, tabs_before = mean(shown, PLAY_BOX), mean(shown, TABS_BOX)
    w.click(*REMOVE_FIX, wait=2)
    w.picture("about-remove-question")
    w.click(*REMOVE, wait=2)
    w.picture("about-removed")
    w.click(*CLOSE, wait=1.5)
    after = w.picture("about-after-removal")
    check(snapshot(game) == before, "the removal leaves the folder as it was before the set-up")
    check(mean(after, TABS_BOX) > tabs_before * 0.8, "Close ends the dialog (the page is not dimmed: %.3f, %.3f)" %
          (mean(after, TABS_BOX), tabs_before))
    check(mean(after, PLAY_BOX) < play_before * 0.8, "and PLAY is greyed (%.3f after %.3f)" %
          (mean(after, PLAY_BOX), play_before))
    w.close("the first-run page")


def changed_box(a, b, box):
    """The bounding box of the pixels in the box that differ between two pictures; None when none do."""
    x, y, w, h = box
    crop = ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
    p = subprocess.run(["convert", "(", a, *crop, ")", "(", b, *crop, ")", "-compose", "difference", "-composite",
                        "-colorspace", "gray", "-threshold", "12%", "-format", "%@", "info:"], capture_output=True,
                       timeout=30)
    text = p.stdout.decode().strip()
    try:
        size, bx, by = text.split("+")
        bw, bh = size.split("x")
        bw, bh = int(bw), int(bh)
    except ValueError:
        return None
    return None if bw <= 1 and bh <= 1 else text


def seven_found():
    """Six copies found and seven found look the same: the page lists six. An uninstall key naming a
    missing folder adds nothing."""
    lanthorn = launcher_folder("seven")
    add_uninstall_key("Quennet tabs gone", os.path.join(WORK, "games", "not-there"))
    pictures = []
    for count in (6, 7):
        while len(made_keys) < count + 1:
            game, _ = make_game("seven%d" % len(made_keys))
            add_uninstall_key("Quennet tabs seven %d" % len(made_keys), game)
        w = Window(lanthorn, LANTHORN_PAGE="1")
        if not w.rect:
            return
        w.scroll(30)
        pictures.append(w.picture("firstrun-found-%d" % count))
        w.close("%d copies found" % count)
    changed = changed_box(pictures[0], pictures[1], PANEL_BOX)
    check(changed is None, "seven copies found show six entries, as six do (changed: %s)" % changed)
    remove_uninstall_keys()


ACHIEVEMENTS = (b"[unlocked]\r\nfirst_blood = 2026-12-01 20:14\r\nnever_listed = 2026-12-02 10:00\r\n"
                b"[counters]\r\nenemies_defeated =   1099511627776\r\n[list]\r\n"
                b"first_blood = First blood | Defeat your first enemy.\r\n"
                b"no_bar = A name without a description\r\n"
                b"secret = The secret level | Find the hidden way in.\r\n"
                b"[other]\r\nenemies_defeated = 5\r\n")


def gameplay_picture(lanthorn, game, name, data):
    write(os.path.join(game, "QuennetFix", "achievements.txt"), data)
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="4")
    if w.rect:
        w.scroll(30)
        w.picture(name)
        w.close("the Gameplay tab with %s" % name)


def achievements_and_bad_input():
    lanthorn = launcher_folder("bad")
    game, _ = make_game("bad")
    gameplay_picture(lanthorn, game, "gameplay-achievements", ACHIEVEMENTS)
    gameplay_picture(lanthorn, game, "gameplay-achievements-10mb", (b"[list]\r\n" + b"x" * 80 + b"\r\n") * 120000)
    gameplay_picture(lanthorn, game, "gameplay-achievements-long-lines",
                     b"[unlocked]\r\n" + b"a" * 600 + b" = yes\r\n[list]\r\nlong = " + b"N" * 600 + b" | " +
                     b"d" * 600 + b"\r\n")

    ini = os.path.join(game, "QuennetFix.ini")
    write(ini, b"[Graphics]\r\nColourLook=film\r\nColourLookStrength=5\r\nMSAA=3\r\nAnisotropicFiltering=12\r\n"
               b"[Video]\r\nCutsceneAudioDelay=900\r\nMovieDisplay=zoom\r\n"
               b"[Gameplay]\r\nDamageTaken=9999\r\n")
    before = read(ini)
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="1")
    if not w.rect:
        return
    w.picture("graphics-out-of-range")
    w.close("out-of-range values")
    check(read(ini) == before, "opening the tabs of out-of-range values writes nothing")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="1", QUENNETFIX_SCROLL_END="1")
    if not w.rect:
        return
    w.picture("graphics-out-of-range-end")
    w.click(*SAVE, wait=1.5)
    w.close("out-of-range values saved")
    text = bb.read_text(ini)
    check(ini_value(text, "Video", "CutsceneAudioDelay") == "900",
          "a sound delay above the slider's range is kept as loaded (%r)" % ini_value(text, "Video", "CutsceneAudioDelay"))
    check(ini_value(text, "Graphics", "ColourLookStrength") == "5",
          "a look strength below the slider's range is kept as loaded (%r)" %
          ini_value(text, "Graphics", "ColourLookStrength"))
    check(ini_value(text, "Video", "MovieDisplay") == "auto", "a movie display of zoom is saved as Fit (%r)" %
          ini_value(text, "Video", "MovieDisplay"))


PAD_SCRIPT_NAME = "pad.testpad"
MOVES = ["SpeedAttack", "PhysicalAttack", "Parry", "FierceAttack", "JumpBack", "Action", "Special", "RangedAttack",
         "KillingMove"]
# The Controls tab at QUENNETFIX_SCROLL_Y=300: "Set all, one by one" and "Original layout".
SET_ALL = (378, 608)
ORIGINAL_LAYOUT = (542, 608)


def pad(script, text, seconds):
    """Gives the launcher's test pad a script and waits until it has been read and played."""
    write(script, text.encode())
    check(bb.wait_for(lambda: not os.path.exists(script), 20), "the test pad reads %r" % text)
    time.sleep(seconds)


def buttons(ini, section="GamepadButtons"):
    text = bb.read_text(ini)
    return [ini_value(text, section, m) for m in MOVES]


def saved(w, read_values, want):
    """Save, then the values read_values() gives once the files hold them (or after 15 s)."""
    w.click(*SAVE, wait=0.5)
    bb.wait_for(lambda: read_values() == want, 15)
    return read_values()


def pad_capture():
    """Buttons set with the virtual test pad: the whole map one by one, a trigger held, a press too
    soon after a step, and a swap, each saved with Save."""
    lanthorn = launcher_folder("pad")
    game, _ = make_game("pad")
    ini = os.path.join(game, "QuennetFix.ini")
    script = os.path.join(WORK, PAD_SCRIPT_NAME)
    if os.path.exists(script):
        os.remove(script)
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="2", QUENNETFIX_SCROLL_Y="300",
               LANTHORN_TEST_PAD=win_path(script))
    if not w.rect:
        return
    w.picture("pad-before")
    w.click(*SET_ALL, wait=1.0)
    w.picture("pad-set-all")
    pad(script, "B @1 A @1 Y @1 X @1 RB @1 LB @1 RS @1 RT=25000 @1 RT=0 @0.1 LT=25000 @1 LT=0", 11)
    w.picture("pad-set-all-done")
    got = saved(w, lambda: buttons(ini), ["B", "A", "Y", "X", "RB", "LB", "RS", "RT", "LT"])
    check(got == ["B", "A", "Y", "X", "RB", "LB", "RS", "RT", "LT"],
          "Set all, one by one and nine presses give the map after Save (%s)" % got)

    # A trigger held at 25,000 assigns once; 8,000 does not re-arm it, 7,999 does.
    w.click(*ORIGINAL_LAYOUT)
    w.click(*SET_ALL, wait=1.0)
    pad(script, "LT=25000 @1 LT=8000 @1 LT=25000 @1 LT=7999 @1 LT=25000 @1 LT=0 @1 BACK", 7)
    got = saved(w, lambda: buttons(ini), ["B", "LT", "X", "Y", "LB", "RB", "LS", "A", "RT"])
    check(got == ["B", "LT", "X", "Y", "LB", "RB", "LS", "A", "RT"],
          "a trigger held at 25,000 assigns LT once and again only after 7,999 (%s)" % got)

    # X on the move that holds A swaps the two; Y, pressed with it, is too soon after that step. (The
    # test pad's changes reach the launcher once a frame, so a gap shorter than a frame can't be set.)
    w.click(*ORIGINAL_LAYOUT)
    w.click(*SET_ALL, wait=1.0)
    pad(script, "X @0 Y @1 BACK", 3)
    w.picture("pad-swap")
    got = saved(w, lambda: buttons(ini), ["X", "B", "A", "Y", "LB", "RB", "LS", "LT", "RT"])
    check(got == ["X", "B", "A", "Y", "LB", "RB", "LS", "LT", "RT"],
          "X on the move holding A swaps them, and a press together with a step is ignored (%s)" % got)

    # Another tab ends a capture: back on the Controls tab a press assigns nothing. The capture ends
    # once its page has gone undrawn for a few frames; on a busy machine the launcher can take its
    # clicks seconds late, so each step waits until the window shows it.
    w.click(*ORIGINAL_LAYOUT)
    idle = w.picture("pad-idle", park=True)
    w.click(*SET_ALL)
    check(w.shows("pad-capturing", idle, CONTROLS_HINT, same=False), "Set all shows the capture's hint")
    w.click(*TAB_CAPTION["audio"])
    check(w.shows("pad-audio", idle, TABS_BOX, same=False), "the Audio tab is shown")
    time.sleep(1.0)
    w.click(*TAB_CAPTION["controls"])
    check(w.shows("pad-back", idle, TABS_BOX), "the Controls tab is shown again")
    check(w.shows("pad-back", idle, CONTROLS_HINT), "and its hint is the one without a capture")
    pad(script, "RS", 1.5)
    w.picture("pad-after-tab")
    got = saved(w, lambda: buttons(ini), ["A", "B", "X", "Y", "LB", "RB", "LS", "LT", "RT"])
    check(got == ["A", "B", "X", "Y", "LB", "RB", "LS", "LT", "RT"],
          "another tab ends the capture (%s)" % got)
    w.close("the Controls tab with the test pad")


def pad_names():
    """A PlayStation 5 pad (by its USB ids) gets PlayStation names and the hint line's chord."""
    lanthorn = launcher_folder("padnames")
    game, _ = make_game("padnames")
    script = os.path.join(WORK, PAD_SCRIPT_NAME)
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="2", QUENNETFIX_SCROLL_Y="150",
               LANTHORN_TEST_PAD=win_path(script))
    if not w.rect:
        return
    pad(script, "DOWN", 1.5)
    xbox = w.picture("pad-names-xbox")
    pad(script, "PAD=054C:0CE6 @2 DOWN", 3)
    ps5 = w.picture("pad-names-playstation")
    check(changed_box(xbox, ps5, (585, 260, 215, 380)) is not None, "a PlayStation 5 pad renames the buttons")
    check(changed_box(xbox, ps5, (230, 725, 640, 30)) is not None, "and the hint line")
    w.close("the Controls tab with a PlayStation 5 pad")


def key(*names):
    env = dict(os.environ, DISPLAY=bb.display())
    for name in names:
        subprocess.run(["xdotool", "key", name], env=env, timeout=30)
        time.sleep(0.6)


# The Controls tab at QUENNETFIX_SCROLL_Y=1000: keyboard rows' buttons.
KEY_ROWS = {"MoveBack": 304, "MoveLeft": 351, "SpeedAttack": 495, "Parry": 591}
KEY_X = 728
TAB_CAPTION = {"controls": (538, 225), "audio": (635, 225)}
CONTROLS_HINT = (290, 515, 680, 45)  # the Controls tab's hint line below the buttons, scrolled by 300


def key_capture():
    """Key bindings captured with keys from xdotool, then saved."""
    lanthorn = launcher_folder("keys")
    game, _ = make_game("keys")
    ini = os.path.join(game, "QuennetFix.ini")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="2", QUENNETFIX_SCROLL_Y="1000")
    if not w.rect:
        return
    row = lambda name: (KEY_X - 60, KEY_ROWS[name] - 8, 120, 16)
    shown = w.picture("keys-before")
    idle = mean(shown, row("MoveLeft"))

    w.click(KEY_X, KEY_ROWS["MoveBack"])
    key("F11")
    w.click(KEY_X, KEY_ROWS["MoveLeft"])
    key("F10")
    waiting = w.picture("keys-f10-waiting")
    check(mean(waiting, row("MoveLeft")) > idle * 1.5, "F10 keeps the capture waiting (%.3f against %.3f)" %
          (mean(waiting, row("MoveLeft")), idle))
    key("Escape")
    w.click(KEY_X, KEY_ROWS["SpeedAttack"])
    key("space")
    w.picture("keys-after")
    check(w.rect == helper("wait", "5000"), "F11 during a capture leaves the window as it was")
    got = saved(w, lambda: [ini_value(bb.read_text(ini), "Keyboard", k) for k in ("MoveBack", "MoveLeft", "SpeedAttack")],
                ["F11", "A", "Space"])
    check(got[0] == "F11", "F11 becomes the binding F11 (%r)" % got[0])
    check(got[1] == "A", "F10 then Escape leave the binding as it was (%r)" % got[1])
    check(got[2] == "Space", "Space replaces Mouse1, Enter (%r)" % got[2])
    w.close("the key bindings")


# The Mods tab at the top.
ADD_MOD = (381, 526)
# The data mods' rows below the buttons: the first row's Down (after "1. Second") and Remove (after
# "1. MyMod"), the second row's Up; Cancel of the code mod's question.
SECOND_UP, FIRST_DOWN, FIRST_REMOVE = (459, 622), (462, 575), (574, 575)
CODE_CANCEL = (592, 524)


def make_zip(path, entries):
    import zipfile
    with zipfile.ZipFile(path, "w") as z:
        for name, data in entries:
            z.writestr(name, data)
    return path


def add_mod_zip(w, zip_path, name):
    """"Add a mod (.zip)..." and the zip's path typed into Wine's file dialog."""
    env = dict(os.environ, DISPLAY=bb.display())
    w.click(*ADD_MOD, wait=3.0)
    bb.grab_screen(os.path.join(WORK, name + "-dialog.png"), attempts=5)
    subprocess.run(["xdotool", "type", "--delay", "40", win_path(zip_path)], env=env, timeout=60)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Return"], env=env, timeout=30)
    time.sleep(3.0)


def mods_as_user():
    """The Mods tab as a new user meets it: two data mods added through the file dialog, a code mod
    asked about and cancelled, the order changed and a mod removed."""
    lanthorn = launcher_folder("mods")
    game, _ = make_game("mods")
    ini = os.path.join(game, "QuennetFix.ini")
    mods = os.path.join(game, "QuennetFix", "mods")
    zips = os.path.join(WORK, "zips")
    os.makedirs(zips, exist_ok=True)
    my = make_zip(os.path.join(zips, "MyMod.zip"), [("Data/Sound/hit.wav", b"RIFF"), ("readme.txt", b"hello")])
    second = make_zip(os.path.join(zips, "Second.zip"), [("Second/Data/Textures/a.dds", b"DDS ")])
    code = make_zip(os.path.join(zips, "CodeMod.zip"), [("CodeMod.dll", b"MZ"), ("CodeMod.ini", b"[Mod]\r\nName=Code\r\n")])
    # The fix's own settings file is there, as after its set-up: the tab writes to it.
    write(ini, b"[Graphics]\r\nDisplayMode=borderless\r\n")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="5")
    if not w.rect:
        return
    add_mod_zip(w, my, "mods-add-mymod")
    w.picture("mods-added-mymod")
    text = bb.read_text(ini)
    check(read(os.path.join(mods, "MyMod", "Data", "Sound", "hit.wav")) == b"RIFF",
          "a data mod zip added through the file dialog is written to QuennetFix\\mods\\MyMod\\Data")
    check(ini_value(text, "DataMods", "MyMod") == "1", "[DataMods] MyMod = 1 (%r)" % ini_value(text, "DataMods", "MyMod"))
    check(ini_value(text, "ModOrder", "Order") == "MyMod", "[ModOrder] Order = MyMod (%r)" %
          ini_value(text, "ModOrder", "Order"))
    add_mod_zip(w, second, "mods-add-second")
    w.picture("mods-added-second")
    check(ini_value(bb.read_text(ini), "ModOrder", "Order") == "MyMod|Second",
          "a second data mod comes after the first (%r)" % ini_value(bb.read_text(ini), "ModOrder", "Order"))

    before = snapshot(game)
    add_mod_zip(w, code, "mods-add-code")
    w.picture("mods-code-question")
    w.click(*CODE_CANCEL, wait=1.5)
    w.picture("mods-code-cancelled")
    check(snapshot(game) == before, "a code mod zip asks first, and Cancel writes nothing")

    w.click(*SECOND_UP, wait=1.0)
    check(ini_value(bb.read_text(ini), "ModOrder", "Order") == "Second|MyMod",
          "Up rewrites the order (%r)" % ini_value(bb.read_text(ini), "ModOrder", "Order"))
    w.click(*FIRST_DOWN, wait=1.0)
    check(ini_value(bb.read_text(ini), "ModOrder", "Order") == "MyMod|Second",
          "Down rewrites the order (%r)" % ini_value(bb.read_text(ini), "ModOrder", "Order"))
    w.click(*FIRST_REMOVE, wait=2.0)
    w.picture("mods-removed")
    text = bb.read_text(ini)
    check(not os.path.exists(os.path.join(mods, "MyMod")), "Remove takes the mod's folder away")
    check(ini_value(text, "DataMods", "MyMod") is None and ini_value(text, "ModOrder", "Order") == "Second",
          "and deletes its key (%r, %r)" % (ini_value(text, "DataMods", "MyMod"), ini_value(text, "ModOrder", "Order")))
    w.close("the Mods tab tried as a user")


def mods_bad_input():
    """500 data mods, a code mod description of 1 MB: the tab opens and the window answers."""
    lanthorn = launcher_folder("modsbad")
    game, _ = make_game("modsbad")
    mods = os.path.join(game, "QuennetFix", "mods")
    for i in range(500):
        write(os.path.join(mods, "mod%03d" % i, "Data", "a.dds"), b"x")
    write(os.path.join(mods, "Huge.dll"), b"MZ")
    write(os.path.join(mods, "Huge.ini"), b"[Mod]\r\nName=Huge\r\nDescription=" + b"d" * (1 << 20) + b"\r\n")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="5")
    if not w.rect:
        return
    w.picture("mods-500")
    w.scroll(40)
    w.picture("mods-500-scrolled")
    w.close("500 data mods and a 1 MB description")


def main():
    global DOCUMENTS
    os.makedirs(WORK, exist_ok=True)
    rc, out, _ = wine(STANDIN, "--documents")
    DOCUMENTS = os.path.realpath(out.strip())
    check(rc == 0 and os.path.isdir(DOCUMENTS), "the Documents folder is %s" % DOCUMENTS)
    steps = sys.argv[6:] or ["tab_pictures", "clicks_and_saves", "first_run", "seven_found",
                              "achievements_and_bad_input"]
    try:
        for step in steps:
            globals()[step]()
    finally:
        remove_uninstall_keys()
        for name in made_settings:
            shutil.rmtree(os.path.join(DOCUMENTS, name), ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
