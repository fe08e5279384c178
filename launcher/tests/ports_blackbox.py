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

WINE_RUN, BIN, HELPER, TEST_PORT, OLVORN, WORK, FIXTURES = sys.argv[1:8]
failures = []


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


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def launcher(name, games):
    """A launcher folder with Lanthorn.exe and a games list of (kind word, fixture folder) copies."""
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("Lanthorn.exe", "SDL3.dll"):
        shutil.copy(os.path.join(BIN, f), folder)
    lines = ["[Launcher]", "Language=auto", "[Updates]", "Check=0", "[Games]"]
    for kind, fixture in games:
        copy = os.path.join(folder, "games", kind)
        shutil.copytree(os.path.join(FIXTURES, "folders", fixture), copy)
        lines.append("Game = %s|%s" % (kind, win_path(copy)))
    write(os.path.join(folder, "Lanthorn.ini"), "\r\n".join(lines) + "\r\n")
    return folder


def environment(folder, **extra):
    env = dict(os.environ)
    for k in ("LANTHORN_PAGE", "LANTHORN_JOURNEY", "LANTHORN_TEST_PAD", "QUENNETFIX_SAVE_AND_EXIT",
              "QUENNETFIX_GAME", "LANTHORN_VIRTUES", "LANTHORN_FATE", "LANTHORN_COVENRY", "XBE_LOG_ALL"):
        env.pop(k, None)
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env["LANTHORN_ASK"] = win_path(os.path.join(folder, "answers.ask"))
    env.update(extra)
    return env


def start(folder, args, **env):
    return subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args], env=environment(folder, **env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def helper(*args, timeout=60):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(WORK), capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def sessions(folder):
    return sorted(glob.glob(os.path.join(folder, "Logs", "*", "session.txt")))


def asked(folder):
    return read(os.path.join(folder, "answers.ask.asked"))


def screenshot(name):
    display = os.environ.get("DISPLAY") or ":" + os.environ.get("LANTHORN_XVFB", "77")
    p = subprocess.run(["xwd", "-root", "-display", display], capture_output=True, timeout=30)
    if p.returncode == 0:
        subprocess.run(["convert", "xwd:-", os.path.join(WORK, name)], input=p.stdout, timeout=30)


def close(proc, what):
    helper("close")
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
    check(rc == 0, what + ": the window closes and the launcher exits 0 (got %s)" % rc)


def play_and_normal_end():
    folder = launcher("play", [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    shutil.copy(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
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
    try:
        rc = proc.wait(timeout=90)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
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
    folder = launcher("crash", [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    shutil.copy(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
    write(os.path.join(port, "exits.txt"), "0xC0000005\n")
    write(os.path.join(folder, "answers.ask"), "0\n")
    proc = start(folder, ["--play", "saldris"])
    check(wait_for(lambda: "Lanthorn|Close,Open log folder|The game closed unexpectedly (0xC0000005)." in asked(folder),
                   60), "a crash asks the problem box: %r" % asked(folder))
    s = sessions(folder)
    record = read(s[0]) if s else ""
    check("Exit code: 3221225477 (0xC0000005) - The game closed unexpectedly (0xC0000005). Details are in "
          "saldris.log in %s.\r\n" % win_path(port) in record, "the session records the crash: %r" % record)
    check(s and os.path.exists(os.path.join(os.path.dirname(s[0]), "crash.dmp")), "and keeps the new crash dump")
    check(s and os.path.exists(os.path.join(os.path.dirname(s[0]), "saldris.log")), "and the port's log")
    rc, out = helper("wait", 30000)
    check(rc == 0, "the window shows again after the crash")
    time.sleep(2)
    screenshot("ports_crash.png")
    close(proc, "after the crash")


def release_question():
    folder = launcher("release", [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    shutil.copy(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
    write(os.path.join(port, "exits.txt"), "3\n0\n")
    write(os.path.join(folder, "answers.ask"), "1\n")
    proc = start(folder, ["--play", "saldris"])
    try:
        rc = proc.wait(timeout=90)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = None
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
    folder = launcher("hang", [("saldris-xbox", "saldris")])
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    shutil.copy(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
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
    shutil.copy(OLVORN, os.path.join(port, "OlvornPort.exe"))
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
        missing_port_page()
        hanging_query()
        real_port()
    finally:
        subprocess.run([WINE_RUN, HELPER, "close"], env=environment(WORK), capture_output=True, timeout=60)
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
