"""Black-box runs of Lanthorn.exe under 32-bit Wine on hostile and damaged Lanthorn.ini files, as a
user's disk may hold them: for each, the launcher starts with a PC game folder (--pc), adds it to
its games list and saves the list, then ends (QUENNETFIX_SAVE_AND_EXIT). The checks are its exit
code, what it says about the file, and the file's bytes before and after: equal where the file
must be kept, and where the list is saved, every line outside [Games] byte for byte in place. All
runs go through one batch file, so Wine starts its processes in one session.

    ini_blackbox.py <wine-run.sh> <bin folder> <work folder>
"""
import hashlib
import os
import random
import shutil
import stat
import subprocess
import sys

import blackbox_common as bb
from blackbox_common import check, failures, win_path

WINE_RUN, BIN, WORK = sys.argv[1:4]

HEADER = ("; Lanthorn's settings: the games it knows about (Game = kind|location) and, under [Ports], a port\r\n"
          "; program chosen by hand. Edited by Lanthorn.\r\n")


def sha(data):
    return hashlib.sha256(data).hexdigest()[:16] if data is not None else "(none)"


def other_lines(text):
    """The lines outside [Games] sections (with their line ends), as a profile reader finds sections
    (a UTF-8 byte-order mark is none of them), and how many of them stand before the first [Games]
    header (None without one)."""
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    out, games, first = [], False, None
    for line in text.split(b"\n"):
        line += b"\n"
        t = line.lstrip(b" \t")
        if t.startswith(b"[") and b"]" in t:
            games = t[1:t.index(b"]")].lower() == b"games"
            if games and first is None:
                first = len(out)
        if not games:
            out.append(line)
    if out and text and not text.endswith(b"\n"):
        out[-1] = out[-1][:-1]
    elif out and out[-1] == b"\n":
        out.pop()
    return out, first


def games_lines(text):
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    lines, games = [], False
    for line in text.splitlines():
        t = line.lstrip(b" \t")
        if t.startswith(b"[") and b"]" in t:
            games = t[1:t.index(b"]")].lower() == b"games"
        elif games and t.lower().startswith(b"game"):
            lines.append(t)
    return lines


class Case:
    def __init__(self, name, content, kept, message="", prepare=None, utf16=False):
        self.name, self.content, self.kept, self.message = name, content, kept, message
        self.prepare, self.utf16 = prepare, utf16
        self.folder = bb.launcher_folder(WORK, BIN, "ini-" + name)
        self.game = os.path.join(self.folder, "My Quennet")
        os.makedirs(self.game)
        open(os.path.join(self.game, "quennet.exe"), "wb").close()
        self.ini = os.path.join(self.folder, "Lanthorn.ini")

    def setup(self):
        if isinstance(self.content, bytes):
            bb.write_bytes(self.ini, self.content)
        if self.prepare:
            self.prepare(self)
        self.before = bb.read_bytes(self.ini) if os.path.isfile(self.ini) else None

    def after(self):
        return bb.read_bytes(self.ini) if os.path.isfile(self.ini) else None


def folder_in_place(case):
    os.makedirs(case.ini)
    bb.write_bytes(os.path.join(case.ini, "notes.txt"), b"mine")


def read_only(case):
    os.chmod(case.ini, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)


def game_elsewhere(case):
    """A Game key in [Journey] naming a real copy of the game: it is no line of the games list."""
    other = os.path.join(case.folder, "Elsewhere")
    os.makedirs(other)
    open(os.path.join(other, "quennet.exe"), "wb").close()
    bb.write_bytes(case.ini, ("[Journey]\r\nGame = quennet-pc|%s\r\n[Ports]\r\nGame=1\r\n" % win_path(other)).encode())


def cases():
    rng = random.Random(42)
    ordinary = (b"[Launcher]\r\nWidth=1000\r\n; my own note\r\n[Journey]\r\nTitle=Wanderer\r\n"
                b"Game = saldris-xbox|C:\\NotAGame\r\n")
    utf16_text = "[Launcher]\r\nLanguage=fr\r\n[Journey]\r\nTitle=Caf\u00e9 \u2603 \U0001F600\r\n"
    garbage = bytes(rng.randrange(256) for _ in range(65536))
    return [
        Case("ordinary", ordinary, kept=False),
        Case("deep-nesting", b"[Launcher]\r\nWidth=1\r\n" + b"[" * 50000 + b"\r\n" + b"[a." * 20000 + b"]\r\n",
             kept=False),
        Case("twenty-mib", b"[Launcher]\r\nWidth=1\r\n" + (b"; " + b"x" * 1000 + b"\r\n") * 20972, kept=True,
             message="is larger than 16 MiB"),
        Case("binary-garbage", garbage, kept=False),
        Case("long-lines", b"[Launcher]\r\nNote=" + b"n" * 200000 + b"\r\n[Games]\r\nGame = x|" + b"y" * 200000 +
             b"\r\n[Journey]\r\nTitle=" + b"t" * 200000 + b"\r\n", kept=False),
        Case("invalid-utf8", b"[Journey]\r\nTitle=\xc3\x28\xa0\xa1\xff\xfe\r\n[Games]\r\n", kept=False),
        Case("utf16-with-mark", b"\xff\xfe" + utf16_text.encode("utf-16-le"), kept=False, utf16=True),
        Case("utf16-big-endian", b"\xfe\xff" + utf16_text.encode("utf-16-be"), kept=False, utf16=True),
        Case("utf16-without-mark", utf16_text.encode("utf-16-le"), kept=True,
             message="is UTF-16 text without a byte-order mark"),
        Case("read-only", ordinary, kept=True, message="is read-only", prepare=read_only),
        Case("folder", None, kept=True, message="is a folder", prepare=folder_in_place),
        Case("indented-section", b"[Games]\r\nGame = quennet-pc|C:\\Old\r\n  [Ports]\r\n  SaldrisPort=D:\\S.exe\r\n"
             b"[Launcher]\r\nWidth=1\r\n", kept=False),
        Case("utf8-mark", b"\xef\xbb\xbf[Games]\r\nGame = olvorn-xbox|Q:\\Unplugged\r\n[Launcher]\r\nWidth=1\r\n",
             kept=False),
        Case("game-lines-elsewhere", None, kept=False, prepare=game_elsewhere),
    ]


