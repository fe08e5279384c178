"""Black-box runs of Lanthorn.exe managing the PC fix under Wine, on stand-in PC edition folders
(pc_standin.exe writes the fix's generated quennet.exe, with a Documents settings folder of the
run's own). Each run gets a launcher folder of its own; the checks are the exit code, what the
launcher prints or shows in a message box, and the files in the game folder and in Documents,
compared with golden files made from the settings schema's tables.

    fixmanager_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <pc_standin.exe>
                           <work folder> <golden folder>

Screenshots are kept in the work folder.
"""
import os
import shutil
import subprocess
import sys
import time

WINE_RUN, BIN, HELPER, STANDIN, WORK, GOLDEN = sys.argv[1:7]
TAG = "Lanthorn blackbox %d" % os.getpid()
failures = []
made_settings = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def golden(name):
    return read(os.path.join(GOLDEN, name))


def snapshot(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, folder)] = read(p)
    return out


def environment(**extra):
    env = dict(os.environ)
    for k in ("LANTHORN_PAGE", "LANTHORN_JOURNEY", "LANTHORN_TEST_PAD", "QUENNETFIX_SAVE_AND_EXIT", "QUENNETFIX_GAME",
              "WINEDLLOVERRIDES"):
        env.pop(k, None)
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env.update(extra)
    return env


