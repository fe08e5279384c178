"""Black-box runs of Lanthorn.exe on a port's settings page under Wine, with the real OlvornPort.exe
of the x64 build in OLVORN-Xbox and the first game's page shown (LANTHORN_PAGE=1): a picture of
every tab, then the Display tab tried with clicks as a new user would (fullscreen, 60 fps, Save;
borderless, Save) and the file the port reads afterwards; and the pad capture of the Controls tab
with the test pad on the tests' stand-in port, whose slots offer fewer buttons.

    port_page_blackbox.py <wine-run.sh> <Lanthorn folder> <window_helper.exe> <OlvornPort.exe>
                          <test_port.exe> <work folder> <fixtures folder> [tabs] [display] [capture]

Screenshots are kept in the work folder.
"""
import os
import re
import shutil
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, wait_for, win_path

WINE_RUN, BIN, HELPER, OLVORN, TEST_PORT, WORK, FIXTURES = sys.argv[1:8]
read = bb.read_text
USER_FILE = ("# my notes\r\n[display]\r\nmode = \"windowed\"\r\nmy_key = 7\r\n\r\n[my_table]\r\nanswer = 42\r\n")
# The tabs the real port's description gives, in their order.
TABS = ["display", "graphics", "controls", "gameplay", "mods", "about"]


def write(path, text):
    bb.write_bytes(path, text.encode("latin-1"))


def olvorn_launcher(name):
    folder = bb.launcher_folder(WORK, BIN, name)
    copy = os.path.join(folder, "games", "olvorn-xbox")
    shutil.copytree(os.path.join(FIXTURES, "folders", "olvorn"), copy)
    write(os.path.join(folder, "Lanthorn.ini"),
          "[Launcher]\r\nLanguage=auto\r\n[Updates]\r\nCheck=0\r\n[Games]\r\nGame = olvorn-xbox|%s\r\n" % win_path(copy))
    port = os.path.join(folder, "OLVORN-Xbox")
    os.makedirs(port)
    bb.place_program(OLVORN, os.path.join(port, "OlvornPort.exe"))
    write(os.path.join(port, "settings.toml"), USER_FILE)
    return folder, port


def environment(**extra):
    env = bb.environment(drop=("LANTHORN_VIRTUES", "LANTHORN_FATE", "LANTHORN_COVENRY", "QUENNETFIX_TAB",
                               "QUENNETFIX_SCROLL_END", "QUENNETFIX_SCROLL_Y"))
    env["SDL_RENDER_DRIVER"] = "software"
    env["QUENNETFIX_NO_VULKAN"] = "1"
    env.update(extra)
    return env


def start(folder, **env):
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe")], env=environment(LANTHORN_PAGE="1", **env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The helper started while the launcher's Wine is still coming up can wait for ever.
    time.sleep(3)
    return proc


def helper(*args, timeout=120):
    p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment(), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def screenshot(name):
    bb.grab_screen(os.path.join(WORK, name), attempts=3)


