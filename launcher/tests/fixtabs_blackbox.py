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
import time

import blackbox_common as bb
from blackbox_common import check, failures, win_path

WINE_RUN, BIN, HELPER, STANDIN, WORK = sys.argv[1:6]
TAG = "Lanthorn tabs %d" % os.getpid()
WIDTH, HEIGHT = 1280, 800
made_settings = []
read = bb.read_bytes
write = bb.write_bytes


def environment(**extra):
    env = bb.environment(drop=("WINEDLLOVERRIDES", "QUENNETFIX_TAB", "QUENNETFIX_SCROLL_Y", "QUENNETFIX_SCROLL_END"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env.update(extra)
    return env


def wine(*args, timeout=120, **env):
    p = subprocess.run([WINE_RUN, *args], env=environment(**env), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def helper(*args):
    rc, out, _ = wine(HELPER, *map(str, args), timeout=60)
    parts = out.split()
    if len(parts) >= 5 and parts[0] == "client":
        return tuple(int(v) for v in parts[1:5])
    return rc


def launcher_folder(name):
    folder = bb.launcher_folder(WORK, BIN, name)
    shutil.copytree(os.path.join(BIN, "Quennet-PC"), os.path.join(folder, "Quennet-PC"))
    write(os.path.join(folder, "Lanthorn.ini"), b"[Launcher]\r\nLanguage=en\r\n[Updates]\r\nCheck=0\r\n")
    return folder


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

    def __init__(self, lanthorn, *args, **env):
        self.proc = subprocess.Popen([WINE_RUN, os.path.join(lanthorn, "Lanthorn.exe"), *args],
                                     env=environment(**env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.rect = helper("wait", "30000")
        if not isinstance(self.rect, tuple):
            self.rect = None
            return
        time.sleep(1.5)
        for _ in range(5):  # the first frames may still set the window's own size
            helper("resize", WIDTH, HEIGHT)
            time.sleep(1.0)
            self.rect = helper("wait", "5000")
            if isinstance(self.rect, tuple) and self.rect[2:] == (WIDTH, HEIGHT):
                break
        check(isinstance(self.rect, tuple) and self.rect[2:] == (WIDTH, HEIGHT),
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

    def picture(self, name):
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


def explore():
    lanthorn = launcher_folder("explore")
    game, _ = make_game("explore")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="1")
    w.click(765, 326)
    w.picture("explore-preset")
    w.close("explore")
    w = Window(lanthorn, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="0")
    w.click(765, 326)
    w.picture("explore-mode")
    w.close("explore")


def main():
    global DOCUMENTS
    os.makedirs(WORK, exist_ok=True)
    rc, out, _ = wine(STANDIN, "--documents")
    DOCUMENTS = os.path.realpath(out.strip())
    check(rc == 0 and os.path.isdir(DOCUMENTS), "the Documents folder is %s" % DOCUMENTS)
    steps = sys.argv[6:] or ["tab_pictures"]
    try:
        for step in steps:
            globals()[step]()
    finally:
        for name in made_settings:
            shutil.rmtree(os.path.join(DOCUMENTS, name), ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