def run_all(all_cases, rounds):
    """Every case's launcher, `rounds` times each, from one batch file; the exit codes, standard
    output and standard error of each run."""
    batch = os.path.join(WORK, "runs.bat")
    lines = ["@echo off"]
    for r in range(rounds):
        for c in all_cases:
            base = os.path.join(c.folder, "run%d" % r)
            lines.append('"%s" --pc "%s" >"%s.out" 2>"%s.err"' % (win_path(os.path.join(c.folder, "Lanthorn.exe")),
                                                                  win_path(c.game), win_path(base), win_path(base)))
            lines.append('echo %%ERRORLEVEL%% >"%s.rc"' % win_path(base))
    bb.write_bytes(batch, ("\r\n".join(lines) + "\r\n").encode("ascii"))
    env = bb.environment(QUENNETFIX_SAVE_AND_EXIT="1", SDL_RENDER_DRIVER="software", QUENNETFIX_NO_VULKAN="1")
    subprocess.run([WINE_RUN, "cmd", "/c", win_path(batch)], env=env, capture_output=True, timeout=600)
    results = []
    for r in range(rounds):
        for c in all_cases:
            base = os.path.join(c.folder, "run%d" % r)
            rc = bb.read_text(base + ".rc").strip()
            results.append((int(rc) if rc.lstrip("-").isdigit() else None, bb.read_text(base + ".out"),
                            bb.read_bytes(base + ".err").decode("utf-8", "replace")))
    return results


def main():
    os.makedirs(WORK, exist_ok=True)
    all_cases = cases()
    for c in all_cases:
        c.setup()
    first = run_all(all_cases, 1)
    saved = {}
    print("%-20s %5s  %-16s %-16s  %s" % ("Lanthorn.ini", "exit", "before", "after", "message"))
    for c, (rc, out, err) in zip(all_cases, first):
        after = c.after()
        said = [line for line in err.splitlines() if "Lanthorn.ini" in line]
        print("%-20s %5s  %-16s %-16s  %s" % (c.name, rc, sha(c.before), sha(after), said[0][:110] if said else ""))
        # Without the fix's Input.ini the PC folder's settings can't be saved: the run ends with 1.
        check(rc == 1 and "Input.ini" in out, "%s: the run ends as a PC folder without Input.ini does (%s)" % (c.name, rc))
        if c.kept:
            check(after == c.before and (c.name != "folder" or os.path.isdir(c.ini)),
                  "%s: the file is left as it is" % c.name)
            check(any(c.message in line for line in said), "%s: the launcher says why: %r" % (c.name, said[:1]))
            continue
        check(not said, "%s: nothing is said against the file: %r" % (c.name, said[:1]))
        before, now = c.before, after
        if c.utf16:
            codec = "utf-16-le" if c.before.startswith(b"\xff\xfe") else "utf-16-be"
            check(now[:2] == c.before[:2] and len(now) % 2 == 0, c.name + ": written back as UTF-16 with its mark")
            try:
                text = now[2:].decode(codec)
                check("\x00" not in text, c.name + ": no 8-bit text in it")
            except UnicodeDecodeError:
                check(False, c.name + ": the file reads as UTF-16 whole")
                continue
            before, now = c.before[2:].decode(codec).encode("utf-8"), text.encode("utf-8")
        want, had = other_lines(before)
        got, at = other_lines(now)
        if had is None and at is not None and at >= 2 and \
                [line.rstrip(b"\r\n") for line in got[at - 2:at]] == HEADER.encode().split(b"\r\n")[:2]:
            del got[at - 2:at]  # the new section's own two comment lines, in the file's line ends
        if want and len(got) >= len(want) and not want[-1].endswith(b"\n"):
            got[len(want) - 1] = got[len(want) - 1].rstrip(b"\r\n")
        check(got == want, "%s: every line outside [Games] is kept byte for byte, in place" % c.name)
        listed = games_lines(now)
        check(listed.count(("Game = quennet-pc|" + win_path(c.game)).encode()) == 1,
              "%s: the PC folder is in [Games] once: %r" % (c.name, listed[:3]))
        check(now.count(b"[Games]") + now.count("[Games]".encode("utf-16-le")) + now.count("[Games]".encode("utf-16-be"))
              == 1, c.name + ": one [Games] section")
        if c.name == "utf8-mark":
            check(now.startswith(b"\xef\xbb\xbf[Games]\r\n") and b"\xef\xbb\xbf" not in now[3:],
                  "utf8-mark: the byte-order mark stays at the start, once")
        if c.name == "game-lines-elsewhere":
            check(b"Elsewhere" not in b"".join(listed), "game-lines-elsewhere: a Game key of [Journey] is no game")
        saved[c.name] = now if not c.utf16 else after
    # A second start and save changes nothing.
    again = [c for c in all_cases if c.name in saved]
    run_all(again, 1)
    for c in again:
        check(c.after() == saved[c.name], "%s: a second save gives the same file" % c.name)
    for c in all_cases:
        if os.path.exists(c.ini) and not os.path.isdir(c.ini):
            os.chmod(c.ini, stat.S_IRUSR | stat.S_IWUSR)
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
