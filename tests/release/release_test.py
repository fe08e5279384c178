"""The release as a player gets it: the folder tools/layout.py lays out and its zip, then the
launcher unpacked from that zip, started as on a clean machine and playing the synthetic title
through the port in its kit folder.

    release_test.py <source root> <wine-run.sh> <x86 bin> <x64 bin> <version> <window_helper.exe>
                    <title folder> <work folder>

Window pictures are kept in the work folder: first-start.png (the language question of a first
start), failed-start.png (the page after the port refused to start the game) and
remove-question.png (the question before a game leaves the list).
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile

ROOT, WINE_RUN, X86, X64, VERSION, HELPER, TITLE, WORK = sys.argv[1:9]
failures = []

# What ships, written from the launcher's port table and the fix's payload, not from the script.
EXPECTED = {
    "Lanthorn.exe": 0x014C, "SDL3.dll": 0x014C,
    "SALDRIS-Xbox/SaldrisPort.exe": 0x8664, "Belmark-Xbox/BelmarkPort.exe": 0x8664,
    "Quennet-Xbox/QuennetPort.exe": 0x8664, "OLVORN-Xbox/OlvornPort.exe": 0x8664,
    "Quennet-PC/pcfix/QuennetFix.dll": 0x014C, "Quennet-PC/pcfix/d3d8.dll": 0x014C,
    "Quennet-PC/pcfix/dinput8.dll": 0x014C, "Quennet-PC/pcfix/SDL3.dll": 0x014C,
    "Quennet-PC/pcfix/QuennetFix/mods/QuennetPlus.dll": 0x014C,
    "Quennet-PC/pcfix/QuennetFix/licenses/SDL3.txt": None,
    "licences/EB-Garamond-OFL.txt": None, "licences/Cinzel-OFL.txt": None, "licences/Uncial-Antiqua-OFL.txt": None,
    "licences/Droid-Sans-Fallback-Apache-2.0.txt": None,
}
OLVORN_TITLE_ID = 0x7A3C0101


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def files_below(folder):
    out = {}
    for here, _, names in os.walk(folder):
        for n in names:
            full = os.path.join(here, n)
            out[os.path.relpath(full, folder).replace(os.sep, "/")] = full
    return out


def pe_facts(path):
    """(machine, section names) of a Windows program or DLL; None for another file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    machine, count = struct.unpack_from("<HH", data, pe + 4)
    symbols, nsym = struct.unpack_from("<II", data, pe + 12)
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    names = []
    for i in range(count):
        raw = data[pe + 24 + optional + 40 * i:][:8].rstrip(b"\0").decode("latin-1")
        if raw.startswith("/") and symbols:  # a long name in the string table
            strings = symbols + 18 * nsym
            offset = int(raw[1:])
            raw = data[strings + offset:data.index(b"\0", strings + offset)].decode("latin-1")
        names.append(raw)
    return machine, names


def layout(folder, zip_path):
    p = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "layout.py"), X86, X64, ROOT, folder, zip_path],
                       capture_output=True, text=True, timeout=600)
    check(p.returncode == 0, "tools/layout.py lays the release out: %s" % (p.stderr.strip() or p.stdout.strip()))


def the_folder(folder):
    found = files_below(folder)
    extra = sorted(f for f in found if f not in EXPECTED and not (f.startswith("lang/") and f.endswith(".txt")))
    check(not extra, "the folder holds nothing but what ships (no test programs, DLLs or settings): %s" % extra)
    missing = sorted(f for f in EXPECTED if f not in found)
    check(not missing, "every shipped file is there: %s" % missing)
    for d in ("lang", "licences"):
        check(os.path.isdir(os.path.join(folder, d)), "the folder has %s\\" % d)
    for rel, machine in EXPECTED.items():
        if rel not in found or machine is None:
            continue
        facts = pe_facts(found[rel])
        check(facts is not None and facts[0] == machine,
              "%s is a %s program" % (rel, "64-bit" if machine == 0x8664 else "32-bit"))
        if facts:
            debug = [n for n in facts[1] if n.startswith(".debug")]
            check(not debug, "%s ships without debugging information: %s" % (rel, debug))
    return found


