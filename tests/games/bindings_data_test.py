#!/usr/bin/env python3
"""The binding generator's reading of data files: the four games' files read cleanly, and each kind
of mistake in a data file stops the build with the file, the line and what is wrong.

Usage: bindings_data_test.py <tools/bindings.py> <data file>..."""
import importlib.util
import os
import sys
import tempfile

spec = importlib.util.spec_from_file_location("bindings", sys.argv[1])
bindings = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bindings)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


# A draw from user memory (plain or indexed) swaps its vertices in and back itself: a row of it
# that advanced the state generation would make every such draw look like a change of state to
# the renderer.
UP_DRAWS = ("hle_D3DDevice_DrawVerticesUP", "hle_D3DDevice_DrawIndexedVerticesUP")

for path in sys.argv[2:]:
    try:
        data = bindings.read(path)
    except bindings.Problem as p:
        check(False, "%s reads cleanly: %s" % (path, p))
        continue
    for row in data.rows:
        if row.what in UP_DRAWS:
            check(not row.counts, "%s:%d: %s leaves the state generation alone" % (path, row.line, row.what))

HEAD = "code 00011000 00200000\n"
# (data file text, a piece of the problem it must name)
CASES = [
    ("[dsound]\n00100000 3 hle_DirectSoundCreate\n00100000 1 audio::AnswerNothing\n", ":4: 00100000 is bound twice (first at line 3)"),
    ("[xapi]\n00300000 1 hle_XInputClose\n", ":3: 00300000 lies outside the code range 00011000..00200000"),
    ("[xapi]\n0010000 1 hle_XInputClose\n", "is not an address of 8 upper-case hex digits"),
    ("[xapi]\n00100000 x hle_XInputClose\n", "x is not a count of argument words"),
    ("[xapi]\n00100000 1 hle_XInputClose sometimes\n", "unknown flag sometimes"),
    ("[xapi]\n00100000 - hle_XInputClose\n", "pops its arguments itself: give their count"),
    ("[d3d8]\n00100000 2 then-own:hle_Lock2DSurface\n", "the game's own routine pops the arguments (args -)"),
    ("[math]\n00100000 1 x87:sin\n", "an x87 routine pops only its return address"),
    ("[math]\n00100000 0 x87:cosh\n", "x87:cosh is no x87 routine of [math]"),
    ("[dsound]\n00100000 1 audio::AnswerNothing\n00100010 3 hle_DirectSoundCreate\n",
     "the first listed sound row must be DirectSoundCreate"),
    ("[xapi]\n00100000 1 hle_XInputClose lock\n", "only Direct3D rows take the device lock themselves"),
    ("[xapi]\n00100000 3 launch\n", "the launch override is a [xapi] row of 2 arguments"),
    ("[dsound]\n00100000 - hook:x::Y\n", "guest hooks go in [hooks]"),
    ("[hooks]\n00100000 - own\n", "[hooks] rows are guest hooks or routines in the game's place"),
    ("[hooks]\n00100000 - x::Y\n", "x::Y pops its arguments itself: give their count"),
    ("[sound]\n", "[sound] is no library"),
    ("00100000 1 hle_XInputClose\n", "a binding before the first [library]"),
    ("device colour 00100000\n", "device takes a field of d3d::DeviceData"),
    ("device depth_ones 00100000\n", "depth_ones takes two addresses"),
    ("const kBad 00100000\n", "const takes a name in CamelCase"),
    ("const Twice 00100000\nconst Twice 00100004\n", "Twice is named twice"),
]

with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, "bindings.txt")
    for text, want in CASES + [("[xapi]\n00100000 1 hle_XInputClose\n", None)]:
        with open(path, "w") as f:
            f.write(text if text.startswith("code") else HEAD + text)
        try:
            bindings.read(path)
            check(want is None, "%r is refused naming %r" % (text, want))
        except bindings.Problem as p:
            check(want is not None and want in str(p) and str(p).startswith(path),
                  "%r is refused naming %r (got %r)" % (text, want, str(p)))
    with open(path, "w") as f:
        f.write("[xapi]\n00100000 1 hle_XInputClose\n")
    try:
        bindings.read(path)
        check(False, "a file without a code range is refused")
    except bindings.Problem as p:
        check("no code range" in str(p), "a file without a code range is refused (got %r)" % str(p))

print("%d failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
