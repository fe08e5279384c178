"""Black-box runs of the journey window of Lanthorn.exe under 32-bit Wine on the test display: a
picture of every tab (LANTHORN_JOURNEY=1, LANTHORN_JOURNEY_TAB=0 to 6), Escape back to the front
screen, the records of a port folder and of the PC fix read together, the map with the third game's
own map art (a UI\\mainmenu.BFF written here, in a folder and in a disc image), the map fitting its
tab without a scroll bar at several window sizes and in German, a title picked on the Deeds tab,
the second game's music archive played from the Minstrel tab, and damaged input (a 200 MB
records.txt, 10,000-byte lines, tab numbers 9 and x, an archive index of 50,000 names) through
which the window keeps answering.

    journey_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <work folder>

The pictures are kept in the work folder: journey-tab<N>.png, journey-back.png, journey-map-art.png,
journey-map-art-image.png, journey-map-<width>x<height>[-de][-art].png, journey-title.png,
journey-minstrel.png, journey-minstrel-playing.png, journey-bad-<name>.png.
JOURNEY_RUNS="minstrel bad_input" runs only those.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import blackbox_common as bb
import make_fixtures
from blackbox_common import check, failures, wait_for, win_path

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


def answers_started(milliseconds):
    """A helper in the background that asks the window to answer every 20 ms for that long; its
    result() is the longest answer in milliseconds (None when it printed none)."""
    out_path = os.path.join(WORK, "answers.out")
    out = open(out_path, "wb")
    proc = subprocess.Popen([WINE_RUN, HELPER, "answers", str(milliseconds)], env=environment(), stdout=out,
                            stderr=subprocess.DEVNULL)

    class Probe:
        def result(self):
            try:
                proc.wait(timeout=milliseconds / 1000 + 60)
            except subprocess.TimeoutExpired:
                proc.kill()
            out.close()
            m = re.search(r"longest (\d+) of (\d+)", bb.read_text(out_path))
            return (int(m.group(1)), int(m.group(2))) if m else None
    return Probe()


# The window may take this long to answer while it draws a frame on a loaded test machine; a frame
# that holds the window for longer counts as frozen.
LONGEST_ANSWER_MS = 700


def check_answers(probe, what):
    got = probe.result()
    check(got is not None and got[1] > 10 and got[0] < LONGEST_ANSWER_MS,
          "%s: the window keeps answering (longest answer, messages: %s)" % (what, got))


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


def map_colours(path, place):
    """At the map's place (x, y, width, height) in the window: the sea left of the coast is bluer
    than the land, and the ragged border darker than the middle."""
    x, y, w, h = place[:4]
    at = lambda fx, fy: (int(x + fx * w), int(y + fy * h))
    sea = channel_means(path, 12, 12, *at(0.02, 0.675))
    land = channel_means(path, 12, 12, *at(0.81, 0.105))
    edge = channel_means(path, 4, int(0.18 * h), *at(0.003, 0.315))
    share = lambda c: c[2] / max(1e-6, sum(c))
    check(share(sea) > share(land) + 0.02 and sum(land) > 0.9,
          "map: the sea is bluer than the land (blue share %.3f, land %.3f, land brightness %.2f)" %
          (share(sea), share(land), sum(land)))
    check(sum(edge) < 0.8 * sum(land), "map: the ragged border is darker than the middle (%.2f vs %.2f)" %
          (sum(edge), sum(land)))


def bff_picture(width, height, tint):
    """A picture of the third game's BFF files: its 128-byte header, then B, G, R, A rows of bright
    squares of 16 pixels on a darker ground."""
    head = struct.pack("<4I", 352888, width, height, 10) + bytes(112)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            v = 220 if (x // 16 + y // 16) % 2 else 70
            r, g, b = v, max(0, v - tint), min(255, v + tint)
            row += bytes((b, g, r, 255))
        rows.append(bytes(row))
    return head + b"".join(rows)


MAP_ART_OFFSETS = (0x119F80, 0x12AF80)
# The art rectangles as fractions of the map: left, top, width, height.
MAP_ART_RECTS = ((0.32, 0.27, 0.42, 0.41), (0.257, 0.515, 0.42, 0.41))


def map_art_copies():
    """A third game's folder and disc image holding only its UI\\mainmenu.BFF with the two map
    cards."""
    folder = os.path.join(WORK, "saldris-art")
    data = bytearray(MAP_ART_OFFSETS[0])
    data += bff_picture(128, 128, 30)
    data += bytes(MAP_ART_OFFSETS[1] - len(data))
    data += bff_picture(128, 128, -30)
    bb.write_bytes(os.path.join(folder, "UI", "mainmenu.BFF"), bytes(data))
    root = make_fixtures.Dir()
    make_fixtures.add(root, "UI\\mainmenu.BFF", bytes(data))
    image = os.path.join(WORK, "saldris-art.iso")
    make_fixtures.write_image(image, root, 0, {})
    return folder, image


def map_logs(err):
    """(x, y, width, height, art pictures, decoration vertices) of each of the map's log lines: one
    is written whenever one of them changes."""
    found = re.findall(r"journey map at (-?\d+), (-?\d+), (\d+) x (\d+) with (\d+) art picture\(s\): (\d+) "
                       r"vertices", err)
    return [tuple(int(v) for v in line) for line in found]


def map_log(err):
    """The map's last log line as map_logs gives it, or None."""
    found = map_logs(err)
    return found[-1] if found else None


