"""The self-update's benchmark (not run by the tests): the release check, then the download,
check and install of a 25 MB release zip from the loopback HTTPS server by update_bench.exe under
Wine, against Python's urllib fetching the same zip from the same server in the same run.

    python3 launcher/tests/bench_update.py tools/wine-run.sh build/x86/launcher/tests/update_bench/update_bench.exe \\
        build/x86/bin/trust_test_ca.exe <port> /tests/lanthorn /tmp/lanthorn-update-bench

The port and repository path are those the x86 build was configured with (LANTHORN_LOOPTEST_PORT
in its CMakeCache.txt)."""
import hashlib
import io
import os
import random
import shutil
import ssl
import subprocess
import sys
import time
import urllib.request
import zipfile

import update_server
from update_server import Reply

WINE_RUN, BENCH, TRUST, PORT, REPO, WORK = sys.argv[1:7]
PORT = int(PORT)
RUNS = 3
VERSION = "9.0.0"


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def release_zip():
    """About 25 MB: a few large program-like files (half random, half repeating) and many small ones."""
    rng = random.Random(7)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i in range(6):
            data = rng.randbytes(2 << 20) + bytes(range(256)) * 8192
            z.writestr("Lanthorn-%s/bench/program%d.dll" % (VERSION, i), data)
        for i in range(400):
            z.writestr("Lanthorn-%s/bench/lang/t%d.txt" % (VERSION, i), rng.randbytes(16384))
        z.writestr("Lanthorn-%s/bench/big.bin" % VERSION, rng.randbytes(4 << 20))
    return out.getvalue()


def main():
    os.makedirs(WORK, exist_ok=True)
    certs = update_server.make_certificates(os.path.join(WORK, "certs"))
    data = release_zip()
    asset = "%s/releases/download/%s/Lanthorn-%s.zip" % (REPO, VERSION, VERSION)
    server = update_server.Server(PORT, *certs["localhost"])
    server.script({
        REPO + "/releases/latest": Reply(302, b"", [("Location", "https://localhost:%d%s/releases/tag/v%s" %
                                                     (PORT, REPO, VERSION))]),
        asset: Reply(200, data),
        asset + ".sha256": Reply(200, (hashlib.sha256(data).hexdigest() + "\n").encode()),
    })
    ca = os.path.join(WORK, "certs", "ca.der")
    subprocess.run([WINE_RUN, TRUST, "add", win_path(ca)], check=True, capture_output=True, timeout=120)
    context = ssl.create_default_context(cafile=os.path.join(WORK, "certs", "ca.pem"))
    bench_folder = os.path.join(os.path.dirname(BENCH), "bench")
    try:
        print("zip: %.1f MB" % (len(data) / 1e6))
        for run in range(RUNS):
            shutil.rmtree(bench_folder, ignore_errors=True)
            start = time.perf_counter()
            with urllib.request.urlopen("https://localhost:%d%s" % (PORT, asset), context=context) as r:
                body = r.read()
            python_ms = (time.perf_counter() - start) * 1000
            assert body == data
            p = subprocess.run([WINE_RUN, BENCH, VERSION], capture_output=True, text=True, timeout=600)
            figures = dict(line.split(" ", 1) for line in p.stdout.splitlines() if " " in line)
            if p.returncode != 0:
                print(p.stdout, p.stderr[-2000:])
                sys.exit(1)
            check_ms, install_ms = float(figures["check"]), float(figures["install"])
            download_ms = float(figures["download"])
            print("run %d: Python urllib fetch %.0f ms; launcher check %.0f ms, download + SHA-256 %.0f ms, "
                  "all to installed %.0f ms; ratios to urllib: download %.2f, check + download + install %.2f" %
                  (run + 1, python_ms, check_ms, download_ms, install_ms, download_ms / python_ms,
                   (check_ms + install_ms) / python_ms))
    finally:
        shutil.rmtree(bench_folder, ignore_errors=True)
        subprocess.run([WINE_RUN, TRUST, "remove", win_path(ca)], capture_output=True, timeout=120)
        server.close()


if __name__ == "__main__":
    main()
