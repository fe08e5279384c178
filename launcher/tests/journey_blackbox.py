"""Black-box runs of the journey window of Lanthorn.exe under 32-bit Wine on the test display: a
picture of every tab (LANTHORN_JOURNEY=1, LANTHORN_JOURNEY_TAB=0 to 6), Escape back to the front
screen, the records of a port folder and of the PC fix read together, a title picked on the Deeds
tab, and damaged input (a 200 MB records.txt, 10,000-byte lines, tab numbers 9 and x).

    journey_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <work folder>

The pictures are kept in the work folder: journey-tab<N>.png, journey-back.png, journey-title.png,
journey-bad-<name>.png.
"""
import os
import re
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, win_path

WINE_RUN, BIN, HELPER, WORK = sys.argv[1:5]

ACHIEVEMENTS = (
    "[unlocked]\r\nregion_brennock = 2025-03-04 21:10\r\n\r\n"
    "[counters]\r\nenemies_defeated = 300\r\n\r\n"
    "[list]\r\nregion_brennock = Brennock | Complete Brennock.\r\nkills_250 = Slayer | Defeat 250 enemies.\r\n")


def environment(**extra):
    env = bb.environment(drop=("LANTHORN_JOURNEY_TAB", "LANTHORN_MAP_SALDRIS"))
    env["SDL_RENDER_DRIVER"] = "software"
    env.update(extra)
    return env


def helper_text(*args):
    # The answer goes through a file: a Wine server the helper starts keeps its pipes open.
    out_path = os.path.join(WORK, "helper.out")
    with open(out_path, "wb") as out:
        p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(), stdout=out,
                           stderr=subprocess.DEVNULL, timeout=120)
    return p.returncode, bb.read_text(out_path)


def helper(*args):
    rc, out = helper_text(*args)
    m = re.search(r"client (-?\d+) (-?\d+) (\d+) (\d+)", out)
    return rc, tuple(int(v) for v in m.groups()) if m else None


def window_shot(rect, path):
    """The window alone as PNG; returns its pixel spread (0 for a blank window)."""
    bb.grab_screen(path, attempts=5, must=True)
    x, y, w, h = rect
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], timeout=30, check=True)
    out = subprocess.run(["convert", path, "-format", "%[fx:standard_deviation]", "info:"], capture_output=True,
                         timeout=30)
    return float(out.stdout.decode() or 0)


def region_mean(path, w, h, x, y):
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-format",
                          "%[fx:mean]", "info:"], capture_output=True, timeout=30)
    return float(out.stdout.decode() or 0)


def differing_pixels(a, b):
    """Pixels that differ by more than a few percent (the backdrop behind the panel moves a little)."""
    out = subprocess.run(["compare", "-fuzz", "6%", "-metric", "AE", a, b, "null:"], capture_output=True, timeout=30)
    try:
        return int(float(out.stderr.decode().strip().split(" ")[0]))
    except ValueError:
        return 1 << 30


def same_pictures(a, b):
    return differing_pixels(a, b) < 200


def settled_shot(rect, path, first_wait=0):
    """The window once two pictures in a row agree (a slow machine presents the first frames late)."""
    time.sleep(first_wait)
    spread = window_shot(rect, path)
    for _ in range(10):
        time.sleep(0.7)
        spread = window_shot(rect, path + ".next.png")
        settled = same_pictures(path, path + ".next.png")
        os.replace(path + ".next.png", path)
        if settled:
            break
    return spread


class Run:
    """One launcher started on the journey; its standard error kept in the work folder."""

    def __init__(self, folder, name, **env):
        self.name = name
        self.err_path = os.path.join(WORK, name + ".err")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe")],
                                     env=environment(LANTHORN_JOURNEY="1", **env), stdout=subprocess.DEVNULL,
                                     stderr=self.err)
        _, self.rect = helper("wait", 30000)
        check(self.rect is not None, name + ": the window opens")

    def stderr(self):
        self.err.flush()
        return bb.read_text(self.err_path)

    def finish(self):
        if self.rect is None:
            self.proc.kill()
            self.err.close()
            return
        bb.finish(self.proc, self.name, lambda: helper("close"))
        self.err.close()


def journey_folder(name):
    folder = bb.launcher_folder(WORK, BIN, name)
    port = os.path.join(folder, "Belmark-Xbox")
    pc = os.path.join(folder, "pcgame")
    bb.write_bytes(os.path.join(port, "achievements.txt"), ACHIEVEMENTS.encode())
    bb.write_bytes(os.path.join(pc, "QuennetFix", "achievements.txt"), b"[list]\r\n")
    bb.write_bytes(os.path.join(pc, "quennet.exe"), b"MZ")
    # 30 records in two files: the same level twice (the smaller time is the best), one enemies
    # count beyond 32 bits.
    port_lines = ["; when | level | seconds | enemies | fate",
                  "2025-03-04 21:10 | region_brennock | 125 | 1099511627776 | 0",
                  "2025-03-05 10:00 | region_brennock | 95 | 12 | 1"]
    port_lines += ["2025-01-%02d 08:00 | region_harrowdale | %d | %d" % (d, 60 + d, d) for d in range(1, 15)]
    pc_lines = ["2024-12-%02d 09:00 | level_tarrow_keep | -1 | %d" % (d, d) for d in range(1, 15)]
    bb.write_bytes(os.path.join(port, "records.txt"), ("\r\n".join(port_lines) + "\r\n").encode())
    bb.write_bytes(os.path.join(pc, "QuennetFix", "records.txt"), ("\n".join(pc_lines) + "\n").encode())
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(("[Games]\r\nGame = quennet-pc|%s\r\n" % win_path(pc)).encode("latin-1"))
    return folder


