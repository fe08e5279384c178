#!/usr/bin/env python3
"""Lays the programs out as they ship, in one folder, and zips that folder for a release:

    tools/layout.py <x86 bin> <x64 bin> <source root> <folder> <zip>

The folder gets Lanthorn.exe with its DLLs, lang and licences, each port in its own folder and
the fix's payload where the launcher installs it from; nothing else of the build folders (the
test programs, their DLLs and what the tests leave behind) is taken, and what the programs wrote
into the folder on earlier runs stays. The zip holds the shipped files under one top folder named
like the zip, which the launcher's self-update strips. A file that should ship but is missing
stops the script with its name."""
import os
import shutil
import struct
import subprocess
import sys
import zipfile

# The launcher and what it loads or reads beside itself.
LAUNCHER_FILES = ["Lanthorn.exe", "SDL3.dll"]
# Each port in its folder beside the launcher, as the launcher's port table names them.
PORTS = [("SALDRIS-Xbox", "SaldrisPort.exe"), ("Belmark-Xbox", "BelmarkPort.exe"),
         ("Quennet-Xbox", "QuennetPort.exe"), ("OLVORN-Xbox", "OlvornPort.exe")]
# The fix's payload: set-up and Play copy it into the PC edition's folder.
PAYLOAD = "Quennet-PC/pcfix"
PAYLOAD_FILES = ["QuennetFix.dll", "d3d8.dll", "dinput8.dll", "SDL3.dll", "QuennetFix/mods/QuennetPlus.dll",
                 "QuennetFix/licenses/SDL3.txt"]
# Folders shipped even when empty: the launcher looks for its translations in lang.
FOLDERS = ["lang", "licences"]


def fail(text):
    sys.stderr.write("error: %s\n" % text)
    sys.exit(1)


def text_files(folder):
    """The .txt files directly in a folder, sorted; none when it is not there."""
    if not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if f.lower().endswith(".txt") and
                  os.path.isfile(os.path.join(folder, f)))


def shipped(x86, x64, root):
    """(source path, path in the layout with '/') of every file that ships."""
    files = [(os.path.join(x86, f), f) for f in LAUNCHER_FILES]
    for name in text_files(os.path.join(x86, "licences")):
        files.append((os.path.join(x86, "licences", name), "licences/" + name))
    # The translations the build put beside the launcher, else those of the source tree.
    lang = os.path.join(x86, "lang")
    if not text_files(lang):
        lang = os.path.join(root, "launcher", "lang")
    for name in text_files(lang):
        files.append((os.path.join(lang, name), "lang/" + name))
    for folder, exe in PORTS:
        files.append((os.path.join(x64, exe), folder + "/" + exe))
    for f in PAYLOAD_FILES:
        files.append((os.path.join(x86, *PAYLOAD.split("/"), *f.split("/")), PAYLOAD + "/" + f))
    missing = [src for src, _ in files if not os.path.isfile(src)]
    if missing:
        fail("these files of the release are missing (build them first): " + ", ".join(missing))
    return files


# The strip tool of each machine a program is built for (PE machine field).
STRIP = {0x014C: "i686-w64-mingw32-strip", 0x8664: "x86_64-w64-mingw32-strip"}


def pe_machine(path):
    """The machine field of a Windows program or DLL; None for any other file."""
    with open(path, "rb") as f:
        head = f.read(0x40)
        if len(head) < 0x40 or head[:2] != b"MZ":
            return None
        f.seek(struct.unpack_from("<I", head, 0x3C)[0])
        pe = f.read(6)
    if len(pe) < 6 or pe[:4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", pe, 4)[0]


def lay_out(files, folder):
    """Copies the shipped files into the folder, the programs without their debugging information
    (the build folders keep it). What the programs keep there (Lanthorn.ini, the logs, each port's
    settings and saves) is the user's and stays as it is."""
    for name in FOLDERS:
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for src, rel in files:
        target = os.path.join(folder, *rel.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        machine = pe_machine(src)
        if machine is None:
            shutil.copy2(src, target)
            continue
        tool = shutil.which(STRIP.get(machine, ""))
        if not tool:
            fail("no strip tool for %s (machine %04X): install mingw-w64" % (src, machine))
        part = target + ".part"
        if subprocess.run([tool, "--strip-debug", "-o", part, src]).returncode != 0:
            fail("%s couldn't be stripped" % src)
        os.replace(part, target)


def add_folder(z, name):
    info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
    info.external_attr = (0o40755 << 16) | 0x10  # a folder for Unix and for Windows
    z.writestr(info, b"")


def write_zip(folder, files, zip_path):
    """The shipped files as laid out in the folder, under one top folder named like the zip,
    folders before their files."""
    top = os.path.splitext(os.path.basename(zip_path))[0] + "/"
    folders = set(FOLDERS)
    for _, rel in files:
        parts = rel.split("/")[:-1]
        folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    part = zip_path + ".part"
    with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        add_folder(z, top)
        for f in sorted(folders):
            add_folder(z, top + f + "/")
        for rel in sorted(rel for _, rel in files):
            z.write(os.path.join(folder, *rel.split("/")), top + rel)
    os.replace(part, zip_path)


def main():
    if len(sys.argv) != 6:
        fail("usage: tools/layout.py <x86 bin> <x64 bin> <source root> <folder> <zip>")
    x86, x64, root, folder, zip_path = sys.argv[1:6]
    files = shipped(x86, x64, root)
    lay_out(files, folder)
    os.makedirs(os.path.dirname(os.path.abspath(zip_path)), exist_ok=True)
    write_zip(folder, files, zip_path)
    print("%s: %d files; %s" % (folder, len(files), zip_path))


if __name__ == "__main__":
    main()