def close(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


def window_origin():
    rc, out = helper("wait", 90000)
    if rc != 0 or not out.startswith("client "):
        return None
    return [int(v) for v in out.split()[1:3]]


def tab_pictures():
    folder, port = olvorn_launcher("tabs")
    for n, tab in enumerate(TABS):
        proc = start(folder, QUENNETFIX_TAB=str(n))
        origin = window_origin()
        check(origin is not None, "the %s tab's page opens" % tab)
        time.sleep(2.5)
        screenshot("tab-%d-%s.png" % (n, tab))
        close(proc, "the %s tab" % tab)
    toml = read(os.path.join(port, "settings.toml"))
    check(toml == USER_FILE, "looking at the tabs changes nothing in settings.toml")


def settings_value(toml, table, key):
    current = None
    for line in toml.splitlines():
        m = re.match(r"\s*\[([^\]]+)\]", line)
        if m:
            current = m.group(1).strip()
            continue
        m = re.match(r"\s*([A-Za-z0-9_]+)\s*=\s*(.*?)\s*$", line)
        if m and current == table and m.group(1) == key:
            return m.group(2)
    return None


def try_display_tab():
    folder, port = olvorn_launcher("display")
    toml_path = os.path.join(port, "settings.toml")
    proc = start(folder, QUENNETFIX_TAB="0")
    origin = window_origin()
    check(origin is not None, "the Display tab opens")
    if origin is None:
        close(proc, "the Display tab")
        return
    time.sleep(2.5)
    click = lambda x, y: (helper("click", x - origin[0], y - origin[1]), time.sleep(0.8))
    screenshot("try-0-windowed.png")
    # The display mode's combo, then its second entry, Fullscreen.
    click(*MODE_COMBO)
    screenshot("try-1-mode-list.png")
    click(*MODE_FULLSCREEN)
    # The frame rate's combo, then 60 fps.
    click(*FPS_COMBO)
    screenshot("try-2-fps-list.png")
    click(*FPS_60)
    screenshot("try-3-fullscreen-60.png")
    click(*SAVE_BUTTON)
    check(wait_for(lambda: settings_value(read(toml_path), "display", "mode") == '"fullscreen"', 10),
          "Save wrote mode = \"fullscreen\": %r" % settings_value(read(toml_path), "display", "mode"))
    toml = read(toml_path)
    check(settings_value(toml, "graphics", "fps") == '"60"', "and fps = \"60\": %r" % settings_value(toml, "graphics", "fps"))
    refresh = settings_value(toml, "display", "refresh")
    check(refresh == str(EXPECTED_REFRESH), "and refresh = %s, the rate of the screen's mode that fits 60 fps: %r"
          % (EXPECTED_REFRESH, refresh))
    check(toml.startswith("# my notes\r\n[display]\r\n") and "my_key = 7\r\n" in toml and
          "[my_table]\r\nanswer = 42\r\n" in toml, "the comment and the unknown keys stay")
    screenshot("try-4-saved.png")
    click(*MODE_COMBO)
    click(*MODE_BORDERLESS)
    click(*SAVE_BUTTON)
    check(wait_for(lambda: settings_value(read(toml_path), "display", "mode") == '"borderless"', 10),
          "borderless and Save: mode = \"borderless\"")
    check(settings_value(read(toml_path), "display", "refresh") == "0", "and refresh = 0: %r"
          % settings_value(read(toml_path), "display", "refresh"))
    screenshot("try-5-borderless.png")
    close(proc, "after the Display tab's changes")
    # The port reads the file the launcher wrote: no damaged-file end (5), every value taken.
    log = os.path.join(port, "read-back.log")
    p = subprocess.run([WINE_RUN, os.path.join(port, "OlvornPort.exe"), "--config", win_path(toml_path), "--log",
                        win_path(log), "--game", win_path(os.path.join(folder, "games", "olvorn-xbox")), "--no-dialogs"],
                       env=environment(), capture_output=True, timeout=120)
    text = read(log)
    check(p.returncode != 5 and re.search(r"settings: \d+ values from ", text) is not None,
          "the port reads the saved file back (exit %d): %r" % (p.returncode, re.findall(r"settings: .*", text)))


# The stand-in's three button slots: "jump" offers every button and "none", "attack" no RS, "block" only
# X and Y.
CAPTURE_DESCRIPTION = (
    '{"settings": ['
    '{"section": "controls", "key": "jump", "type": "choice", "label": "Jump Button", "default": "A", '
    '"choices": ["A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS", "RS", "none"]},'
    '{"section": "controls", "key": "attack", "type": "choice", "label": "Attack", "default": "B", '
    '"choices": ["A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS"]},'
    '{"section": "controls", "key": "block", "type": "choice", "label": "Block", "default": "X", '
    '"choices": ["X", "Y"]}]}\n')


def capture_with_the_test_pad():
    folder = bb.launcher_folder(WORK, BIN, "capture")
    copy = os.path.join(folder, "games", "saldris-xbox")
    shutil.copytree(os.path.join(FIXTURES, "folders", "saldris"), copy)
    write(os.path.join(folder, "Lanthorn.ini"),
          "[Launcher]\r\nLanguage=auto\r\n[Updates]\r\nCheck=0\r\n[Games]\r\nGame = saldris-xbox|%s\r\n" % win_path(copy))
    port = os.path.join(folder, "SALDRIS-Xbox")
    os.makedirs(port)
    bb.place_program(TEST_PORT, os.path.join(port, "SaldrisPort.exe"))
    write(os.path.join(port, "describe.txt"), CAPTURE_DESCRIPTION)
    toml_path = os.path.join(port, "settings.toml")
    script = os.path.join(folder, "press.testpad")
    # The Controls tab is the second of Graphics, Controls and About.
    proc = start(folder, QUENNETFIX_TAB="1", LANTHORN_TEST_PAD=win_path(script))
    origin = window_origin()
    check(origin is not None, "the Controls tab opens")
    if origin is None:
        close(proc, "the Controls tab")
        return
    time.sleep(2.5)
    click = lambda x, y: (helper("click", x - origin[0], y - origin[1]), time.sleep(0.8))

    def press(token):
        write(script, token + "\n")
        wait_for(lambda: not os.path.exists(script), 10)
        time.sleep(0.6)  # past the capture's quarter second after each step

    screenshot("capture-0-pad.png")
    click(*SET_ALL)
    screenshot("capture-1-first-slot.png")
    press("Y")      # jump takes Y
    press("RS")     # attack doesn't offer RS: the capture stays on it
    screenshot("capture-2-refused.png")
    press("A")      # attack takes A
    press("A")      # block doesn't offer A: still waiting
    press("Y")      # block takes Y from jump, which gets block's old X
    screenshot("capture-3-done.png")
    click(*SAVE_BUTTON)
    check(wait_for(lambda: settings_value(read(toml_path), "controls", "block") is not None, 10),
          "Save wrote the controls")
    toml = read(toml_path)
    got = [settings_value(toml, "controls", k) for k in ("jump", "attack", "block")]
    check(got == ['"X"', '"A"', '"Y"'], "Set all walked the slots, RS and A refused where not offered: %r" % got)
    # A capture left alone ends after 8 seconds: the press after that changes nothing.
    click(*FIRST_SLOT)
    screenshot("capture-4-waiting.png")
    time.sleep(9)
    press("B")
    click(*SAVE_BUTTON)
    time.sleep(1.5)
    screenshot("capture-5-timed-out.png")
    check(settings_value(read(toml_path), "controls", "jump") == '"X"',
          "8 s without a press ended the capture: %r" % settings_value(read(toml_path), "controls", "jump"))
    close(proc, "after the capture")


# Points on the 1920 x 1080 test screen (the launcher's window at its start size).
MODE_COMBO = (1061, 481)
MODE_BORDERLESS = (960, 521)
MODE_FULLSCREEN = (960, 551)
FPS_COMBO = (1060, 683)
FPS_60 = (945, 752)
SAVE_BUTTON = (1137, 806)
EXPECTED_REFRESH = 60
SET_ALL = (751, 727)
FIRST_SLOT = (1001, 566)


def main():
    os.makedirs(WORK, exist_ok=True)
    if not os.path.exists(OLVORN):
        check(False, "the x64 build's OlvornPort.exe is there: %s" % OLVORN)
        return 1
    only = sys.argv[8:] or ["tabs", "display", "capture"]
    try:
        if "tabs" in only:
            tab_pictures()
        if "display" in only:
            try_display_tab()
        if "capture" in only:
            capture_with_the_test_pad()
    finally:
        subprocess.run([WINE_RUN, HELPER, "close"], env=environment(), capture_output=True, timeout=60)
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
