"""The shipped translations as a user meets them, under 32-bit Wine on the test display: Lanthorn.exe
with the build's lang folder beside it, in a folder of its own per run.

    lang_blackbox.py <wine-run.sh> <bin folder> <window_helper.exe> <work folder> <fixtures folder> <CJK font>

- The first-start language question on a Windows in each of the eleven languages (Wine takes its
  language from the Unix locale; "Automatic" follows it): lang-<code>.png. Every translated question
  differs from the English one, and no lang file entry is refused.
- The question answered with the pad, choosing Deutsch: [Launcher] Language=de and the page behind it
  in German at once (chosen-de.png, against chosen-en.png after choosing English).
- The PC edition's About tab in German, scrolled to the launcher's settings with the Language row
  (about-de.png), and a console game's page in German (page-de.png).

For Japanese, Chinese and Korean a free CJK font lies in the prefix's Fonts folder during the run,
as a Windows in those languages has its own; it is taken out again afterwards.
"""
import os
import re
import shutil
import subprocess
import sys
import time

import blackbox_common as bb
from blackbox_common import check, failures, wait_for, win_path

WINE_RUN, BIN, HELPER, WORK, FIXTURES, CJK_FONT = sys.argv[1:7]

# The Unix locale whose Windows interface language is each of the launcher's languages.
LOCALES = [("en", "en_US.UTF-8"), ("es", "es_ES.UTF-8"), ("fr", "fr_FR.UTF-8"), ("de", "de_DE.UTF-8"),
           ("it", "it_IT.UTF-8"), ("pt-BR", "pt_BR.UTF-8"), ("pl", "pl_PL.UTF-8"), ("ru", "ru_RU.UTF-8"),
           ("ja", "ja_JP.UTF-8"), ("zh-Hans", "zh_CN.UTF-8"), ("ko", "ko_KR.UTF-8")]
CJK = ("ja", "zh-Hans", "ko")
FONT_NAME = "DroidSansFallback.ttf"  # a name the launcher looks for in the Fonts folder


def launcher_folder(name):
    folder = bb.launcher_folder(WORK, BIN, name)
    shutil.copytree(os.path.join(BIN, "lang"), os.path.join(folder, "lang"))
    return folder


def environment(locale, **extra):
    env = bb.environment(drop=("QUENNETFIX_NO_VULKAN", "LANGUAGE", "LC_MESSAGES"))
    env.update(LC_ALL=locale, LANG=locale, SDL_RENDER_DRIVER="software")
    env.update(extra)
    return env


started = []


def start(folder, locale, args=(), **env):
    err = open(os.path.join(folder, "stderr.txt"), "wb")
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe"), *args], env=environment(locale, **env),
                            stdout=subprocess.DEVNULL, stderr=err)
    started.append(proc)
    return proc


def helper(*args, timeout=60):
    """window_helper's exit code and the window's client rectangle; a helper that hangs (the first Wine
    process beside a launcher starting in another locale, on a busy machine) is tried once more."""
    for _ in range(2):
        try:
            p = subprocess.run([WINE_RUN, HELPER, *map(str, args)], env=environment("en_US.UTF-8"),
                               capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            print("      (window_helper %s did not answer in %d s)" % (" ".join(map(str, args)), timeout))
            continue
        m = re.search(r"client (-?\d+) (-?\d+) (\d+) (\d+)", p.stdout.decode("utf-8", "replace"))
        return p.returncode, tuple(int(v) for v in m.groups()) if m else None
    return None, None


def opened(proc, what):
    _, rect = helper("wait", 30000)
    if not rect:
        check(False, what)
        proc.kill()
    return rect


def finish(proc, what):
    bb.finish(proc, what, lambda: helper("close"))


def shot(rect, name):
    # The pointer off the window, so that no item is hovered and no tooltip shows.
    helper("point", 0, 0)
    time.sleep(0.5)
    path = os.path.join(WORK, name + ".png")
    bb.grab_screen(path, attempts=5, must=True)
    x, y, w, h = rect
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], timeout=30, check=True)
    return path


def differing_pixels(a, b):
    p = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"], capture_output=True, timeout=60)
    try:
        return int(float(p.stderr.decode().split()[0]))
    except (ValueError, IndexError):
        return -1


def ini_value(folder, section, key):
    current = None
    for line in bb.read_text(os.path.join(folder, "Lanthorn.ini")).splitlines():
        if line.startswith("["):
            current = line.strip()[1:-1]
        elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
            return line.split("=", 1)[1].strip()
    return None


def refused_entries(folder):
    text = bb.read_text(os.path.join(folder, "stderr.txt"))
    return [line for line in text.splitlines() if "lang\\" in line]


