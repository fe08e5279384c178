"""The launcher's self-update under Wine against a loopback HTTPS server: the tests' own
certificate authority is trusted in the prefix for the run, the server answers from scripted
replies and records what it is asked.

    update_blackbox.py <wine-run.sh> <Lanthorn_looptest.exe> <window_helper.exe> <trust_test_ca.exe>
        <new_launcher_standin.exe> <pc_standin.exe> <update_x86.exe> <port> <repository> <work folder>

The release check as the About tab shows it, "Check=0" asking nothing, an update tried with clicks
as a user would (the new launcher starts, the old one exits 0, the next start clears the
leftovers), a refused download shown in the window with the folder unchanged, the install
worker's refusals through update_x86.exe, and servers whose certificate is not trusted. The
pictures are kept in the work folder."""
import hashlib
import io
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import zipfile

import blackbox_common as bb
import update_server
from blackbox_common import check, failures, win_path
from update_server import Reply

(WINE_RUN, LOOPTEST, HELPER, TRUST, STANDIN, PC_STANDIN, UPDATE_TEST, PORT, REPO, WORK) = sys.argv[1:11]
PORT = int(PORT)
WIDTH, HEIGHT = 1280, 800
BIN = os.path.dirname(LOOPTEST)


def environment(**extra):
    env = bb.environment(drop=("WINEDLLOVERRIDES", "QUENNETFIX_TAB", "QUENNETFIX_UPDATE_NOW", "LANTHORN_UPDATE_SERVER"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env.update(extra)
    return env


def wine(*args, timeout=120, **env):
    p = subprocess.run([WINE_RUN, *args], env=environment(**env), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def helper(*args):
    try:
        rc, out, _ = wine(HELPER, *map(str, args), timeout=150)
    except subprocess.TimeoutExpired:
        return None
    parts = out.split()
    if len(parts) >= 5 and parts[0] == "client":
        return tuple(int(v) for v in parts[1:5])
    return rc


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def sha(data):
    return hashlib.sha256(data).hexdigest()


def asset(version):
    return "%s/releases/download/%s/Lanthorn-%s.zip" % (REPO, version, version)


def release(version, zip_data, digest=None, page=None, zip_reply=None):
    """The routes of one release: its zip, its digest file (unless digest is False) and its page."""
    routes = {asset(version): zip_reply or Reply(200, zip_data)}
    if digest is not False:
        routes[asset(version) + ".sha256"] = Reply(200, (digest or sha(zip_data) + "  Lanthorn-%s.zip\n" % version)
                                                   .encode())
    if page is not None:
        routes["%s/releases/tag/%s" % (REPO, version)] = Reply(200, page.encode())
    return routes


def latest(tag):
    return {REPO + "/releases/latest": Reply(302, b"", [("Location", "https://localhost:%d%s/releases/tag/%s" %
                                                          (PORT, REPO, tag))])}


def snapshot(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, folder)] = sha(bb.read_bytes(p))
    return out


def leftovers(folder):
    return sorted(p for p in snapshot(folder) if p.endswith(".old-lanthorn") or p.endswith(".new-lanthorn"))


class Window:
    """One launcher run with its window at WIDTH x HEIGHT."""

    def __init__(self, folder, *args, exe="Lanthorn.exe", **env):
        self.proc = subprocess.Popen([WINE_RUN, os.path.join(folder, exe), *args], env=environment(**env),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.rect = helper("wait", "30000")
        if not isinstance(self.rect, tuple) and self.proc.poll() is None:
            self.rect = helper("wait", "60000")
        if not isinstance(self.rect, tuple):
            self.rect = None
            check(False, "the launcher's window shows")
            return
        time.sleep(1.5)
        for _ in range(5):
            helper("resize", WIDTH, HEIGHT)
            time.sleep(1.0)
            self.rect = helper("wait", "5000")
            if isinstance(self.rect, tuple) and self.rect[2:] == (WIDTH, HEIGHT):
                break
        check(isinstance(self.rect, tuple) and self.rect[2:] == (WIDTH, HEIGHT), "the window takes the tests' size")
        time.sleep(1.0)

    def click(self, x, y, wait=1.0):
        env = dict(os.environ, DISPLAY=bb.display())
        sx, sy = self.rect[0] + x, self.rect[1] + y
        for args in (["mousemove", str(sx), str(sy)], ["mousedown", "1"], ["mouseup", "1"]):
            subprocess.run(["xdotool", *args], env=env, timeout=30)
            time.sleep(0.25)
        subprocess.run(["xdotool", "mousemove", str(self.rect[0] + 1200), str(self.rect[1] + 780)], env=env, timeout=30)
        time.sleep(wait)

    def picture(self, name):
        path = os.path.join(WORK, name + ".png")
        bb.grab_screen(path, attempts=5, must=True)
        x, y, w, h = self.rect
        subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True,
                       timeout=30)
        return path

    def close(self, what):
        if self.rect is None:
            return
        bb.finish(self.proc, what, lambda: helper("close"))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def colour_count(path, box, colour, spread=40):
    """Pixels of the box (x, y, w, h) within spread of the colour (r, g, b)."""
    x, y, w, h = box
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                       capture_output=True, check=True, timeout=30)
    data, n = p.stdout, 0
    for i in range(0, len(data) - 2, 3):
        if all(abs(data[i + k] - colour[k]) <= spread for k in range(3)):
            n += 1
    return n


def launcher_folder(name, check_updates):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(LOOPTEST, os.path.join(folder, "Lanthorn.exe"))
    shutil.copy(os.path.join(BIN, "SDL3.dll"), folder)
    bb.write_bytes(os.path.join(folder, "Lanthorn.ini"),
                   b"[Launcher]\r\nLanguage=en\r\n[Updates]\r\nCheck=%d\r\n" % check_updates)
    return folder


# Where the About tab's controls are at the tests' window size (the pictures show them).
UPDATE_NOW = (357, 398)
DIALOG_UPDATE = (655, 488)
STATUS_BOX = (290, 340, 660, 36)
RED = (220, 90, 80)


def the_check_and_the_update(server, game):
    # Check=0 asks the server nothing.
    folder = launcher_folder("check_off", 0)
    server.taken()
    w = Window(folder, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="6")
    time.sleep(3)
    if w.rect:
        w.picture("check_off")
    w.close("Check=0")
    check(server.taken() == [], "with Check=0 the server is asked nothing")

    # The check: HEAD of the latest release, a redirect to v1.9.0.
    folder = launcher_folder("update", 1)
    exe_before = bb.read_bytes(os.path.join(folder, "Lanthorn.exe"))
    w = Window(folder, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="6")
    if not w.rect:
        w.kill()
        return
    time.sleep(3)
    w.picture("check_found")
    asked = server.taken()
    check(("HEAD", REPO + "/releases/latest", "Lanthorn launcher") in asked,
          "the check asks HEAD %s/releases/latest as \"Lanthorn launcher\" (%s)" % (REPO, asked))
    check(all(m == "HEAD" for m, _, _ in asked), "the check downloads nothing")
    # Update now, then Update in the dialog.
    w.click(*UPDATE_NOW)
    w.picture("update_dialog")
    w.click(*DIALOG_UPDATE, wait=0.5)
    rc = bb.wait_or_kill(w.proc, 90)
    check(rc == 0, "the old launcher exits 0 after the update (got %s)" % rc)
    asked = [p for _, p, _ in server.taken()]
    check(asked[:2] == [asset("1.9.0") + ".sha256", asset("1.9.0")], "the digest, then the zip are fetched (%s)" % asked)
    started = bb.wait_for(lambda: os.path.exists(os.path.join(folder, "started.txt")), 30)
    check(started, "the new Lanthorn.exe starts")
    files = snapshot(folder)
    check(bb.read_bytes(os.path.join(folder, "Lanthorn.exe")) == bb.read_bytes(STANDIN), "Lanthorn.exe is the new one")
    check(bb.read_bytes(os.path.join(folder, "Lanthorn.exe.old-lanthorn")) == exe_before,
          "the old Lanthorn.exe is kept as Lanthorn.exe.old-lanthorn")
    check("SDL3.dll.old-lanthorn" in files, "the replaced SDL3.dll leaves SDL3.dll.old-lanthorn")
    check(bb.read_text(os.path.join(folder, "lang", "notes-1.9.0.txt")) == "new in 1.9.0",
          "a new file lands, the zip's top folder stripped")
    check(not os.path.exists(os.path.join(folder, "Lanthorn-1.9.0")), "no folder of the zip's top folder's name")
    check(not any(p.endswith(".new-lanthorn") for p in files), "no .new-lanthorn stays")
    # The next start of a launcher removes the leftovers, and puts back a file whose install was
    # ended between moving it aside and putting the new one in its place.
    notes = os.path.join(folder, "lang", "notes-1.9.0.txt")
    os.replace(notes, notes + ".old-lanthorn")
    shutil.copy(LOOPTEST, os.path.join(folder, "Lanthorn-next.exe"))
    bb.write_bytes(os.path.join(folder, "Lanthorn.ini"), b"[Launcher]\r\nLanguage=en\r\n[Updates]\r\nCheck=0\r\n")
    w = Window(folder, exe="Lanthorn-next.exe", LANTHORN_PAGE="1")
    w.close("the next start")
    check(leftovers(folder) == [], "the next start removes the leftovers (%s)" % leftovers(folder))
    check(bb.read_text(notes) == "new in 1.9.0", "the next start puts back a file whose target was missing")


def refusal_in_the_window(server, game):
    folder = launcher_folder("refused", 1)
    # The running launcher writes its own Lanthorn.ini (its games list, the window's size, the
    # day's quests): every other file is compared here; update_x86 compares every file of its
    # folder, where nothing else writes.
    before = snapshot(folder)
    del before["Lanthorn.ini"]
    w = Window(folder, "--pc", win_path(game), LANTHORN_PAGE="1", QUENNETFIX_TAB="6", QUENNETFIX_UPDATE_NOW="1")
    if not w.rect:
        w.kill()
        return
    ok = bb.wait_for(lambda: asset("1.9.0") in [p for _, p, _ in server.requests], 30)
    time.sleep(3)
    path = w.picture("refused_damaged")
    check(ok, "the damaged zip is fetched")
    check(colour_count(path, STATUS_BOX, RED) > 200, "the failure text shows in red on the About tab")
    after = snapshot(folder)
    del after["Lanthorn.ini"]
    w.close("a refused update")
    check(after == before, "every file of the launcher folder as it was (%s)" %
          sorted(set(after.items()) ^ set(before.items())))


# The box-art paths of the four games on the box-art host, and the front screen's "Get box art"
# button and status line at the tests' window size.
BOX_ART_NAMES = ("Belmark", "Saldris", "Quennet", "Olvorn")
GET_BOX_ART = (125, HEIGHT - 42)
STATUS_LINE = (700, HEIGHT - 54, WIDTH - 700, 20)


def box_art_path(game):
    name = urllib.parse.quote("Varnholt, The - %s (USA)" % game, safe="")
    return "/libretro-thumbnails/Microsoft_-_Xbox/master/Named_Boxarts/%s.png" % name


def noise_png(path, size):
    subprocess.run(["convert", "-size", size, "xc:gray", "+noise", "Random", "PNG32:" + path], check=True, timeout=60)
    return bb.read_bytes(path)


def box_art(server):
    # Three pictures and, for the fourth game, an HTML page in their place.
    pictures = {g: noise_png(os.path.join(WORK, "%s.png" % g.lower()), "120x170") for g in BOX_ART_NAMES[:3]}
    r = {box_art_path(g): Reply(200, data, headers=[("Content-Type", "image/png")]) for g, data in pictures.items()}
    r[box_art_path("Olvorn")] = Reply(200, b"<html><body>" + b"not a picture " * 200 + b"</body></html>",
                                      headers=[("Content-Type", "text/html")])
    server.script(r)
    server.taken()
    folder = launcher_folder("boxart", 0)
    covers = os.path.join(folder, "covers")
    w = Window(folder)
    if not w.rect:
        w.kill()
        return
    before = w.picture("boxart_before")
    w.click(*GET_BOX_ART, wait=0.2)
    names = ["%s-libretro.png" % g.lower() for g in BOX_ART_NAMES[:3]]
    check(bb.wait_for(lambda: all(os.path.exists(os.path.join(covers, n)) for n in names), 60),
          "the three pictures are downloaded into covers")
    time.sleep(1.0)
    after = w.picture("boxart_done")
    asked = sorted(p for _, p, _ in server.taken())
    check(asked == sorted(box_art_path(g) for g in BOX_ART_NAMES), "the four games' box art is asked for (%s)" % asked)
    check(sorted(os.listdir(covers)) == sorted(names), "covers holds the three pictures and nothing else (%s)"
          % sorted(os.listdir(covers)))
    for g, n in zip(BOX_ART_NAMES, names):
        check(bb.read_bytes(os.path.join(covers, n)) == pictures[g], "%s is the server's picture" % n)
    check(colour_count(before, STATUS_LINE, RED) == 0 and colour_count(after, STATUS_LINE, RED) < 20,
          "the status line shows no failure")
    # The message wraps into the room right of the bottom row, none of it cut at the window's edge.
    box = text_box(after)
    check(box is not None and box[2] <= WIDTH - 20 and box[1] < HEIGHT - 90,
          "the message stands whole in lines beside the bottom row: %s" % (box,))
    w.close("box art")

    # A 40 MB reply for every game: refused without taking it into memory, nothing written.
    server.script({box_art_path(g): Reply(200, b"\x89PNG\r\n\x1a\n" + bytes(40 << 20)) for g in BOX_ART_NAMES})
    folder = launcher_folder("boxart_big", 0)
    covers = os.path.join(folder, "covers")
    w = Window(folder)
    if not w.rect:
        w.kill()
        return
    w.click(*GET_BOX_ART, wait=0.2)
    check(bb.wait_for(lambda: len(server.taken()) >= 0 and colour_count(w.picture("boxart_big"), STATUS_LINE, RED) > 20,
                      90), "40 MB replies end in the red failure message")
    peak = bb.peak_memory_kib("boxart_big")
    check(w.proc.poll() is None and 0 < peak < 300 * 1024, "40 MB replies keep memory bounded: peak %d KiB" % peak)
    check(os.listdir(covers) == [] if os.path.isdir(covers) else True,
          "nothing is written into covers (%s)" % (os.listdir(covers) if os.path.isdir(covers) else []))
    w.close("box art too large")


def text_box(path):
    """The box (left, top, right, bottom) of the bright pixels right of the bottom row, or None."""
    x, y, w, h = 712, HEIGHT - 160, WIDTH - 712, 126
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                        "-depth", "8", "gray:-"], capture_output=True, check=True, timeout=30)
    lit = [(i % w, i // w) for i, v in enumerate(p.stdout) if v > 150]
    if not lit:
        return None
    return (min(c for c, _ in lit) + x, min(r for _, r in lit) + y, max(c for c, _ in lit) + x,
            max(r for _, r in lit) + y)


def worker_refusals(server):
    rc, out, err = wine(UPDATE_TEST, "--gtest_filter=UpdateDownload.*", timeout=300, LANTHORN_UPDATE_SERVER="trusted")
    check(rc == 0 and "[  PASSED  ] 2 tests" in out, "the install worker's refusals (update_x86)\n" + out[-3000:])
    check(("HEAD", REPO + "/releases/latest", "Lanthorn launcher") in server.taken(), "update_x86 checked as well")


def untrusted(kind):
    rc, out, _ = wine(UPDATE_TEST, "--gtest_filter=UpdateDownload.UntrustedServer", timeout=300,
                      LANTHORN_UPDATE_SERVER="untrusted")
    check(rc == 0 and "[  PASSED  ] 1 test" in out, "a server certificate %s is refused\n%s" % (kind, out[-2000:]))


def routes(good_zip):
    damaged = zip_bytes([("x.dll", b"damaged")])
    long_zip = zip_bytes([("x.dll", os.urandom(300000))])
    hex64 = sha(b"any")
    r = {}
    r.update(latest("v1.9.0"))
    r.update(release("1.9.0", good_zip))
    r.update(release("1.9.1", damaged, digest=sha(good_zip)))
    r.update(release("1.9.2", damaged, digest=sha(damaged)[:63] + "\n"))
    r.update(release("1.9.3", damaged, zip_reply=Reply(200, b"x" * 1024, length=200 << 20)))
    r.update(release("1.9.4", long_zip, zip_reply=Reply(200, long_zip, length=False)))
    r.update(release("1.9.5", long_zip, zip_reply=Reply(200, long_zip, length=len(long_zip) // 2)))
    r.update(release("1.9.6", long_zip, zip_reply=Reply(200, long_zip[:len(long_zip) // 2], length=len(long_zip))))
    r.update(release("1.9.7", damaged, digest=False,
                     page="<p>SHA-256: <code>a%s</code> Lanthorn-1.9.7.zip</p>" % sha(damaged)))
    r.update(release("1.9.8", damaged, digest=sha(damaged) + "0\n"))
    arrived = zip_bytes([("Lanthorn-2.0.0/Lanthorn.ini", b"[Updates]\r\nCheck=1\r\n"),
                         ("Lanthorn-2.0.0/lang/fr.txt", b"theirs"), ("Lanthorn-2.0.0/update-arrived.txt", b"2.0.0"),
                         ("Lanthorn-2.0.0/../escaped.txt", b"no")])
    r.update(release("2.0.0", arrived, digest=False,
                     page="<html><p>Checksum (SHA-256): <code>%s</code></p><p>%s</p>" % (sha(arrived), hex64[:40])))
    r[REPO + "/art.txt"] = Reply(200, b"box art")
    r[REPO + "/art-nolength.txt"] = Reply(200, b"box art", length=False)
    return r


def main():
    os.makedirs(WORK, exist_ok=True)
    certs = update_server.make_certificates(os.path.join(WORK, "certs"))
    ca = os.path.join(WORK, "certs", "ca.der")
    game = os.path.join(WORK, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    rc, _, err = wine(PC_STANDIN, win_path(game))
    check(rc == 0, "the stand-in PC game is made (%s)" % err.strip()[-200:])
    good_zip = zip_bytes([("Lanthorn-1.9.0/Lanthorn.exe", bb.read_bytes(STANDIN)),
                          ("Lanthorn-1.9.0/SDL3.dll", bb.read_bytes(os.path.join(BIN, "SDL3.dll"))),
                          ("Lanthorn-1.9.0/lang/notes-1.9.0.txt", b"new in 1.9.0")])
    rc, _, err = wine(TRUST, "add", win_path(ca))
    check(rc == 0, "the tests' authority is trusted in the prefix (%s)" % err.strip()[-200:])
    steps = sys.argv[11:] or ["worker", "window", "refused", "boxart", "untrusted"]
    try:
        server = update_server.Server(PORT, *certs["localhost"])
        server.script(routes(good_zip))
        try:
            if "worker" in steps:
                worker_refusals(server)
            if "window" in steps:
                the_check_and_the_update(server, game)
            if "refused" in steps:
                damaged = routes(good_zip)
                damaged.update(release("1.9.0", zip_bytes([("Lanthorn-1.9.0/Lanthorn.exe", b"not this")]),
                                       digest=sha(good_zip)))
                server.script(damaged)
                refusal_in_the_window(server, game)
            if "boxart" in steps:
                box_art(server)
        finally:
            server.close()
        if "untrusted" in steps:
            for kind, name in (("for another name", "othername"), ("from an untrusted authority", "roguelocal")):
                server = update_server.Server(PORT, *certs[name])
                server.script(routes(good_zip))
                try:
                    untrusted(kind)
                    check(server.taken() == [], "no request reaches a server whose certificate is %s" % kind)
                finally:
                    server.close()
    finally:
        rc, _, err = wine(TRUST, "remove", win_path(ca))
        check(rc == 0, "the tests' authority is removed from the prefix again (%s)" % err.strip()[-200:])
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