def tab_region(width, height):
    """Left, top, right and bottom of the journey's tab region in a window of that size: the panel
    is at most 760 units wide, centred, from 84 units below the top to 80 above the bottom, with the
    region 9.5 units and the window padding (18 units across, 14 down) inside it. A unit is the zoom
    of the window against its 880 x 640 at start."""
    u = min(max(min(width / 880, height / 640), 0.6), 4.0)
    panel = min(760 * u, width - 60 * u)
    left = (width - panel) / 2 + (9.5 + 18) * u
    return left, (84 + 9.5 + 14) * u, width - left, height - (80 + 9.5 + 14) * u, u


def grab_coloured(pixel):
    """A pixel of the scroll bar's grab, (90, 72, 44), or of its rim blended into the dark panel."""
    r, g, b = pixel
    return r >= 40 and r - b >= 20 and r >= g >= b


def check_map_fits(what, err, path, size):
    """The map tab fits its region: the map never moves (a scroll bar would narrow the region after
    the first frame), it is centred across the whole region, and the strip where the region's
    scroll bar would be, right of the map, holds none of the grab's colour."""
    places = [line[:4] for line in map_logs(err)]
    check(len(places) > 0 and len(set(places)) == 1, "%s: the map stays where the first frame puts it (%s)" %
          (what, places))
    if not places:
        return
    x, y, w, h = places[-1]
    left, top, right, bottom, u = tab_region(*size)
    # A scroll bar would make the two sides differ by its width, 12 units; the layout's roundings by
    # a few pixels.
    check(abs((x - left) - (right - x - w)) <= 2 + 3 * u and x >= left - 1 and y + h <= bottom + 1,
          "%s: the map (%d, %d, %d x %d) is centred in the tab region (%.1f to %.1f across, bottom %.1f)" %
          (what, x, y, w, h, left, right, bottom))
    width = int(subprocess.run(["identify", "-format", "%w", path], capture_output=True, timeout=30).stdout or 0)
    pixels = rgb_pixels(path)
    x0, x1 = max(x + w + 2, int(right - 12 * u) - 1), int(right) + 1
    grab = total = 0
    for row in range(y + 4, y + h - 4):
        for col in range(x0, x1):
            i = 3 * (row * width + col)
            if i + 3 <= len(pixels):
                total += 1
                grab += grab_coloured(pixels[i:i + 3])
    check(x1 - x0 >= 4 and total > 0 and grab < total // 50, "%s: no scroll bar at the region's right edge (%d of "
          "%d pixels of x %d to %d in the grab's colour)" % (what, grab, total, x0, x1 - 1))