def channel_means(path, w, h, x, y):
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-format",
                          "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"], capture_output=True, timeout=30)
    return [float(v) for v in out.stdout.decode().split()] or [0, 0, 0]


def map_colours(path):
    """The map at 880 x 640 spans about x 112-765, y 195-528 of the window: the sea left of the coast
    is bluer than the land, and the ragged border darker than the middle."""
    sea = channel_means(path, 12, 12, 125, 420)
    land = channel_means(path, 12, 12, 640, 230)
    edge = channel_means(path, 4, 60, 114, 300)
    share = lambda c: c[2] / max(1e-6, sum(c))
    check(share(sea) > share(land) + 0.02 and sum(land) > 0.9,
          "map: the sea is bluer than the land (blue share %.3f, land %.3f, land brightness %.2f)" %
          (share(sea), share(land), sum(land)))
    check(sum(edge) < 0.8 * sum(land), "map: the ragged border is darker than the middle (%.2f vs %.2f)" %
          (sum(edge), sum(land)))


def every_tab():
    folder = journey_folder("tabs")
    shots = []
    for tab in range(7):
        run = Run(folder, "tab %d" % tab, LANTHORN_JOURNEY_TAB=str(tab))
        if run.rect:
            path = os.path.join(WORK, "journey-tab%d.png" % tab)
            # The map's parchment is made on the first frames: the window shows nothing new meanwhile.
            spread = settled_shot(run.rect, path, first_wait=6 if tab == 2 else 0)
            if tab == 2:
                map_colours(path)
            shots.append(path)
            check(spread > 0.03, "tab %d: the window is drawn (pixel spread %.3f)" % (tab, spread))
            if tab == 6:
                # Escape leaves the journey for the front screen.
                helper("key", 27, 1)
                back = os.path.join(WORK, "journey-back.png")
                settled_shot(run.rect, back)
                check(not same_pictures(path, back), "Escape: the window changes to the front screen")
        run.finish()
    alike = [(a, b) for i, a in enumerate(shots) for b in shots[i + 1:] if same_pictures(a, b)]
    check(not alike, "every tab looks different (alike: %s)" % alike)
    # Two runs of the map draw the same picture.
    run = Run(folder, "map again", LANTHORN_JOURNEY_TAB="2")
    if run.rect:
        again = os.path.join(WORK, "journey-tab2-again.png")
        settled_shot(run.rect, again, first_wait=6)
        check(same_pictures(again, os.path.join(WORK, "journey-tab2.png")), "the map is the same in two runs")
    run.finish()


TITLE_LINE_Y = 273


def title_pick():
    folder = journey_folder("title")
    run = Run(folder, "title", LANTHORN_JOURNEY_TAB="0")
    if run.rect:
        settled_shot(run.rect, os.path.join(WORK, "journey-title.png"))
        helper("click", 540, 203)  # the "Your title" box
        settled_shot(run.rect, os.path.join(WORK, "journey-title-open.png"))
        helper("click", 400, TITLE_LINE_Y)  # its second line: Brennock
        settled_shot(run.rect, os.path.join(WORK, "journey-title.png"))
    run.finish()
    ini = bb.read_text(os.path.join(folder, "Lanthorn.ini"))
    check(re.search(r"\[Journey\][^\[]*Title=Brennock", ini) is not None,
          "picking a title writes [Journey] Title: %r" % ini[-200:])


def bad_input():
    folder = journey_folder("bad")
    saldris = os.path.join(folder, "SALDRIS-Xbox")
    bb.write_bytes(os.path.join(saldris, "achievements.txt"), ACHIEVEMENTS.encode())
    with open(os.path.join(saldris, "records.txt"), "wb") as f:
        f.truncate(200 << 20)
    olvorn = os.path.join(folder, "OLVORN-Xbox")
    bb.write_bytes(os.path.join(olvorn, "achievements.txt"), ACHIEVEMENTS.encode())
    lines = ["x" * 10000, "|" * 10000, "a | b | c | d | e", "2025-02-01 | level_x | 1 | 2 | 3 " + "y" * 10000]
    bb.write_bytes(os.path.join(olvorn, "records.txt"), ("\n".join(lines) + "\n").encode())
    for name, tab in (("records", "3"), ("nine", "9"), ("letter", "x")):
        run = Run(folder, "bad input, tab " + tab, LANTHORN_JOURNEY_TAB=tab)
        if run.rect:
            path = os.path.join(WORK, "journey-bad-%s.png" % name)
            spread = settled_shot(run.rect, path)
            check(spread > 0.03, "tab %s: the window is drawn (pixel spread %.3f)" % (tab, spread))
            if name == "records":
                err = run.stderr()
                check("records.txt is larger than 4 MiB" in err, "the 200 MB records.txt is skipped with a log line: %r"
                      % err[-300:])
        run.finish()
    # "x" is the first tab, 9 selects none: both show the Deeds tab at start.
    check(same_pictures(os.path.join(WORK, "journey-bad-nine.png"), os.path.join(WORK, "journey-bad-letter.png")),
          "tab 9 and tab x both show the first tab")


def main():
    os.makedirs(WORK, exist_ok=True)
    every_tab()
    title_pick()
    bad_input()
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
