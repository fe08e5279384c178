#!/usr/bin/env python3
"""Sound heard from the real path: TitlePort.exe plays the synthetic title's sound scene under
Wine, through the framework's DirectSound emulation, XAudio2 and Wine's ALSA driver, into ALSA's
file plugin, which writes every frame to a file (paced by a clock device of the tests' own, as a
sound card would take them). The captured samples are checked: the tones' frequencies and levels,
the 3D voice's left and right, silence where the title stops, no gaps over ten seconds, the
stream, the reverb's tail. Then the runs without sound: no XAudio2, no ALSA device, ALSA's null
device, and a port that lacks the stream layout."""
import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []
RATE = 48000
BLOCK = 480  # 10 ms


def check(cond, what):
    print(("  ok   " if cond else "  FAIL ") + what)
    if not cond:
        FAILURES.append(what)
    return cond


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(args, name, marker, env=None, alsa=None, timeout=180):
    """Runs the port on a copy of the title with a mode marker; (exit code, log text, capture)."""
    root = os.path.join(args.work, name)
    shutil.rmtree(root, ignore_errors=True)
    game = os.path.join(root, "game")
    shutil.copytree(os.path.join(args.title, "folder"), game)
    open(os.path.join(game, marker), "w").write("1")
    settings = os.path.join(root, "settings.toml")
    # Neither hold nor mute the game when its window is in the background.
    open(settings, "w").write("[window]\npause_unfocused = false\nmute_unfocused = false\n")
    e = dict(os.environ)
    for k in ("ALSA_CONFIG_PATH", "WINEDLLOVERRIDES", "TITLE_AUDIO_NO_LAYOUT", "DSOUND_REVERB", "DSOUND_STATS"):
        e.pop(k, None)
    e["XBE_LOG_ALL"] = "1"
    e.update(env or {})
    capture = os.path.join(root, "capture.raw")
    if alsa is not None:
        conf = os.path.join(root, "alsa.conf")
        open(conf, "w").write(alsa.replace("@CAPTURE@", capture).replace("@PLUGIN@", args.plugin))
        e["ALSA_CONFIG_PATH"] = conf
    log = os.path.join(root, "log")
    cmd = [args.wine, os.path.join(args.bin, "TitlePort.exe"), "--game", win(game), "--saves",
           win(os.path.join(root, "saves")), "--log", win(log), "--config", win(settings), "--no-dialogs"]
    with tempfile.TemporaryFile() as out:
        rc = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, env=e, timeout=timeout, cwd=root).returncode
    text = ""
    path = os.path.join(log, "titleport.log")
    if os.path.exists(path):
        text = open(path, encoding="utf-8", errors="replace").read()
    return rc, text, capture


# ALSA: Wine's default device converts to 16-bit stereo at 48000 Hz, the file plugin writes the
# frames, the clock device takes them in real time.
CAPTURE = """pcm_type.lanthorn_clock { lib "@PLUGIN@" }
pcm.!default { type plug slave { pcm "capture" format S16_LE rate 48000 channels 2 } }
pcm.capture { type file slave.pcm "clock" file "@CAPTURE@" format "raw" truncate false }
pcm.clock { type lanthorn_clock }
ctl.!default { type hw card 0 }
"""
NO_DEVICE = "# no devices at all\n"


def said(text, label):
    """The value of the title's line "title: <label> <value>", or None."""
    m = re.search(r"title: " + re.escape(label) + r" (\d+)\n", text)
    return int(m.group(1)) if m else None


# --- Capture analysis ---------------------------------------------------------------------------