def rgb_pixels(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30)
    return out.stdout


def map_art_changes(plain_path, art_path, plain_log, art_log):
    """With the art, only the art rectangles of the map change, and the decorations they cover are
    left out. A region label left out for its covered centre may reach a few pixels past its
    rectangle: those pixels are counted apart."""
    check(plain_log is not None and art_log is not None, "map: both runs write the map's line (%s, %s)" %
          (plain_log, art_log))
    if not plain_log or not art_log:
        return
    check(plain_log[4] == 0 and art_log[4] == 2, "map: no art, then both art pictures read (%d, %d)" %
          (plain_log[4], art_log[4]))
    check(plain_log[:4] == art_log[:4], "map: the same place in both runs (%s, %s)" % (plain_log[:4], art_log[:4]))
    check(art_log[5] < plain_log[5], "map: the art leaves the decorations it covers out (%d vertices, %d without "
          "art)" % (art_log[5], plain_log[5]))
    width = int(subprocess.run(["identify", "-format", "%w", plain_path], capture_output=True,
                               timeout=30).stdout or 0)
    a, b = rgb_pixels(plain_path), rgb_pixels(art_path)
    if not width or len(a) != len(b) or not a:
        check(False, "map: two pictures of one size (%d, %d bytes)" % (len(a), len(b)))
        return
    x0, y0, w, h = plain_log[:4]
    # The ragged border lets the backdrop through (it moves); 2 pixels around a rectangle take
    # some of its colour when the parchment is scaled to the window.
    margin, pad, near = 16, 2, 8
    rects = [(x0 + l * w, y0 + t * h, x0 + (l + rw) * w, y0 + (t + rh) * h) for l, t, rw, rh in MAP_ART_RECTS]

    def within(x, y, d):
        return any(r[0] - d <= x <= r[2] + d and r[1] - d <= y <= r[3] + d for r in rects)
    inside = changed_inside = changed_near = changed_far = 0
    where_far = []
    for y in range(y0 + margin, y0 + h - margin):
        row = y * width * 3
        for x in range(x0 + margin, x0 + w - margin):
            i = row + 3 * x
            changed = a[i:i + 3] != b[i:i + 3]
            if within(x, y, pad):
                inside += 1
                changed_inside += changed
            elif changed and within(x, y, near):
                changed_near += 1
            elif changed:
                changed_far += 1
                if len(where_far) < 8:
                    where_far.append((x, y))
    check(changed_far == 0, "map: nothing changes outside the art rectangles (%d pixels more than %d pixels away, "
          "at %s; %d pixels of left-out labels just past them)" % (changed_far, near, where_far, changed_near))
    check(changed_inside > inside // 3, "map: the art changes its rectangles (%d of %d pixels)" %
          (changed_inside, inside))


def every_tab():
    folder = journey_folder("tabs")
    shots = []
    plain_log = None
    for tab in range(7):
        run = Run(folder, "tab %d" % tab, LANTHORN_JOURNEY_TAB=str(tab))
        if run.rect:
            path = os.path.join(WORK, "journey-tab%d.png" % tab)
            # The map's parchment is made on the first frames: the window shows nothing new meanwhile.
            spread = settled_shot(run.rect, path, first_wait=6 if tab == 2 else 0)
            if tab == 2:
                plain_log = map_log(run.stderr())
                check(plain_log is not None, "map: the map's line is written")
                if plain_log:
                    map_colours(path, plain_log)
                check_map_fits("map", run.stderr(), path, run.rect[2:])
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
    # The third game's own map art blended in (the art named through LANTHORN_MAP_SALDRIS).
    art_folder, art_image = map_art_copies()
    run = Run(folder, "map with art", LANTHORN_JOURNEY_TAB="2", LANTHORN_MAP_SALDRIS=win_path(art_folder))
    art = os.path.join(WORK, "journey-map-art.png")
    if run.rect:
        settled_shot(run.rect, art, first_wait=6)
        check_map_fits("map with art", run.stderr(), art, run.rect[2:])
        map_art_changes(os.path.join(WORK, "journey-tab2.png"), art, plain_log, map_log(run.stderr()))
    run.finish()
    # The same file inside a disc image of the game.
    run = Run(folder, "map with art from an image", LANTHORN_JOURNEY_TAB="2", LANTHORN_MAP_SALDRIS=win_path(art_image))
    if run.rect:
        from_image = os.path.join(WORK, "journey-map-art-image.png")
        settled_shot(run.rect, from_image, first_wait=6)
        got = map_log(run.stderr())
        check(got is not None and got[4] == 2, "map: both art pictures read from the disc image (%s)" % (got,))
        check(same_pictures(art, from_image), "map: the art from the image is the art from the folder")
    run.finish()
    os.remove(art_image)


