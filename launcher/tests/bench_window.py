"""The launcher's start-up and frame figures under Wine, in one run (built, not run by the suite):
the time from starting Lanthorn.exe to its first drawn frame on the test display, with SDL's
software renderer and with its default one (median of three starts each), then window_bench's
frame times for both.

    bench_window.py <wine-run.sh> <bin folder> <window_bench.exe> <pictures folder> <work folder>
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

WINE_RUN, BIN, BENCH, PICTURES, WORK = sys.argv[1:6]
DISPLAY = os.environ.get("DISPLAY") or ":" + os.environ.get("LANTHORN_XVFB", "77")


def environment(renderer):
    env = dict(os.environ)
    env.pop("SDL_RENDER_DRIVER", None)
    if renderer:
        env["SDL_RENDER_DRIVER"] = renderer
    env["LANTHORN_PAGE"] = "1"
    return env


def screen_spread():
    p = subprocess.run(["xwd", "-root", "-display", DISPLAY], capture_output=True, timeout=30)
    if p.returncode != 0:
        return 0.0
    out = subprocess.run(["convert", "xwd:-", "-format", "%[fx:standard_deviation]", "info:"], input=p.stdout,
                         capture_output=True, timeout=30)
    return float(out.stdout.decode() or 0)


def first_frame(renderer):
    folder = os.path.join(WORK, "start")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("Lanthorn.exe", "SDL3.dll"):
        shutil.copy(os.path.join(BIN, f), folder)
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(b"[Launcher]\r\nLanguage=en\r\n")
    before = screen_spread()
    t0 = time.time()
    proc = subprocess.Popen([WINE_RUN, os.path.join(folder, "Lanthorn.exe")], env=environment(renderer),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = None
    while time.time() - t0 < 60:
        if screen_spread() > before + 0.02:
            seconds = time.time() - t0
            break
        time.sleep(0.05)
    subprocess.run([WINE_RUN, os.path.join(BIN, "window_helper.exe"), "close"], env=environment(renderer), timeout=60)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    return seconds


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"], timeout=120)
    for renderer, name in (("software", "software"), (None, "default")):
        times = [first_frame(renderer) for _ in range(3)]
        shown = ", ".join("%.2f" % t if t else "none" for t in times)
        good = [t for t in times if t]
        print("start to first frame, %s renderer: median %.2f s (%s)" %
              (name, statistics.median(good) if good else float("nan"), shown), flush=True)
    for renderer in ("software", None):
        subprocess.run([WINE_RUN, BENCH, "300", "Z:" + os.path.abspath(PICTURES).replace("/", "\\")],
                       env=environment(renderer), timeout=300)


if __name__ == "__main__":
    main()