def the_zip(zip_path, found):
    check(os.path.basename(zip_path) == "Lanthorn-%s.zip" % VERSION, "the zip is named as the update downloads it")
    if not os.path.exists(zip_path):
        check(False, "the zip is there")
        return
    top = "Lanthorn-%s/" % VERSION
    with zipfile.ZipFile(zip_path) as z:
        check(z.testzip() is None, "the zip reads back whole")
        names = z.namelist()
        check(all(n.startswith(top) for n in names), "every entry sits in the top folder %s" % top)
        # The update's rule: one top folder shared by every name, and no Lanthorn.exe at the root.
        check("Lanthorn.exe" not in names, "the zip has no Lanthorn.exe at its root, so the update strips the top")
        unsafe = [n for n in names if ".." in n or n.startswith("/") or ":" in n]
        check(not unsafe, "no entry the update would skip as unsafe: %s" % unsafe)
        stripped = {n[len(top):]: n for n in names if not n.endswith("/")}
        check(sorted(stripped) == sorted(found), "the zip without its top folder is the folder's layout: %s" %
              sorted(set(stripped) ^ set(found)))
        same = all(z.read(stripped[rel]) == open(found[rel], "rb").read() for rel in stripped if rel in found)
        check(same, "and every file in it is the folder's")
        folders = sorted(n for n in names if n.endswith("/"))
        check(top + "lang/" in folders, "the zip keeps the lang folder: %s" % folders)


def user_files_stay(folder, zip_path):
    kept = {"Lanthorn.ini": "[Launcher]\r\nLanguage=de\r\n", "OLVORN-Xbox/saves/slot1.sav": "my progress",
            "OLVORN-Xbox/settings.toml": "[display]\r\n"}
    for rel, text in kept.items():
        path = os.path.join(folder, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
    layout(folder, zip_path)
    check(all(read(os.path.join(folder, *rel.split("/"))) == text for rel, text in kept.items()),
          "laying out again keeps what the programs wrote into the folder")
    with zipfile.ZipFile(zip_path) as z:
        check(not [n for n in z.namelist() if n.endswith(("Lanthorn.ini", ".sav", "settings.toml"))],
              "and the zip still holds only what ships")


def unpack(zip_path, folder):
    """The zip unpacked as the update does: the shared top folder stripped."""
    shutil.rmtree(folder, ignore_errors=True)
    top = "Lanthorn-%s/" % VERSION
    with zipfile.ZipFile(zip_path) as z:
        for n in z.namelist():
            rel = n[len(top):]
            if not rel or n.endswith("/"):
                if rel:
                    os.makedirs(os.path.join(folder, rel), exist_ok=True)
                continue
            target = os.path.join(folder, *rel.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(z.read(n))


def environment(folder):
    env = dict(os.environ)
    for k in ("LANTHORN_PAGE", "LANTHORN_JOURNEY", "LANTHORN_TEST_PAD", "QUENNETFIX_SAVE_AND_EXIT",
              "QUENNETFIX_GAME", "QUENNETFIX_PLAY", "XBE_LOG_ALL"):
        env.pop(k, None)
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env["LANTHORN_ASK"] = win_path(os.path.join(folder, "answers.ask"))
    return env


def helper(folder, *args, timeout=90):
    """window_helper's exit code and output; a helper that hangs (Wine under load) is tried once more."""
    for attempt in range(2):
        try:
            p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(folder), capture_output=True,
                               timeout=timeout)
            return p.returncode, p.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            print("      (window_helper %s did not answer in %d s)" % (" ".join(map(str, args)), timeout))
    return None, ""


def window_picture(folder, name):
    rc, out = helper(folder, "wait", 30000)
    parts = out.split()
    if rc != 0 or len(parts) < 5:
        check(False, "the launcher's window is there for %s" % name)
        return
    x, y, w, h = map(int, parts[1:5])
    display = os.environ.get("DISPLAY") or ":" + os.environ.get("LANTHORN_XVFB", "77")
    shot = subprocess.run(["xwd", "-root", "-display", display], capture_output=True, timeout=30)
    path = os.path.join(WORK, name)
    subprocess.run(["convert", "xwd:-", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], input=shot.stdout,
                   timeout=30)
    print("      picture: %s" % path)


def close(proc, folder, what):
    helper(folder, "close")
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
    check(rc == 0, "%s: the window closes and the launcher exits 0 (got %s)" % (what, rc))


def first_start(folder):
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe")], env=environment(folder),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rc, _ = helper(folder, "wait", 30000)
    check(rc == 0, "the unpacked launcher opens its window on a first start")
    time.sleep(3)
    window_picture(folder, "first-start.png")
    close(proc, folder, "the first start")
    check("Language=" not in read(os.path.join(folder, "Lanthorn.ini")),
          "no language was chosen for the player: the first start asks")


def title_as_olvorn(games):
    """The synthetic title's folder copied where the README says a game goes, its certificate
    carrying the title id of the port's game."""
    game = os.path.join(games, "Olvorn")
    shutil.rmtree(game, ignore_errors=True)
    shutil.copytree(TITLE, game)
    xbe = os.path.join(game, "default.xbe")
    with open(xbe, "r+b") as f:
        head = f.read(0x120)
        base, cert = struct.unpack_from("<I", head, 0x104)[0], struct.unpack_from("<I", head, 0x118)[0]
        f.seek(cert - base + 8)
        f.write(struct.pack("<I", OLVORN_TITLE_ID))
    return game


def plays_the_port(folder):
    game = title_as_olvorn(os.path.join(folder, "Games"))
    with open(os.path.join(folder, "Lanthorn.ini"), "w", newline="") as f:
        f.write("[Launcher]\r\nLanguage=en\r\n[Updates]\r\nCheck=0\r\n[Games]\r\nGame = olvorn-xbox|%s\r\n" %
                win_path(game))
    with open(os.path.join(folder, "answers.ask"), "w") as f:
        f.write("0\n")
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), "--play", "olvorn"],
                            env=environment(folder), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    asked = os.path.join(folder, "answers.ask.asked")
    deadline = time.time() + 120
    while time.time() < deadline and "|" not in read(asked) and proc.poll() is None:
        time.sleep(0.5)
    port = os.path.join(folder, "OLVORN-Xbox")
    log = read(os.path.join(port, "olvorn.log"))
    check("files: folder " in log and "title id 7A3C0101" in log,
          "the launcher started the port in its kit folder on the game: %r" % log[-400:])
    message = ("The game couldn't start: this build of the port was made without the game's code, so it can't play "
               "it; use a Lanthorn build made with it. Details are in olvorn.log in %s." % win_path(port))
    # The box also offers a problem report; its hint follows the sentence after a blank line.
    hint = ("If it keeps happening, please report it: \"Report a problem\" puts the logs into one zip and opens the "
            "report page on GitHub, for you to attach it.")
    check(read(asked) == "Lanthorn|Close,Open log folder,Report a problem|%s\\n\\n%s\r\n" % (message, hint),
          "its end is told in one plain sentence, with where the details are: %r" % read(asked))
    time.sleep(3)
    window_picture(folder, "failed-start.png")
    close(proc, folder, "after the failed start")