class Capture:
    def __init__(self, path):
        data = open(path, "rb").read() if os.path.exists(path) else b""
        a = array.array("h")
        a.frombytes(data[: len(data) // 4 * 4])
        self.left, self.right = a[0::2], a[1::2]
        self.frames = len(self.left)

    def segments(self, level=328, silence=30):
        """Runs of sound: 10 ms blocks whose peak passes `level`, apart by `silence` quiet blocks."""
        runs, start, quiet = [], None, 0
        for b in range(self.frames // BLOCK):
            lo, hi = b * BLOCK, (b + 1) * BLOCK
            loud = max(max(map(abs, self.left[lo:hi])), max(map(abs, self.right[lo:hi]))) > level
            if loud:
                if start is None:
                    start = b
                quiet = 0
            elif start is not None:
                quiet += 1
                if quiet >= silence:
                    runs.append((start * BLOCK, (b - quiet + 1) * BLOCK))
                    start, quiet = None, 0
        if start is not None:
            runs.append((start * BLOCK, (self.frames // BLOCK - quiet) * BLOCK))
        return runs

    def exact_start(self, frame):
        """The first non-zero frame at or after `frame`."""
        while frame < self.frames and self.left[frame] == 0 and self.right[frame] == 0:
            frame += 1
        return frame


def frequency(x):
    """From the first to the last rising zero crossing, interpolated."""
    first = last = None
    n = 0
    for i in range(1, len(x)):
        if x[i - 1] < 0 <= x[i]:
            t = i - 1 + (-x[i - 1]) / (x[i] - x[i - 1])
            if first is None:
                first = t
            last = t
            n += 1
    if n < 3:
        return 0.0
    return (n - 1) * RATE / (last - first)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / max(len(x), 1)) / 32768


def longest_zero_run(x):
    best = run = 0
    for v in x:
        run = run + 1 if v == 0 else 0
        best = max(best, run)
    return best


def weak_blocks(x, want):
    """10 ms blocks whose level falls under half of `want`: gaps in a steady tone."""
    return [b for b in range(len(x) // BLOCK) if rms(x[b * BLOCK:(b + 1) * BLOCK]) < want / 2]


def near(value, want, share):
    return abs(value - want) <= abs(want) * share


# --- The runs -----------------------------------------------------------------------------------

def scene(args):
    print("the sound scene, captured")
    rc, text, path = run(args, "scene", "mode_audio", alsa=CAPTURE)
    check(rc == 0, "the port ends with 0 (%d)" % rc)
    check(said(text, "sound done") == 1, "the title played its whole scene")
    check("audio: XAudio2 unavailable" not in text, "XAudio2 plays")
    # What the title saw through the routines.
    check(said(text, "one sound object") == 1, "DirectSoundCreate gives one object")
    check(said(text, "bad input survived") == 1 and said(text, "effects descriptor count") == 0,
          "calls with bad input are refused or silent, the effects image asking too much loads nothing")
    for part in ("its data 70000000 (4096 bytes) is not in guest memory; it plays silence",
                 "its data 80070000 (2147483632 bytes) is not in guest memory",
                 "is ADPCM with 16 channels; its first 8 are played",
                 "effect 0 asks for 4294967280 bytes; no effects loaded"):
        check(part in text, "logged: " + part)
    check(text.count("not in guest memory; it plays silence") == 2, "one line for each buffer refused")
    check(said(text, "adpcm locked bytes") == 36 * 750, "Lock hands out the whole ADPCM buffer")
    check(said(text, "pcm status playing") == 5 and said(text, "pcm status stopped") == 0,
          "GetStatus: 5 while looping, 0 after Stop")
    ms = said(text, "adpcm played ms")
    check(ms is not None and 950 <= ms <= 1150, "the 1 s ADPCM buffer ends by itself in real time (%s ms)" % ms)
    check(said(text, "stream callbacks") == 8, "eight stream completions")
    main = said(text, "stream callbacks on the title's thread")
    check(main is not None and 4 <= main < 8, "pumped completions on the title's thread, the rest from the service thread (%s)" % main)
    check(said(text, "stream callback statuses") == 0 and said(text, "stream packet statuses") == 0,
          "every packet completed with status 0")
    check(said(text, "stream completed bytes") == 8 * 19200, "completed sizes are the packets' sizes")
    check(said(text, "stream released") == 0, "the stream's last Release returns 0")
    check("dsound: room -1000 hf -100, decay 1.49 s hf 0.83" in text, "the listener's reverb line")

    c = Capture(path)
    seconds = c.frames / RATE
    check(seconds > 16, "%.1f s captured" % seconds)
    segs = c.segments()
    print("  segments (s): " + ", ".join("%.2f-%.2f" % (a / RATE, b / RATE) for a, b in segs))
    if not check(len(segs) >= 5, "five parts of sound, apart by silence (%d)" % len(segs)):
        return
    # Before the first part: the calls with bad input make no sound at all.
    check(all(v == 0 for v in c.left[: segs[0][0]]) and all(v == 0 for v in c.right[: segs[0][0]]),
          "silence before the first tone")

    # 2. The 440 Hz PCM tone: 0.5 x -600 mB = 0.2506 in both outputs for 10 s, without a gap.
    a, b = segs[0]
    a = c.exact_start(a)
    left, right = c.left[a + BLOCK:b - BLOCK], c.right[a + BLOCK:b - BLOCK]
    want = 0.5 * 10 ** -0.3 / math.sqrt(2)
    f = frequency(left)
    check(abs(f - 440) < 0.5, "PCM tone at 440 Hz (%.2f)" % f)
    check(near(rms(left), want, 0.02) and near(rms(right), want, 0.02),
          "PCM tone level %.4f / %.4f (want %.4f)" % (rms(left), rms(right), want))
    check(left == right, "PCM tone equal in both outputs")
    check(abs((b - a) / RATE - 10.0) < 0.15, "PCM tone lasts 10 s (%.2f)" % ((b - a) / RATE))
    weak = weak_blocks(left, want)
    check(not weak, "no gap over 10 s: every 10 ms block at level (weak at %s)" % [round((a + BLOCK + w * BLOCK) / RATE, 2) for w in weak[:5]])
    check(longest_zero_run(left) <= 2, "no run of zero samples inside the tone (%d)" % longest_zero_run(left))
    gap_end = c.exact_start(b)
    quiet = c.left[b:gap_end]
    check(len(quiet) > 0.5 * RATE and all(v == 0 for v in quiet), "digital silence after Stop (%.2f s)" % (len(quiet) / RATE))

    # 3. The 660 Hz ADPCM tone, one second exactly (48000 frames), then silence.
    a, b = segs[1]
    a = c.exact_start(a)
    end = a
    while end < c.frames and any(c.left[end:end + 64]):
        end += 64
    x = c.left[a + BLOCK:b - BLOCK]
    f = frequency(x)
    check(abs(f - 660) < 1.0, "ADPCM tone at 660 Hz (%.2f)" % f)
    check(near(rms(x), want, 0.06), "ADPCM tone level %.4f (want %.4f)" % (rms(x), want))
    check(abs((end - a) - RATE) <= 128, "ADPCM tone plays its 48000 frames (%d)" % (end - a))
    check(not weak_blocks(x, want), "no gap in the ADPCM tone")

    # 4. The 3D voice: 2 m away with minimum distance 1 (half), right only, then left only once
    # the listener has turned around.
    a, b = segs[2]
    a = c.exact_start(a)
    turn = a
    while turn < b and c.left[turn] == 0:
        turn += 1
    right_part, left_part = c.right[a:turn], c.left[turn:b]
    check(abs((turn - a) / RATE - 0.5) < 0.06, "3D voice on the right for 0.5 s (%.2f)" % ((turn - a) / RATE))
    check(near(rms(right_part[BLOCK:-BLOCK]), want / 2, 0.03), "3D voice at half level on the right (%.4f)" % rms(right_part[BLOCK:-BLOCK]))
    check(all(v == 0 for v in c.right[turn + BLOCK:b]), "nothing on the right once the listener turned")
    check(near(rms(left_part[BLOCK:-2 * BLOCK]), want / 2, 0.03), "3D voice at half level on the left (%.4f)" % rms(left_part[BLOCK:-2 * BLOCK]))
    check(abs((b - turn) / RATE - 0.5) < 0.06, "3D voice on the left for 0.5 s (%.2f)" % ((b - turn) / RATE))

    # 5. The stream: eight packets of 100 ms at 550 Hz, back to back: 38400 frames.
    a, b = segs[3]
    a = c.exact_start(a)
    end = a
    while end < c.frames and any(c.left[end:end + 32]):
        end += 32
    x = c.left[a + BLOCK:end - BLOCK]
    f = frequency(x)
    check(abs(f - 550) < 1.0, "stream at 550 Hz (%.2f)" % f)
    check(near(rms(x), want, 0.02), "stream level %.4f (want %.4f)" % (rms(x), want))
    check(abs((end - a) - 8 * 4800) <= 64, "the stream's eight packets play without a gap (%d frames)" % (end - a))
    check(longest_zero_run(x) <= 2, "no run of zero samples in the stream")

    # 6. The burst with the reverb on: 100 ms dry, then a tail that decays.
    a = c.exact_start(segs[4][0])
    burst = c.left[a:a + 4800]
    tail1 = c.left[a + 4800 + 480:a + 4800 + 480 + 14400]   # 10 to 310 ms after the burst
    tail2 = c.left[a + 4800 + 24000:a + 4800 + 38400]       # 500 to 800 ms after
    check(rms(burst) > 0.15, "the burst (%.4f)" % rms(burst))
    check(rms(tail1) > 0.003, "the reverb rings on after the burst (%.5f)" % rms(tail1))
    check(rms(tail2) < rms(tail1), "and decays (%.5f then %.5f)" % (rms(tail1), rms(tail2)))


def without_sound(args):
    print("streams without sound")
    # Without a device the engine keeps its own 10 ms clock. ALSA's null device takes whatever it
    # is given at once, so through it XAudio2 runs the mixer faster than real time: there only
    # the upper bound holds.
    cases = [
        ("no XAudio2", {"WINEDLLOVERRIDES": "xaudio2_9=d"}, None, True, 750),
        ("no ALSA device", {}, NO_DEVICE, True, 750),
        ("ALSA's null device", {}, None, False, 0),
    ]
    for name, env, alsa, unavailable, soonest in cases:
        rc, text, _ = run(args, "stream-" + name.replace(" ", "-").replace("'", ""), "mode_audio_stream", env=env, alsa=alsa)
        check(rc == 0 and said(text, "sound done") == 2, "%s: the title ends (%d)" % (name, rc))
        n = text.count("audio: XAudio2 unavailable, no sound")
        check(n == (1 if unavailable else 0), "%s: %d 'unavailable' lines" % (name, n))
        check(said(text, "stream callbacks") == 8 and said(text, "stream callback statuses") == 0,
              "%s: all eight packets complete" % name)
        ms = said(text, "stream ms")
        check(ms is not None and soonest <= ms <= 1600, "%s: in time: 800 ms of packets in %s ms" % (name, ms))


def without_layout(args):
    print("a port without the stream layout")
    rc, text, _ = run(args, "no-layout", "mode_audio_stream", env={"TITLE_AUDIO_NO_LAYOUT": "1"})
    check(rc == 0, "the port ends with 0 (%d)" % rc)
    for key in ("DSound_StreamVtable", "DSound_StreamVtable2"):
        line = "error: dsound: %s is unknown for this image, add it to the config\n" % key
        check(text.count(line) == 1, "one line for " + key)
    check(text.count("error: dsound: this port cannot make the game's sound streams; each is refused\n") == 1,
          "one line says the streams are refused")
    check(said(text, "stream refused") == 0x80004005 and said(text, "stream object") == 0,
          "the stream's creation answers E_FAIL and no object (%s)" % said(text, "stream refused"))
    check(said(text, "stream callbacks") is None and said(text, "sound done") is not None,
          "the title goes on without the stream")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--wine", required=True)
    p.add_argument("--title", required=True)
    p.add_argument("--plugin", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    scene(args)
    without_sound(args)
    without_layout(args)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