def prefix_fonts_folder():
    p = subprocess.run([WINE_RUN, "winepath", "-u", "C:\\windows\\Fonts"], env=environment("en_US.UTF-8"),
                       capture_output=True, timeout=60)
    return p.stdout.decode().strip()


def questions(fonts):
    """The first-start question in each language; returns the English picture's path."""
    pictures = {}
    for code, locale in LOCALES:
        font = os.path.join(fonts, FONT_NAME) if fonts else None
        if font and code in CJK:
            shutil.copy(CJK_FONT, font)
        try:
            folder = launcher_folder("question-" + code)
            proc = start(folder, locale)
            rect = opened(proc, code + ": the window opens")
            if not rect:
                continue
            time.sleep(4)
            pictures[code] = shot(rect, "lang-" + code)
            finish(proc, code)
            check(ini_value(folder, "Launcher", "Language") is None,
                  code + ": the question is open, nothing is chosen yet")
            check(not refused_entries(folder), code + ": every entry of the lang file is used: %r" %
                  refused_entries(folder)[:3])
        finally:
            if font and os.path.exists(font):
                os.remove(font)
    english = pictures.get("en")
    for code, path in pictures.items():
        if code != "en" and english:
            n = differing_pixels(english, path)
            check(n > 2000, "%s: the question reads differently from the English one (%d pixels differ)" % (code, n))


def choose(name, script, expected):
    """The question answered with the pad from an English Windows; the page behind it at once."""
    folder = launcher_folder(name)
    pad = os.path.join(folder, "answer.testpad")
    proc = start(folder, "en_US.UTF-8", LANTHORN_TEST_PAD=win_path(pad))
    rect = opened(proc, name + ": the window opens")
    if not rect:
        return None
    time.sleep(3)
    # One button at a time, each once the launcher has taken the last: a press is never lost to a
    # slow frame.
    for button in script.split():
        with open(pad, "w") as f:
            f.write(button)
        wait_for(lambda: not os.path.exists(pad), 10)
        time.sleep(0.5)
    check(wait_for(lambda: ini_value(folder, "Launcher", "Language") == expected, 15),
          "%s: the pad's choice writes [Launcher] Language=%s (got %r)" %
          (name, expected, ini_value(folder, "Launcher", "Language")))
    time.sleep(2)
    path = shot(rect, name)
    finish(proc, name)
    return path


def german_pages():
    """The PC edition's page (a copy of the fixture's game folder, opened with --pc) on its About
    tab, a console game's page and the journey's Quests and Virtues tabs, with [Launcher] Language=de."""
    pc = os.path.join(WORK, "pc-game")
    shutil.rmtree(pc, ignore_errors=True)
    shutil.copytree(os.path.join(FIXTURES, "folders", "pc"), pc)
    saldris = win_path(os.path.join(FIXTURES, "folders", "saldris"))
    runs = [("about-de", "", ["--pc", win_path(pc)], dict(QUENNETFIX_TAB="6", QUENNETFIX_SCROLL_END="1")),
            ("page-de", "Game = saldris-xbox|%s\r\n" % saldris, [], {}),
            ("quests-de", "", [], dict(LANTHORN_JOURNEY="1", LANTHORN_JOURNEY_TAB="1")),
            ("virtues-de", "", [], dict(LANTHORN_JOURNEY="1", LANTHORN_JOURNEY_TAB="4"))]
    for name, games, args, env in runs:
        folder = launcher_folder(name)
        with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
            f.write(("[Launcher]\r\nLanguage=de\r\n[Games]\r\n" + games).encode("latin-1"))
        proc = start(folder, "en_US.UTF-8", args, LANTHORN_PAGE="1", QUENNETFIX_GAME="0", **env)
        rect = opened(proc, name + ": the window opens")
        if not rect:
            continue
        time.sleep(4)
        shot(rect, name)
        finish(proc, name)
        check(ini_value(folder, "Launcher", "Language") == "de", name + ": the language stays de")


def main():
    os.makedirs(WORK, exist_ok=True)
    fonts = prefix_fonts_folder()
    if not fonts or not os.path.isdir(fonts):
        check(False, "the prefix's Fonts folder is found: %r" % fonts)
        fonts = None
    try:
        questions(fonts)
        # Automatic, English, Español, Français, Deutsch, from the first item.
        german = choose("chosen-de", "DOWN DOWN DOWN DOWN A", "de")
        english = choose("chosen-en", "DOWN A", "en")
        if german and english:
            n = differing_pixels(german, english)
            check(n > 2000, "after choosing Deutsch the page reads differently from English (%d pixels differ)" % n)
        german_pages()
    finally:
        for proc in started:
            if proc.poll() is None:
                proc.kill()
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