def remove_question(folder):
    """Removing the game from the list ("Your games..." at the end of the port page's About tab) asks
    first; Escape keeps it, Remove removes it."""
    ini = os.path.join(folder, "Lanthorn.ini")
    env = environment(folder)
    env.update(LANTHORN_PAGE="1", QUENNETFIX_TAB="5", QUENNETFIX_SCROLL_END="1")
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    helper(folder, "wait", 30000)
    helper(folder, "resize", 1200, 1000)
    time.sleep(2)
    window_picture(folder, "remove-about.png")
    helper(folder, "click", 295, 728)  # "Your games..."
    time.sleep(1.5)
    window_picture(folder, "remove-list.png")
    helper(folder, "click", 309, 303)  # the one entry's "Remove from list"
    time.sleep(1.5)
    window_picture(folder, "remove-question.png")
    check("olvorn-xbox|" in read(ini), "a click on \"Remove from list\" removes nothing by itself")
    helper(folder, "key", 27, 1)
    time.sleep(1)
    check("olvorn-xbox|" in read(ini), "Escape answers the question and keeps the game")
    helper(folder, "click", 309, 303)
    time.sleep(1.5)
    helper(folder, "click", 563, 598)  # the question's "Remove"
    time.sleep(1.5)
    window_picture(folder, "remove-done.png")
    close(proc, folder, "after the removal")
    check("olvorn-xbox|" not in read(ini), "\"Remove\" in the question removed it: %r" % read(ini)[:300])


def main():
    os.makedirs(WORK, exist_ok=True)
    folder = os.path.join(WORK, "Lanthorn")
    zip_path = os.path.join(WORK, "Lanthorn-%s.zip" % VERSION)
    shutil.rmtree(folder, ignore_errors=True)
    layout(folder, zip_path)
    found = the_folder(folder)
    the_zip(zip_path, found)
    user_files_stay(folder, zip_path)
    unpacked = os.path.join(WORK, "unpacked")
    unpack(zip_path, unpacked)
    try:
        first_start(unpacked)
        plays_the_port(unpacked)
        remove_question(unpacked)
    finally:
        helper(unpacked, "close")
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
