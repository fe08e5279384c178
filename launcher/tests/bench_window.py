"""The launcher's start-up and frame figures under Wine, in one run (built, not run by the suite):
the time from starting Lanthorn.exe to its first drawn frame on the test display, with SDL's
software renderer and with its default one, against the time a plain idle Wine window takes to
appear (tools/bed/idle_window.cpp; median of three starts each; goal: within 1 s of it), then
window_bench's frame times for both.

    bench_window.py <wine-run.sh> <bin folder> <window_bench.exe> <pictures folder> <work folder> [starts only]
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


def appears(command, env):
    """Seconds from starting the program to the first change of the screen it makes (None: none
    within a minute); the program is ended then."""
    # Wine's own processes are up before the clock starts, as they are for a user's second program.
    subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"], env=env, timeout=120)
    before = screen_spread()
    t0 = time.time()
    proc = subprocess.Popen([WINE_RUN, *command], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = None
    while time.time() - t0 < 60:
        if screen_spread() > before + 0.02:
            seconds = time.time() - t0
            break
        time.sleep(0.02)
    subprocess.run([WINE_RUN, os.path.join(BIN, "window_helper.exe"), "close"], env=env, timeout=60)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    return seconds


def first_frame(renderer):
    folder = os.path.join(WORK, "start")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("Lanthorn.exe", "SDL3.dll"):
        shutil.copy(os.path.join(BIN, f), folder)
    with open(os.path.join(folder, "Lanthorn.ini"), "wb") as f:
        f.write(b"[Launcher]\r\nLanguage=en\r\n")
    return appears([os.path.join(folder, "Lanthorn.exe")], environment(renderer))


def idle_window():
    exe = os.path.join(WORK, "idle_window.exe")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bed", "idle_window.cpp")
    subprocess.run(["i686-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-s", "-static", source, "-o", exe], check=True)
    # It closes itself after 8 s.
    return appears([exe, "8"], environment(None))


def median_line(label, times):
    shown = ", ".join("%.2f" % t if t else "none" for t in times)
    good = [t for t in times if t]
    median = statistics.median(good) if good else float("nan")
    print("  %-40s median %5.2f s  (%s)" % (label, median, shown), flush=True)
    return median


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"], timeout=120)
    print("start to the first drawn frame under Wine on the test display (goal: within 1 s of the baseline)")
    base = median_line("baseline: an idle Wine window appears", [idle_window() for _ in range(3)])
    for renderer, name in (("software", "software"), (None, "default")):
        t = median_line("Lanthorn, %s renderer" % name, [first_frame(renderer) for _ in range(3)])
        print("    %+.2f s against the baseline" % (t - base), flush=True)
    if len(sys.argv) > 6:
        return
    for renderer in ("software", None):
        subprocess.run([WINE_RUN, BENCH, "300", "Z:" + os.path.abspath(PICTURES).replace("/", "\\")],
                       env=environment(renderer), timeout=300)


if __name__ == "__main__":
    main()