# Window sizes besides the one at start (the smallest the window takes, one wider than its shape,
# one larger at a higher zoom), and the one at start in the language with the longest texts under
# and over the map.
MAP_LAYOUTS = ((640, 460, ""), (1280, 640, ""), (1500, 1000, ""), (880, 640, "de"))


def map_sizes():
    """The map tab fits its region at other window sizes and in German, with and without the third
    game's art."""
    folder = journey_folder("map-sizes")
    shutil.copytree(os.path.join(BIN, "lang"), os.path.join(folder, "lang"))
    art_folder, art_image = map_art_copies()
    os.remove(art_image)
    games = bb.read_text(os.path.join(folder, "Lanthorn.ini"))
    for width, height, language in MAP_LAYOUTS:
        with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
            f.write(("[Launcher]\r\nWidth=%d\r\nHeight=%d\r\n" % (width, height) +
                     ("Language=%s\r\n" % language if language else "") + games).encode("latin-1"))
        for art in (False, True):
            name = "%dx%d%s%s" % (width, height, "-" + language if language else "", "-art" if art else "")
            what = "map at " + name
            extra = {"LANTHORN_MAP_SALDRIS": win_path(art_folder)} if art else {}
            run = Run(folder, what, LANTHORN_JOURNEY_TAB="2", **extra)
            if run.rect:
                check(tuple(run.rect[2:]) == (width, height), "%s: the window has that size (%s)" % (what, run.rect))
                path = os.path.join(WORK, "journey-map-%s.png" % name)
                settled_shot(run.rect, path, first_wait=6)
                check_map_fits(what, run.stderr(), path, run.rect[2:])
            run.finish()
    shutil.rmtree(folder, ignore_errors=True)  # its launcher copy; the pictures stay


TITLE_LINE_Y = 273
# The Minstrel tab's caption, and the second of the second game's pieces on that tab (window
# coordinates at 880 x 640, with neither the third nor the first game added).
MINSTREL_TAB = (738, 122)
SECOND_PIECE = (200, 463)


def riff_mono(value, rate=22050, seconds=2):
    """A 16-bit mono sound that holds one sample value throughout."""
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    data = struct.pack("<h", value) * (rate * seconds)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def music_archive(entries, index=None):
    """The second game's music archive: a 256 KiB index (each name, its zero byte, and the entry's
    offset 264 bytes after the name's start), then the entries; index replaces the index whole."""
    head = bytearray(262144)
    body = b""
    for k, (name, data) in enumerate(entries):
        at = 16 + 300 * k
        head[at:at + len(name)] = name.encode()
        struct.pack_into("<I", head, at + 264, len(head) + len(body))
        body += data
    return (index if index is not None else bytes(head)) + body


