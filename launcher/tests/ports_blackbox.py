"""Black-box runs of Lanthorn.exe playing ports under Wine: a stand-in port (test_port.exe, which
records how it was started and ends with the code its exits.txt names) and the real OlvornPort.exe.
Each run gets a launcher folder of its own; the checks are the exit code, the files the launcher
and the port write, the questions the launcher asks (answered from a LANTHORN_ASK script) and the
window on screen.

    ports_blackbox.py <wine-run.sh> <Lanthorn folder> <window_helper.exe> <test_port.exe>
                      <OlvornPort.exe> <work folder> <fixtures folder>

Screenshots are kept in the work folder.
"""
import glob
import os
import shutil
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, wait_for, win_path

WINE_RUN, BIN, HELPER, TEST_PORT, OLVORN, WORK, FIXTURES = sys.argv[1:8]
read = bb.read_text
# Where the "Clear" button of the "Clear shaders?" question is on the screen.
CLEAR_BUTTON = (772, 621)


def write(path, text):
    bb.write_bytes(path, text.encode("latin-1"))


def launcher(name, games):
    """A launcher folder with Lanthorn.exe and a games list of (kind word, fixture folder) copies."""
    folder = bb.launcher_folder(WORK, BIN, name)
    lines = ["[Launcher]", "Language=auto", "[Updates]", "Check=0", "[Games]"]
    for kind, fixture in games:
        copy = os.path.join(folder, "games", kind)
        shutil.copytree(os.path.join(FIXTURES, "folders", fixture), copy)
        lines.append("Game = %s|%s" % (kind, win_path(copy)))
    write(os.path.join(folder, "Lanthorn.ini"), "\r\n".join(lines) + "\r\n")
    return folder


