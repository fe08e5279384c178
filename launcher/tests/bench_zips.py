"""The problem report's zip (about 150 MB: four port logs and a crash dump) and a saves backup
(2,000 saves, 50 MB), each against Python's zipfile over the same generated files, both at zlib's
default level, in one run. Built, not run by the tests:

    python3 launcher/tests/bench_zips.py tools/wine-run.sh build/x86/bin/zip_bench.exe /tmp/zip-bench
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time
import zipfile

WINE_RUN, BENCH, WORK = sys.argv[1:4]


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_log(path, size, seed):
    rng = random.Random(seed)
    words = ["frame", "draw", "texture", "upload", "shader", "audio", "voice", "pad", "save", "load", "warning"]
    with open(path, "wb") as f:
        written, t = 0, 0.0
        while written < size:
            t += rng.random() / 50
            line = ("[%10.3f] %s: %s %d %d\r\n" % (t, rng.choice(words), rng.choice(words), rng.randrange(1 << 20),
                                                   rng.randrange(1 << 12))).encode()
            f.write(line)
            written += len(line)


def make_dump(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            # Memory pages: some empty, some repeating structures, some noise.
            kind = rng.randrange(3)
            if kind == 0:
                f.write(bytes(1 << 20))
            elif kind == 1:
                f.write(rng.randbytes(256) * 4096)
            else:
                f.write(rng.randbytes(1 << 20))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    files = []
    for i in range(4):
        path = os.path.join(WORK, "port%d.log" % i)
        make_log(path, 20 << 20, i)
        files.append(("text", path))
    dump = os.path.join(WORK, "crash.dmp")
    make_dump(dump, 70 << 20, 9)
    files.append(("dump", dump))
    total = sum(os.path.getsize(p) for _, p in files)

    start = time.perf_counter()
    with zipfile.ZipFile(os.path.join(WORK, "python.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("About this PC.txt", "About this PC\r\n")
        for _, p in files:
            z.write(p, "bench/" + os.path.basename(p))
    python = time.perf_counter() - start

    bench = os.path.join(WORK, os.path.basename(BENCH))
    shutil.copy(BENCH, bench)
    sdl = os.path.join(os.path.dirname(BENCH), "SDL3.dll")
    if os.path.exists(sdl):
        shutil.copy(sdl, WORK)
    out = subprocess.run([WINE_RUN, bench] + ["%s:%s" % (k, win_path(p)) for k, p in files], capture_output=True,
                         timeout=600).stdout.decode("utf-8", "replace")
    m = re.search(r"report ([0-9.]+) s", out)
    if not m:
        print("the launcher's report failed: %r" % out)
        return 1
    launcher = float(m.group(1))
    print("report over %.0f MB of files: Python's zipfile %.2f s, the launcher %.2f s, ratio %.2f" %
          (total / 1e6, python, launcher, launcher / python))

    saves = os.path.join(WORK, "saves")
    rng = random.Random(5)
    for i in range(2000):
        folder = os.path.join(saves, "slot%02d" % (i % 20))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "save%04d.sav" % i), "wb") as f:
            # A save: a header, tables of small numbers and some noise.
            f.write(b"SAVE" + bytes(rng.randrange(16) for _ in range(12000)) + rng.randbytes(13000))
    total = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(saves) for n in names)
    start = time.perf_counter()
    with zipfile.ZipFile(os.path.join(WORK, "python-saves.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("lanthorn-backup.txt", "Lanthorn saves backup\r\nGame: Bench\r\n")
        for d, _, names in sorted(os.walk(saves)):
            for n in sorted(names):
                p = os.path.join(d, n)
                z.write(p, os.path.relpath(p, saves).replace(os.sep, "/"))
    python = time.perf_counter() - start
    out = subprocess.run([WINE_RUN, bench, "backup:" + win_path(saves), win_path(os.path.join(WORK, "saves.zip"))],
                         capture_output=True, timeout=600).stdout.decode("utf-8", "replace")
    m = re.search(r"backup ([0-9.]+) s", out)
    if not m:
        print("the launcher's backup failed: %r" % out)
        return 1
    launcher = float(m.group(1))
    print("backup of 2,000 saves (%.0f MB): Python's zipfile %.2f s, the launcher %.2f s, ratio %.2f" %
          (total / 1e6, python, launcher, launcher / python))
    shutil.rmtree(WORK, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