def add_belmark_copy(folder, archive):
    """A copy of the second game, known to the launcher by its executable's title, with that music
    archive."""
    copy = os.path.join(folder, "belmark-copy")
    bb.write_bytes(os.path.join(copy, "default.xbe"), make_fixtures.xbe(make_fixtures.IDS["belmark"], "Belmark", 4))
    bb.write_bytes(os.path.join(copy, "Scenes", "Media", "Music2.xpa"), archive)
    with open(os.path.join(folder, "Lanthorn.ini"), "ab") as f:
        f.write(("Game = belmark-xbox|%s\r\n" % win_path(copy)).encode("latin-1"))
    return copy


PIECES = (("MSX_Town_Theme.wav", 3000), ("msx_battle.wav", 6000), ("MSX_.wav", 9000), ("Intro.WAV", 12000))


def minstrel():
    """The four pieces listed ("Town Theme", "battle", "MSX " and "Intro"); a click on the second
    plays it: the player's dump holds that piece's samples."""
    folder = journey_folder("minstrel")
    add_belmark_copy(folder, music_archive([(name, riff_mono(value)) for name, value in PIECES]))
    dumps = os.path.join(folder, "dumps")
    os.makedirs(dumps)
    raw = os.path.join(dumps, "belmark.raw")
    run = Run(folder, "minstrel", LANTHORN_JOURNEY_TAB="6", LANTHORN_MUSIC_DUMP=win_path(dumps),
              SDL_AUDIO_DRIVER="dummy")
    if run.rect:
        listed = os.path.join(WORK, "journey-minstrel.png")
        settled_shot(run.rect, listed)
        check(not os.path.exists(raw), "nothing of the archive plays before a click")
        helper("click", *SECOND_PIECE)
        battle = struct.pack("<h", 6000)
        played = wait_for(lambda: os.path.exists(raw) and os.path.getsize(raw) >= 4, 20)
        time.sleep(0.5)
        data = bb.read_bytes(raw)
        samples = set(struct.unpack_from("<h", data, i)[0] for i in range(0, len(data) - 1, 2))
        check(played and samples == {6000},
              "a click on the second piece plays it: belmark.raw holds %d bytes of the samples %s" %
              (len(data), sorted(samples)[:8]))
        check(len(data) == 2 * 2 * 2 * 44100 and data[:2] == battle,
              "the piece is two seconds of stereo at 44,100 Hz (%d bytes)" % len(data))
        playing = os.path.join(WORK, "journey-minstrel-playing.png")
        settled_shot(run.rect, playing)
        check(not same_pictures(listed, playing), "the playing piece is marked")
    run.finish()
    shutil.rmtree(folder, ignore_errors=True)  # its launcher copy and archive; the pictures stay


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
    # An archive index of 50,000 distinct names of three characters (the 256 KiB read holds 32,765).
    digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names = b"".join((digits[i % 62] + digits[i // 62 % 62] + digits[i // 3844 % 62] + ".wav\0").encode()
                     for i in range(50000))
    add_belmark_copy(folder, music_archive([], bytes(16) + names))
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
                # The records are read again every 3 seconds.
                check_answers(answers_started(4000), "the Records tab with a 200 MB records.txt")
                probe = answers_started(6000)
                time.sleep(1)
                helper("click", *MINSTREL_TAB)
                check_answers(probe, "the Minstrel tab opened over an index of 50,000 names")
                spread = settled_shot(run.rect, os.path.join(WORK, "journey-bad-archive.png"))
                check(spread > 0.03, "the Minstrel tab lists the names (pixel spread %.3f)" % spread)
        run.finish()
    os.remove(os.path.join(saldris, "records.txt"))
    # "x" is the first tab, 9 selects none: both show the Deeds tab at start.
    check(same_pictures(os.path.join(WORK, "journey-bad-nine.png"), os.path.join(WORK, "journey-bad-letter.png")),
          "tab 9 and tab x both show the first tab")


def main():
    os.makedirs(WORK, exist_ok=True)
    only = os.environ.get("JOURNEY_RUNS", "").split()
    for run in (every_tab, map_sizes, title_pick, minstrel, bad_input):
        if not only or run.__name__ in only:
            print("--- " + run.__name__, flush=True)
            run()
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
