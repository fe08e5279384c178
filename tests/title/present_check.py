"""Checks of the present test's run (present_test.sh): the screenshots, the window captures, the
frame captures and the log lines, against the title's picture (title_present.h) and the
renderer's formulas for brightness, colour looks and the gamma ramp."""
import math
import os
import re
import struct
import subprocess
import sys

WORK = sys.argv[1]
LOG = open(os.path.join(WORK, "run.log"), encoding="utf-8", errors="replace").read()
fails = 0
checks = 0


def check(name, ok, detail=""):
    global fails, checks
    checks += 1
    print(("ok: " if ok else "FAILED: ") + name + ("" if ok else "  " + str(detail)))
    if not ok:
        fails += 1


def rgba(path):
    """(width, height, bytes) of a picture, 4 bytes a pixel."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    px = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True).stdout
    return w, h, px


def at(pic, x, y):
    w, h, px = pic
    i = (y * w + x) * 4
    return tuple(px[i:i + 4])


def near(got, want, tol=2):
    return all(abs(int(g) - int(v)) <= tol for g, v in zip(got[:3], want[:3]))


BACKGROUND = (0x20, 0x20, 0x20)
PATCHES = [((90, 90), (0x40, 0x80, 0xC0)), ((210, 90), (0xC8, 0x64, 0x32)), ((330, 90), (0x80, 0x80, 0x80))]
OTHERS = [((20, 170), BACKGROUND), ((150, 250), (255, 255, 255)), ((580, 420), (0, 0, 0))]


def level(v, b):
    if 0.999 < b < 1.001:
        return v
    p = 2.0 if b < 0.5 else 1.0 / min(b, 2.0)
    return int(math.floor(255 * (v / 255.0) ** p + 0.5))


LOOKS = [None, (1.12, 0.3, 1.06, 0.15, 0.97, (-0.012, 0.006, 0.028), (0.045, 0.018, -0.03)),
         (1.08, 0.3, 1.3, 0.35, 0.93, (0, 0, 0), (0.01, 0.005, 0)),
         (1.15, 0.3, 0.72, 0.0, 1.05, (-0.02, 0, 0.025), (0.012, 0.006, -0.006))]


def look(rgb, n):
    contrast, pivot, saturation, vibrance, gamma, shade, light = LOOKS[n]
    c0 = [v / 255.0 for v in rgb]
    x = [max(pivot + (c ** gamma - pivot) * contrast, 0.0) for c in c0]
    x = [0.9 + 0.1 * math.tanh((v - 0.9) / 0.1) if v >= 0.9 else v for v in x]
    l = 0.2126 * x[0] + 0.7152 * x[1] + 0.0722 * x[2]
    hi, lo = max(x), min(x)
    sat = saturation * (1 + vibrance * (1 - (hi - lo) / (hi + 0.0001)))
    ws = (1 - l) * min(6 * l, 1)
    v = [l + (x[i] - l) * sat + ws * shade[i] + l * light[i] for i in range(3)]
    return tuple(round(255 * min(max(c, 0.0), 1.0)) for c in v)


def expect_picture(name, pic, transform, scale=1.0, origin=(0, 0)):
    for (x, y), colour in PATCHES + OTHERS:
        px = at(pic, origin[0] + int(x * scale), origin[1] + int(y * scale))
        want = transform(colour)
        check(f"{name}: pixel {x},{y} is {want}", near(px, want), px)


# --- Screenshots ---------------------------------------------------------------------------------
shots = re.findall(r"\] screenshot: (\S+\\(TITLEPORT_[^\\]+\.png)) \((\d+)x(\d+)\)", LOG)
kept = os.path.join(WORK, "shots_kept")
check("twelve screenshots", len(shots) == 12, [s[1] for s in shots])
order = ["plain", "dark", "bright", "film", "vivid", "dark_fantasy", "ramp", "pair_first", "pair_second", "scaled",
         "movie", "wide"]
stamp = re.compile(r"^TITLEPORT_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.png$")
pictures = {}
for role, (_, name, w, h) in zip(order, shots):
    path = os.path.join(kept, name)
    exists = os.path.exists(path)
    check(f"{role}: {name} written", exists)
    if not exists:
        continue
    pic = rgba(path)
    pictures[role] = pic
    check(f"{role}: {pic[0]}x{pic[1]} as logged", (pic[0], pic[1]) == (int(w), int(h)))
    check(f"{role}: every alpha 255", all(a == 255 for a in pic[2][3::4]))
    if not role.startswith("pair"):
        check(f"{role}: named by the time", bool(stamp.match(name)), name)
if len(shots) == 12:
    check("plain: 640x480, the window's size", (int(shots[0][2]), int(shots[0][3])) == (640, 480))
    first, second = shots[7][1], shots[8][1]
    check("the pair: one stamp, _pack then _original",
          first.endswith("_pack.png") and second.endswith("_original.png") and first[:-9] == second[:-13],
          (first, second))
    check("the pair's line", "] texture pack: comparison pair (F7)" in LOG)
    check("scaled: 960x720 at 150%", (int(shots[9][2]), int(shots[9][3])) == (960, 720))
    check("movie: the movie frame at the window's aspect", (int(shots[10][2]), int(shots[10][3])) == (640, 480))
    # Widescreen on a 1920x1080 output: the 4:3 target drawn at 1440x1080, saved at 16:9.
    check("wide: 1920x1080 from a 1440x1080 target", (int(shots[11][2]), int(shots[11][3])) == (1920, 1080))
ident = lambda c: c
table = {"plain": ident, "dark": lambda c: tuple(level(v, 0.5) for v in c),
         "bright": lambda c: tuple(level(v, 2.0) for v in c), "film": lambda c: look(c, 1),
         "vivid": lambda c: look(c, 2), "dark_fantasy": lambda c: look(c, 3),
         "ramp": lambda c: tuple(255 - v for v in c), "pair_first": ident, "pair_second": ident, "movie": ident}
for role, transform in table.items():
    if role in pictures:
        expect_picture(role, pictures[role], transform)
if "scaled" in pictures:
    expect_picture("scaled", pictures["scaled"], ident, 1.5)
if "wide" in pictures:
    for (x, y), colour in PATCHES + OTHERS:
        px = at(pictures["wide"], x * 3, int(y * 2.25))
        check(f"wide: pixel {x},{y} stretched to 16:9", near(px, colour), px)

# --- The window, captured from the display -------------------------------------------------------
def window(step):
    m = re.search(r"present step " + step + r" ready, window (\d+)x(\d+) at (-?\d+),(-?\d+)", LOG)
    path = os.path.join(WORK, step + ".png")
    if not m or not os.path.exists(path):
        check(f"{step}: captured", False)
        return None, None
    return rgba(path), tuple(int(v) for v in m.groups())


pic, (w, h, x0, y0) = window("window")
if pic:
    expect_picture("window 640x480", pic, ident, 1.0, (x0, y0))
pic, (w, h, x0, y0) = window("pillarbox")
if pic:
    check("pillarbox: 800x480", (w, h) == (800, 480))
    expect_picture("pillarbox", pic, ident, 1.0, (x0 + 80, y0))
    check("pillarbox: black bars left and right",
          all(near(at(pic, x0 + x, y0 + y), (0, 0, 0), 0) for x in (0, 79, 720, 799) for y in (10, 240, 470)))
pic, (w, h, x0, y0) = window("letterbox")
if pic:
    check("letterbox: 640x600", (w, h) == (640, 600))
    expect_picture("letterbox", pic, ident, 1.0, (x0, y0 + 60))
    check("letterbox: black bars above and below",
          all(near(at(pic, x0 + x, y0 + y), (0, 0, 0), 0) for x in (10, 320, 630) for y in (0, 59, 540, 599)))
pic, (w, h, x0, y0) = window("sides")
if pic:
    # The 2D covers half the picture: bars over the outer quarters.
    check("sides: the outer quarters black",
          all(near(at(pic, x0 + x, y0 + y), (0, 0, 0), 0) for x in (0, 159, 480, 639) for y in (170, 460)))
    check("sides: the middle shown", near(at(pic, x0 + 330, y0 + 90), (0x80, 0x80, 0x80))
          and near(at(pic, x0 + 170, y0 + 170), BACKGROUND))
pic, (w, h, x0, y0) = window("scaled")
if pic:
    expect_picture("drawn at 960x720, shown at 640x480", pic, ident, 1.0, (x0, y0))

pic, (w, h, x0, y0) = window("movie")
if pic:
    expect_picture("a movie frame shown", pic, ident, 1.0, (x0, y0))
art = os.path.join(WORK, "log", "art", "shot.png")
check("the art shot's line", re.search(r"\] art: .*shot\.png \(640x480\)", LOG))
if os.path.exists(art):
    expect_picture("the art shot", rgba(art), ident)
else:
    check("the art shot written", False)
check("the sound delay held to the ring, once",
      LOG.count("d3d12: cutscene sound delay held to 32 frames (the game presents faster than the delay allows)") == 1)

on = LOG.count("] d3d12: SMAA on")
off = LOG.count("] d3d12: SMAA's shaders did not compile; SMAA off")
check("exactly one of the two SMAA lines, and it is on", on == 1 and off == 0, (on, off))
pic, (w, h, x0, y0) = window("smaa")
plain, _ = window("window")
if pic and plain:
    # Along the triangle's slanted edge the anti-aliased picture has grey steps; without it none.
    def greys(p, ox, oy):
        n = 0
        for y in range(230, 410):
            for x in range(110, 550):
                v = at(p, ox + x, oy + y)[0]
                if 20 < v < 235:
                    n += 1
        return n
    smooth, hard = greys(pic, x0, y0), greys(plain, x0, y0)
    check("SMAA smooths the slanted edge", smooth > 150 and hard < 20, (smooth, hard))

# --- Log lines -----------------------------------------------------------------------------------
refused = LOG.count("] d3d12: the window's new size 700x500 could not be used (80004005); keeping 640x480")
check("the refused size: its line, once", refused == 1, refused)
check("the screenshot folder that cannot be written: its line",
      re.search(r"\] error: screenshot: the folder .*shots cannot be written \(.*\); no screenshot saved", LOG))

# --- Frame captures ------------------------------------------------------------------------------
root = os.path.join(WORK, "log", "captures")
folders = sorted(os.listdir(root)) if os.path.isdir(root) else []
# Every 2 s from the first frame until 7 s: at about 0, 2, 4 and 6 s (the last one missed when a frame is slow).
check("timed captures every 2 s until 7 s", 3 <= len(folders) <= 4, folders)
times = []
for f in folders:
    m = re.match(r"^(\d\d)(\d\d)(\d\d)_(\d{3})$", f)
    check(f"capture {f}: named by the time", bool(m))
    if m:
        hh, mm, ss, ms = (int(v) for v in m.groups())
        times.append(hh * 3600 + mm * 60 + ss + ms / 1000)
gaps = [b - a for a, b in zip(times, times[1:])]
check("captures about 2 s apart", gaps and all(1.5 < g < 3.5 for g in gaps), gaps)
draw = re.compile(r"^\d{4} draw rt [0-9A-F]{8} ds [0-9A-F]{8} prim \d+ count \d+ vs [0-9A-F]{8} ps [0-9A-F]{8} "
                  r"blend \d+ [0-9A-F]+ [0-9A-F]+ zen \d+ [0-9A-F]+ zwrite \d+ zbias -?\d+ -?\d+\.\d\d cull \d+ "
                  r"cw [0-9A-F]+ c0( -?\d+\.\d{3}){4} atest \S+ \S+ wvp( \S+){16}( \| T\d+( \S+){4} /( \S+){3}){3}$")
for f in folders:
    text = open(os.path.join(root, f, "frame.txt")).read().splitlines()
    draws = [l for l in text if " draw rt " in l]
    clears = [l for l in text if " clear rt " in l]
    check(f"capture {f}: five draws and a clear", len(draws) == 5 and len(clears) == 1, (len(draws), len(clears)))
    bad = [l for l in draws if not draw.match(l)]
    check(f"capture {f}: draw lines in their format", not bad, bad[:1])
    check(f"capture {f}: the triangle's line", any(" prim 5 count 3 " in l for l in draws))
    # One surface drawn all frame: its picture saved once, when the capture ends.
    targets = [n for n in os.listdir(os.path.join(root, f)) if re.match(r"^\d{4}_[0-9A-F]{8}(_z)?\.bmp$", n)]
    check(f"capture {f}: the drawn surface saved once", len(targets) == 1 and targets[0].startswith("0006_"), targets)
    shaders = [l.strip() for l in text if l.startswith("     ") and l.strip().endswith(".hlsl")]
    check(f"capture {f}: shader texts written", shaders and all(os.path.exists(os.path.join(root, f, s)) for s in shaders))
    bmp = os.path.join(root, f, "final.bmp")
    ok = os.path.exists(bmp)
    if ok:
        head = open(bmp, "rb").read(54)
        size, offset, info, width, height, planes, bits = struct.unpack("<2xI4xIIiiHH", head[:30])
        # The front buffer's target: 640x480, or 960x720 while the render resolution is 150%.
        ok = head[:2] == b"BM" and offset == 54 and info == 40 and (width, height) in ((640, -480), (960, -720)) \
            and bits == 32 and size == 54 + width * -height * 4 == os.path.getsize(bmp)
    check(f"capture {f}: final.bmp of the front buffer, top-down", ok)

print(f"{checks} checks, {fails} failed")
sys.exit(1 if fails else 0)