def wine(*args, timeout=120, **env):
    p = subprocess.run([WINE_RUN, *args], env=environment(**env), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def launcher(name, payload=True):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("Lanthorn.exe", "SDL3.dll"):
        shutil.copy(os.path.join(BIN, f), folder)
    if payload:
        shutil.copytree(os.path.join(BIN, "Quennet-PC"), os.path.join(folder, "Quennet-PC"))
    write(os.path.join(folder, "Lanthorn.ini"), b"[Launcher]\r\nLanguage=auto\r\n[Updates]\r\nCheck=0\r\n")
    return folder


GAMES = {  # the stand-in game folders the runs use, with the maker's options
    "fresh": [], "kept": [], "damaged": [], "huge": [], "protected": [], "other_release": ["--other-release"],
    "installed": [], "untouched": [],
}


def make_games():
    """Every stand-in PC edition folder with the game's Input.ini, in one run of the maker; each has
    a settings folder in Documents of its own."""
    args = []
    for name, options in GAMES.items():
        folder = os.path.join(WORK, name)
        if os.path.exists(folder):
            subprocess.run(["chattr", "-R", "-i", folder], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        made_settings.append("%s %s" % (TAG, name))
        args += (["--then"] if args else []) + [win_path(folder), "--input-ini", "--settings-folder",
                                                  made_settings[-1], *options]
    rc, _, err = wine(STANDIN, *args)
    check(rc == 0, "the stand-in games are made (%s)" % err.strip()[-200:])


def game(name):
    return os.path.join(WORK, name), os.path.join(DOCUMENTS, "%s %s" % (TAG, name))


def save(lanthorn, folder, *extra):
    return wine(os.path.join(lanthorn, "Lanthorn.exe"), *extra, "--pc", win_path(folder), QUENNETFIX_SAVE_AND_EXIT="1")


def read_only(folder, on):
    """Makes the folder refuse new files (as a protected folder does); False when the file system can't."""
    return subprocess.run(["chattr", "+i" if on else "-i", folder], capture_output=True).returncode == 0


def screenshot(name):
    display = os.environ.get("DISPLAY") or ":" + os.environ.get("LANTHORN_XVFB", "77")
    p = subprocess.run(["xwd", "-root", "-display", display], capture_output=True, timeout=30)
    if p.returncode == 0:
        subprocess.run(["convert", "xwd:-", os.path.join(WORK, name)], input=p.stdout, timeout=30)


def clear_wine_overrides():
    wine("reg", "delete", "HKCU\\Software\\Wine\\AppDefaults\\quennet.exe", "/f")
    wine("reg", "delete", "HKCU\\Software\\Lanthorn\\WineBefore", "/f")


def saving_runs():
    lanthorn = launcher("save", payload=False)
    fresh, fresh_settings = game("fresh")
    input_ini = read(os.path.join(fresh, "Input.ini"))
    rc, out, err = save(lanthorn, fresh)
    check(rc == 0, "a saving run exits 0 (%r)" % (out + err).strip()[-300:])
    check(read(os.path.join(fresh, "QuennetFix.ini")) == golden("fresh_QuennetFix.ini"),
          "QuennetFix.ini of a folder without one is the golden file, the High preset's values in it")
    check(read(os.path.join(fresh_settings, "Quennet.ini")) == golden("fresh_Quennet.ini"),
          "the game's Quennet.ini is made from the template, player 1 on the keyboard without a pad")
    check(read(os.path.join(fresh, "Input.ini.original")) == input_ini, "Input.ini is backed up as it was")
    new_input = read(os.path.join(fresh, "Input.ini"))
    check(new_input.find(b"[inputmap_QuennetFixPad_BASE]") < new_input.find(b"[inputmap_QuennetDefault_BASE]") and
          b"[inputmap_QuennetFixPad2_BASE]" in new_input and new_input.startswith(input_ini[:input_ini.find(b"[inputmap_")]),
          "both virtual pads stand before the game's own first profile")
    check(read(os.path.join(fresh, "SDL3.dll")) == read(os.path.join(BIN, "SDL3.dll")), "SDL3.dll is put beside the game")

    kept, kept_settings = game("kept")
    write(os.path.join(kept, "QuennetFix.ini"), golden("user_QuennetFix.ini"))
    rc, out, err = save(lanthorn, kept)
    check(rc == 0, "a saving run over the user's own file exits 0 (%r)" % (out + err).strip()[-300:])
    check(read(os.path.join(kept, "QuennetFix.ini")) == golden("kept_QuennetFix.ini"),
          "the user's comments, keys and sections stay, retired keys go, values are clamped")
    first = snapshot(kept)
    first_game = read(os.path.join(kept_settings, "Quennet.ini"))
    rc, _, _ = save(lanthorn, kept)
    check(rc == 0 and snapshot(kept) == first and read(os.path.join(kept_settings, "Quennet.ini")) == first_game,
          "saving again changes nothing")
    check(not os.path.exists(os.path.join(kept_settings, "Quennet.ini.before-quennetfix")),
          "the game's file the launcher made has no backup")


def bad_input():
    lanthorn = launcher("bad", payload=False)
    damaged, _ = game("damaged")
    junk = b"[Graphics]\r\nMSAA=2\r\n\x00\x01\xfe binary\r\nno equals\r\n" * 50
    write(os.path.join(damaged, "QuennetFix.ini"), junk)
    rc, out, err = save(lanthorn, damaged)
    check(rc == 0, "a damaged QuennetFix.ini: the save goes on (%r)" % (out + err).strip()[-300:])
    check(read(os.path.join(damaged, "QuennetFix.ini.old")) == junk, "and the damaged file is kept as QuennetFix.ini.old")
    check(read(os.path.join(damaged, "QuennetFix.ini")).startswith(b"; Quennet Fix settings"), "a clean file is written")

    huge, _ = game("huge")
    big = b"[Frame]\r\nTargetFPS=30\r\n" + b";" * (5 << 20)
    write(os.path.join(huge, "QuennetFix.ini"), big)
    rc, out, err = save(lanthorn, huge)
    check(rc == 0, "a huge QuennetFix.ini: the save goes on (%r)" % (out + err).strip()[-300:])
    check(read(os.path.join(huge, "QuennetFix.ini.old")) == big, "and the huge file is kept as QuennetFix.ini.old")
    check(b"TargetFPS        = 60\r\n" in read(os.path.join(huge, "QuennetFix.ini")), "it was not read")

    protected, protected_settings = game("protected")
    write(os.path.join(protected, "QuennetFix.ini"), golden("user_QuennetFix.ini"))
    before = snapshot(protected)
    if read_only(protected, True):
        try:
            rc, out, err = save(lanthorn, protected, "--elevated")
            check(rc == 1 and "Could not write QuennetFix.ini (is the game folder read-only?)." in out,
                  "a read-only game folder: the run says so and exits 1 (%s, %r)" % (rc, out.strip()))
        finally:
            read_only(protected, False)
        check(snapshot(protected) == before, "nothing in the folder changed")
        check(not os.path.exists(os.path.join(protected_settings, "Quennet.ini")),
              "and the game's settings file made for the save was taken back")
    else:
        print("skip  the file system can't make a folder read-only for root (chattr)")

    other, _ = game("other_release")
    write(os.path.join(other, "QuennetFix.ini"), junk)
    proc = subprocess.Popen([WINE_RUN, os.path.join(lanthorn, "Lanthorn.exe"), "--pc", win_path(other)],
                            env=environment(LANTHORN_PAGE="1"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(6)
    screenshot("other_release_panel.png")
    subprocess.run([WINE_RUN, HELPER, "close"], env=environment(), capture_output=True, timeout=60)
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
    check(rc == 0, "the panel of another release's folder is shown and closed (%s)" % rc)
    check(read(os.path.join(other, "QuennetFix.ini")) == junk, "opening the folder writes nothing")


def install_and_play():
    lanthorn = launcher("install")
    folder, settings = game("installed")
    write(os.path.join(folder, "d3d8.dll"), b"the user's own d3d8.dll")
    rc, out, err = wine(os.path.join(lanthorn, "Lanthorn.exe"), "--install-to", win_path(folder),
                        QUENNETFIX_SAVE_AND_EXIT="1")
    check(rc == 0, "--install-to sets the fix up and saves (%r)" % (out + err).strip()[-300:])
    payload = os.path.join(lanthorn, "Quennet-PC", "pcfix")
    for f in ("QuennetFix.dll", "d3d8.dll", "dinput8.dll", "SDL3.dll"):
        check(read(os.path.join(folder, f)) == read(os.path.join(payload, f)), "%s is the payload's" % f)
    check(read(os.path.join(folder, "d3d8.dll.before-quennetfix")) == b"the user's own d3d8.dll",
          "the user's d3d8.dll is kept aside")
    check(os.path.exists(os.path.join(folder, "QuennetFix", "mods", "QuennetPlus.dll")), "the fix's mod is there")

    clear_wine_overrides()
    log = os.path.join(folder, "QuennetFix.log")
    t = time.time()
    try:
        rc, out, err = wine(os.path.join(lanthorn, "Lanthorn.exe"), "--play", "quennet-pc", "--pc", win_path(folder),
                            timeout=180, LANTHORN_ASK=win_path(os.path.join(lanthorn, "answers.ask")))
        check(rc == 0, "Play of the PC edition: the game runs and ends, and the launcher ends with 0 (%s, %.0f s)" %
              (rc, time.time() - t))
        lines = [l.split(" ", 1)[-1] for l in read(log).decode("latin-1").splitlines()]  # without the time
        first = lines[0] if lines else ""
        check(first == "Quennet Fix 1.8.2 loaded (Limiter=1 TargetFPS=60 Spin=1000us)",
              "the stand-in game loaded the fix: its log begins %r" % first)
        check(any(l.startswith("running on Wine") for l in lines[:4]), "and goes on with the fix's own lines")
        report = read(os.path.join(folder, "QuennetFix", "wine-overrides.txt")).decode("latin-1")
        check(report.endswith("d3d8 = native,builtin\r\ndinput8 = native,builtin\r\ndsound = native,builtin\r\n"),
              "Wine's overrides were set for the game and reported: %r" % report)
        check(not os.path.exists(os.path.join(lanthorn, "answers.ask.asked")), "no question was asked")
    finally:
        clear_wine_overrides()

    # A payload with a file missing, and a protected game folder: a message box, nothing changed.
    broken = launcher("broken_payload")
    os.remove(os.path.join(broken, "Quennet-PC", "pcfix", "SDL3.dll"))
    untouched, _ = game("untouched")
    before = snapshot(untouched)
    proc = subprocess.Popen([WINE_RUN, os.path.join(broken, "Lanthorn.exe"), "--install-to", win_path(untouched)],
                            env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, box, _ = wine(HELPER, "dialog", "30000")
    check("Quennet Fix is incomplete here: SDL3.dll is missing. Unzip the whole download again." in box,
          "a payload with a file missing says so: %r" % box.strip())
    check(proc.wait(timeout=60) == 1 and snapshot(untouched) == before, "and ends with 1, the game folder unchanged")
    if read_only(untouched, True):
        try:
            proc = subprocess.Popen([WINE_RUN, os.path.join(lanthorn, "Lanthorn.exe"), "--install-to",
                                     win_path(untouched)], env=environment(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            _, box, _ = wine(HELPER, "dialog", "30000")
            check("Windows needs administrator permission to change that folder." in box,
                  "a protected game folder says so: %r" % box.strip())
            check(proc.wait(timeout=60) == 1, "and ends with 1")
        finally:
            read_only(untouched, False)
        check(snapshot(untouched) == before, "nothing in it changed")


def main():
    global DOCUMENTS
    os.makedirs(WORK, exist_ok=True)
    rc, out, _ = wine(STANDIN, "--documents")
    DOCUMENTS = os.path.realpath(out.strip())
    check(rc == 0 and os.path.isdir(DOCUMENTS), "the Documents folder is %s" % DOCUMENTS)
    try:
        make_games()
        saving_runs()
        bad_input()
        install_and_play()
    finally:
        for name in made_settings:
            shutil.rmtree(os.path.join(DOCUMENTS, name), ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
