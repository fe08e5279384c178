"""Writes the backdrop's test pictures with ImageMagick: two good ones of different shapes, and the
bad ones (a damaged file, a header that claims 30,000 x 30,000 pixels, a PNG and a JPEG cut short).

    make_pictures.py <folder>
"""
import os
import subprocess
import sys
import zlib
import struct

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def path(name):
    return os.path.join(folder, name)


# A dusk landscape in the launcher's colours, and a bright square-ish picture.
convert("-size", "1920x1080", "gradient:#3a5f8a-#d9a15a", "(", "-size", "1920x1080", "xc:none", "-fill", "#1d2e1f",
        "-draw", "polygon 0,700 300,560 640,660 980,520 1400,640 1920,540 1920,1080 0,1080", ")", "-composite",
        "-fill", "#f4e6c0", "-draw", "circle 1500,260 1500,330", path("b.png"))
convert("-size", "800x450", "gradient:#6d2a1e-#e9c46a", "-fill", "#26302a", "-draw",
        "polygon 0,330 200,250 420,300 640,220 800,280 800,450 0,450", "-quality", "90", path("a.jpg"))

with open(path("damaged.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\nthis is not a picture")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# A valid header for 30,000 x 30,000 RGBA pixels and a few bytes of data.
with open(path("huge.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00" * 4096)) + chunk(b"IEND", b""))

for good, cut in (("b.png", "truncated.png"), ("a.jpg", "truncated.jpg")):
    with open(path(good), "rb") as f:
        data = f.read()
    with open(path(cut), "wb") as f:
        f.write(data[:len(data) // 3])