def saldris_stand_in(name):
    """A launcher folder whose Saldris port is the stand-in test_port.exe; the folder and the port's."""
    folder = launcher(name, [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    bb.place_program(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
    return folder, port


def environment(folder, **extra):
    env = bb.environment(drop=("LANTHORN_VIRTUES", "LANTHORN_FATE", "LANTHORN_COVENRY", "XBE_LOG_ALL"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env["LANTHORN_ASK"] = win_path(os.path.join(folder, "answers.ask"))
    env.update(extra)
    return env


def start(folder, args, **env):
    return bb.start_launcher([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args], environment(folder, **env), folder)


def helper(*args, timeout=60):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(WORK), capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def sessions(folder):
    return sorted(glob.glob(os.path.join(folder, "Logs", "*", "session.txt")))


def asked(folder):
    return read(os.path.join(folder, "answers.ask.asked"))


def screenshot(name):
    bb.grab_screen(os.path.join(WORK, name))


def close(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


def play_and_normal_end():
    folder, port = saldris_stand_in("play")
    write(os.path.join(port, "exits.txt"), "0\n")
    # A stored journey: virtues and Fate on, and the port's deeds of earlier runs (valour 2 and
    # determination 1 give 105 and 98, which Fate makes 84 and 147). What the launcher itself was
    # started with gives way to it.
    ini = os.path.join(folder, "Lanthorn.ini")
    write(ini, read(ini) + "[Journey]\r\nVirtues=1\r\nFate=1\r\n")
    write(os.path.join(port, "achievements.txt"),
          "[unlocked]\r\nkills_100 = 2025-03-01 20:15\r\nkills_250 = 2025-03-01 20:30\r\n"
          "story_complete = 2025-03-02 21:00\r\n[counters]\r\nenemies_defeated = 260\r\n[list]\r\n"
          "kills_100 = A | B\r\nkills_250 = C | D\r\nstory_complete = E | F\r\n")
    proc = start(folder, ["--play", "saldris"], LANTHORN_VIRTUES="104,105", LANTHORN_COVENRY="1")
    rc = bb.wait_or_kill(proc, 90)
    check(rc == 0, "--play saldris starts the port, and its normal end ends the launcher with 0 (got %s)" % rc)
    runs = read(os.path.join(port, "runs.txt"))
    game = win_path(os.path.join(folder, "games", "saldris-xbox"))
    p = win_path(port)
    expected = ["--game", game, "--config", p + "\\settings.toml", "--textures", p + "\\textures", "--log",
                p + "\\saldris.log", "--saves", p + "\\saves", "--shader-cache", p + "\\shadercache", "--screenshots",
                win_path(folder) + "\\Screenshots", "--no-dialogs"]
    args = [line[5:] for line in runs.splitlines() if line.startswith("arg: ")]
    check(args == expected, "the port's arguments: %r" % args)
    check("folder: %s\r\n" % p in runs, "it runs in its own folder")
    check("LANTHORN_VIRTUES: 84,147\r\nLANTHORN_FATE: 1\r\nLANTHORN_COVENRY: (unset)\r\n" in runs,
          "it inherits the launcher's environment with the journey's variables of the stored journey")
    check("\r\nDk0=0:-1\r\n" in read(ini) and "\r\nDb0=260\r\n" in read(ini),
          "the journey's tick started the day's quests from the port's counters: %r" % read(ini)[-400:])
    toml = read(os.path.join(port, "settings.toml"))
    check('mode = "borderless"\r\n' in toml and 'fps = "60"\r\n' in toml,
          "Play wrote the described settings into settings.toml: %r" % toml)
    s = sessions(folder)
    check(len(s) == 1 and "Exit code: 0 (0x00000000) - closed normally\r\n" in read(s[0]) if s else False,
          "a session folder records the normal end")
    check(asked(folder) == "", "nothing was asked")


def crash_and_problem_box():
    folder, port = saldris_stand_in("crash")
    write(os.path.join(port, "exits.txt"), "0xC0000005\n")
    write(os.path.join(folder, "answers.ask"), "0\n")
    proc = start(folder, ["--play", "saldris"])
    check(wait_for(lambda: "Lanthorn|Close,Open log folder,Report a problem|The game closed unexpectedly (0xC0000005)."
                   in asked(folder),
                   60), "a crash asks the problem box: %r" % asked(folder))
    s = sessions(folder)
    record = read(s[0]) if s else ""
    check("Exit code: 3221225477 (0xC0000005) - The game closed unexpectedly (0xC0000005). Details are in "
          "saldris.log in %s.\r\n" % win_path(port) in record, "the session records the crash: %r" % record)
    check(s and os.path.exists(os.path.join(os.path.dirname(s[0]), "crash.dmp")), "and keeps the new crash dump")
    check(s and os.path.exists(os.path.join(os.path.dirname(s[0]), "saldris.log")), "and the port's log")
    rc, out = helper("wait", 30000)
    check(rc == 0, "the window shows again after the crash")
    peak = peak_memory_kib(folder)
    print("peak memory of the launcher after a crash without a report: %s MiB" %
          ("%.1f" % (peak / 1024.0) if peak else "unknown"))
    time.sleep(2)
    screenshot("ports_crash.png")
    close(proc, "after the crash")


def write_sized(path, size, fill=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        piece = fill * (1 << 20)
        while size > 0:
            f.write(piece[:min(size, len(piece))])
            size -= min(size, len(piece))


def peak_memory_kib(folder):
    """The high-water mark of the resident memory of the Lanthorn.exe running from the folder."""
    exe = win_path(os.path.join(folder, "Lanthorn.exe")).lower()
    for pid in os.listdir("/proc"):
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().decode("utf-8", "replace").lower()
            if exe in cmdline.replace("\0", " ") or os.path.join(folder, "Lanthorn.exe").lower() in cmdline:
                for line in open("/proc/%s/status" % pid):
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except (OSError, ValueError):
            pass
    return None


def end_explorers_on(where):
    """Ends the Explorer windows that the launcher opened on files whose paths hold the text."""
    where = where.lower()
    for pid in os.listdir("/proc"):
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if "explorer.exe" in cmdline and "/select," in cmdline and where in cmdline:
            try:
                os.kill(int(pid), 15)
            except OSError:
                pass


def crash_and_report():
    # The port crashes and the problem box is answered "Report a problem": a zip in Reports, the
    # page in the browser (a stand-in that Wine's browser setting names).
    folder, port = saldris_stand_in("report")
    write(os.path.join(port, "exits.txt"), "0xC0000005\n")
    write(os.path.join(folder, "answers.ask"), "2\n")
    browser = os.path.join(folder, "browser.sh")
    opened = os.path.join(folder, "opened.txt")
    write(browser, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
    os.chmod(browser, 0o755)
    subprocess.run([WINE_RUN, "reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/d", browser,
                    "/f"], env=environment(folder), capture_output=True, timeout=60)
    log_size = 25165825
    write_sized(os.path.join(folder, "Belmark-Xbox", "belmarkx.log"), log_size, b"b")
    write_sized(os.path.join(folder, "OLVORN-Xbox", "olvorn.log"), 30 << 20, b"o")
    write_sized(os.path.join(folder, "Belmark-Xbox", "CrashDumps", "kept.dmp"), 100663296, b"\x01")
    write_sized(os.path.join(folder, "Quennet-Xbox", "CrashDumps", "big.dmp"), 100663297, b"\x02")
    proc = start(folder, ["--play", "saldris"], WINEDLLOVERRIDES="winedbg.exe=d")
    check(wait_for(lambda: "Lanthorn|Close,Open log folder,Report a problem|The game closed unexpectedly (0xC0000005)."
                   in asked(folder), 60), "a crash asks the problem box with its three buttons: %r" % asked(folder))
    reports = os.path.join(folder, "Reports")
    zips = lambda: sorted(glob.glob(os.path.join(reports, "Lanthorn report *.zip")))
    check(wait_for(lambda: zips() and os.path.exists(opened), 120), "the report's zip is in Reports and a page opened")
    peak = peak_memory_kib(folder)
    print("peak memory of the launcher after a report over a 30 MiB log and a 96 MiB dump: %s MiB" %
          ("%.1f" % (peak / 1024.0) if peak else "unknown"))
    found = zips()
    name = os.path.basename(found[0]) if found else ""
    check(len(found) == 1 and len(name) == len("Lanthorn report 2026-12-16 132938.zip"),
          "one zip named as a report: %r" % found)
    members = {}
    order = []
    if found:
        import zipfile
        with zipfile.ZipFile(found[0]) as z:
            order = z.namelist()
            for n in order:
                members[n] = z.read(n)
    about = members.get("About this PC.txt", b"").decode("utf-8", "replace")
    lines = about.split("\r\n")
    check(order[:2] == ["About this PC.txt", "Lanthorn.ini"], "About this PC.txt first, then Lanthorn.ini: %r" % order)
    check(lines[0].startswith("Windows: ") and ", Wine 8" in lines[0], "the Windows line under Wine: %r" % lines[0])
    check(any(l.startswith("Versions: Lanthorn ") for l in lines), "the versions line: %r" % about)
    check(any(l.startswith("Vulkan: ") for l in lines) and "Controllers: none" in lines,
          "the Vulkan and controllers lines: %r" % about)
    belmark = members.get("Belmark-Xbox/belmarkx.log", b"")
    marker = b"\r\n\r\n[... 1 bytes of the log left out here ...]\r\n\r\n"
    check(belmark == b"b" * 6291456 + marker + b"b" * 18874368,
          "a log of 25,165,825 bytes is its head, the marker with N = 1 and its tail (%d bytes)" % len(belmark))
    check(len(members.get("OLVORN-Xbox/olvorn.log", b"")) == 6291456 + 18874368 + len(
        b"\r\n\r\n[... 6291456 bytes of the log left out here ...]\r\n\r\n"), "the 30 MiB log is cut as well")
    check(members.get("Belmark-Xbox/kept.dmp", b"") == b"\x01" * 100663296, "a dump of 100,663,296 bytes is kept whole")
    check("Quennet-Xbox/big.dmp" not in members, "a dump of 100,663,297 bytes is left out")
    check(members.get("SALDRIS-Xbox/crash.dmp") == b"MDMP", "the crashed port's new dump is in")
    user = os.environ.get("USER", "root").lower().encode()
    check(not [n for n, b in members.items() if b"\\users\\" + user in b.lower() or b"/users/" + user in b.lower()],
          "no member holds the Wine user's profile")
    pages = read(opened).splitlines() if os.path.exists(opened) else []
    bug = [p for p in pages if "/issues/new?labels=bug&" in p]
    check(len(bug) == 1 and "&body=%2A%2AWhich%20game%2A%2A%0ASaldris%20-%20Xbox%0A" in bug[0] and
          ("%22" + name.replace(" ", "%20") + "%22") in bug[0], "the new-bug page names the game and the zip: %r" % pages)
    rc, out = helper("wait", 30000)
    check(rc == 0, "the window shows again after the report")
    close(proc, "after the report")
    end_explorers_on(win_path(folder))
    shutil.rmtree(folder, ignore_errors=True)


def desktop_folder():
    """The Wine user's desktop folder as a Linux path."""
    # Through a file: a pipe would stay open as long as any Wine process started meanwhile.
    out = os.path.join(WORK, "desktop.txt")
    with open(out, "wb") as f:
        subprocess.run([WINE_RUN, "winepath", "-u", "C:\\users\\%s\\Desktop" % os.environ.get("USER", "root")],
                       env=environment(WORK), stdout=f, stderr=subprocess.DEVNULL, timeout=60)
    return os.path.realpath(read(out).strip())


def saves_buttons():
    # Saldris's page: "Back up saves" writes the desktop zip; "Clear shaders..." then "Clear" sets the
    # cache aside, and a third clear keeps two.
    folder, port = saldris_stand_in("saves")
    saves = os.path.join(port, "saves")
    os.makedirs(os.path.join(saves, "slot1"))
    write(os.path.join(saves, "profile.sav"), "profile")
    write(os.path.join(saves, "slot1", "game.sav"), "game " * 1000)
    cache = os.path.join(port, "shadercache")
    desktop = desktop_folder()
    zips = lambda: sorted(glob.glob(os.path.join(desktop, "Lanthorn saves - Saldris - *.zip")))
    for z in zips():
        os.remove(z)
    # The Folders section is on the About tab, the third of the stand-in's tabs.
    proc = start(folder, [], LANTHORN_PAGE="1", QUENNETFIX_TAB="2")
    rc, out = helper("wait", 30000)
    check(rc == 0, "the launcher shows Saldris's page")
    origin = [int(v) for v in out.split()[1:3]] if out.startswith("client ") else [0, 0]
    click = lambda x, y: helper("click", x - origin[0], y - origin[1])
    time.sleep(3)
    screenshot("ports_saves.png")
    click(738, 698)  # Back up saves
    check(wait_for(lambda: zips(), 20), "Back up saves wrote a zip on the desktop: %r" % zips())
    found = zips()
    if found:
        import zipfile
        with zipfile.ZipFile(found[0]) as z:
            names = z.namelist()
            check(names[0] == "lanthorn-backup.txt" and z.read(names[0]) == b"Lanthorn saves backup\r\nGame: Saldris\r\n",
                  "its first entry is the note, byte for byte: %r" % names)
            check(sorted(names[1:]) == ["profile.sav", "slot1/game.sav"], "then the saves: %r" % names)
        time.sleep(1)
        screenshot("ports_saves_backed_up.png")
        for z in found:
            os.remove(z)
    end_explorers_on("\\Lanthorn saves - Saldris - ")
    cleared = lambda: sorted(n for n in os.listdir(port) if n.startswith("shadercache.cleared-"))
    for round in range(3):
        os.makedirs(os.path.join(cache, "vk"), exist_ok=True)
        write(os.path.join(cache, "vk", "pipeline.bin"), "shaders %d" % round)
        if round:
            time.sleep(1.2)
        click(1102, 698)  # Clear shaders...
        time.sleep(1.5)
        if round == 0:
            screenshot("ports_clear_question.png")
        click(CLEAR_BUTTON[0], CLEAR_BUTTON[1])
        check(wait_for(lambda: len(cleared()) == min(round + 1, 2) and not os.path.exists(cache), 10),
              "clear %d sets the cache aside, keeping at most two: %r" % (round + 1, cleared()))
        if round == 0:
            time.sleep(1)
            screenshot("ports_shaders_cleared.png")
    close(proc, "the saves page")


def release_question():
    folder, port = saldris_stand_in("release")
    write(os.path.join(port, "exits.txt"), "3\n0\n")
    write(os.path.join(folder, "answers.ask"), "1\n")
    proc = start(folder, ["--play", "saldris"])
    rc = bb.wait_or_kill(proc, 90)
    check(rc == 0, "another release started anyway runs again, and its normal end ends the launcher (got %s)" % rc)
    check("Lanthorn|Cancel,Start anyway|This copy of Saldris is an untested" in asked(folder),
          "the release question was asked: %r" % asked(folder))
    runs = read(os.path.join(port, "runs.txt")).split("--\r\n")
    check(len(runs) == 3 and "arg: --any-release\r\n" in runs[1] and "--any-release" not in runs[0],
          "the second run has --any-release")


def missing_port_page():
    folder = launcher("missing", [("olvorn-xbox", "olvorn")])
    proc = start(folder, ["--play", "olvorn"])
    rc, out = helper("wait", 30000)
    check(rc == 0, "--play of a game whose port is missing opens its page")
    time.sleep(3)
    screenshot("ports_missing.png")
    check(not os.path.exists(os.path.join(folder, "Logs")), "nothing was started")
    close(proc, "the missing port's page")


def hanging_query():
    # The port answers --version, then never lists its settings: after its time-out the launcher
    # goes on with the page, which says why, and starts nothing.
    folder, port = saldris_stand_in("hang")
    write(os.path.join(port, "describe.txt"), "HANG")
    proc = start(folder, ["--play", "saldris"])
    log = os.path.join(port, "port-query.log")
    check(wait_for(lambda: "--describe-settings (try 1): timed out: no answer in time after 3" in read(log), 60),
          "the query of a hanging port ends after its time-out: %r" % read(log)[-300:])
    rc, out = helper("wait", 30000)
    check(rc == 0, "the launcher goes on with its window")
    check(not os.path.exists(os.path.join(port, "runs.txt")) and not os.path.exists(os.path.join(folder, "Logs")),
          "and starts nothing")
    close(proc, "after the hanging query")


def real_port():
    if not os.path.exists(OLVORN):
        check(False, "the x64 build's OlvornPort.exe is there: %s" % OLVORN)
        return
    folder = launcher("olvorn", [("olvorn-xbox", "olvorn")])
    port = os.path.join(folder, "OLVORN-Xbox")
    os.makedirs(port)
    bb.place_program(OLVORN, os.path.join(port, "OlvornPort.exe"))
    user = ("# my notes\r\n[display]\r\nmode = \"windowed\"\r\nmy_key = 7\r\n\r\n[my_table]\r\nanswer = 42\r\n")
    write(os.path.join(port, "settings.toml"), user)
    write(os.path.join(folder, "answers.ask"), "0\n")
    proc = start(folder, ["--play", "olvorn"], XBE_LOG_ALL="1")
    check(wait_for(lambda: len(sessions(folder)) == 1, 90), "the real port ran and ended")
    record = read(sessions(folder)[0]) if sessions(folder) else ""
    toml = read(os.path.join(port, "settings.toml"))
    for kept in ("# my notes\r\n[display]\r\nmode = \"windowed\"\r\nmy_key = 7\r\n", "[my_table]\r\nanswer = 42\r\n"):
        check(kept in toml, "the user's lines stay in settings.toml: %r" % kept)
    query = read(os.path.join(port, "port-query.log"))
    check("--describe-settings (try 1): exit 0" in query, "the settings query answered")
    log = read(os.path.join(port, "olvorn.log"))
    check("settings: " in log and " values from " in log, "the port read the saved settings.toml back")
    check("Exit code: " in record and "Exit code: 5 " not in record,
          "the port took the file and went on to the game's files: %r" % record.splitlines()[4:5])
    rc, out = helper("wait", 30000)
    if rc == 0:
        time.sleep(2)
        screenshot("ports_olvorn.png")
    close(proc, "after the real port")


def main():
    os.makedirs(WORK, exist_ok=True)
    try:
        play_and_normal_end()
        release_question()
        crash_and_problem_box()
        crash_and_report()
        saves_buttons()
        missing_port_page()
        hanging_query()
        real_port()
    finally:
        subprocess.run([WINE_RUN, HELPER, "close"], env=environment(WORK), capture_output=True, timeout=60)
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
