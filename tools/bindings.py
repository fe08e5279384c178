#!/usr/bin/env python3
"""Writes a game's console-library bindings from its data file (games/<game>/bindings.txt).

Each guest address is typed once, in the data file; this tool makes from it, for one port:
  d3d8.cpp dsound.cpp xapi.cpp xnet.cpp bink.cpp math.cpp hooks.cpp
      one host function sub_<address> per row, following the binding contract (the state
      generation on a drawing thread, the routine with the argument view, EAX, the return
      address and the arguments popped), and weak defaults of the game's own routines that a
      row runs, for builds without the recompiled code;
  table.cpp   the table of every row (games::kBindings), the sound library's handled list, and
      the installer of the game's data (Direct3D device data, controller tables, stream layout);
  data.h      the named guest addresses of the data file (games::data::k<Name>);
  probe.cpp   test stand-ins of the game's own routines (strong definitions that report to
      games::probe::GameRan), linked only into the binding tests.

Usage: bindings.py <data file> <output folder>
       bindings.py --check <data file>...   (reads and checks only; exit 1 with the problems)

The data file, line by line ('#' starts a comment):
  code <base> <end>           the guest code range of the executable the bindings were made for
  device <field> <value>      a d3d::DeviceData field: a guest address, a number, yes/no, or
                              a C++ function for `created`
  pads <gamepad> <second>     the controller library's device tables (xapi::SetTables)
  layout <key> <value>        a stream layout key of the sound library (xdk::SetLayout)
  const <Name> <address>      a guest address the game's own code uses (games::data::kName)
  [d3d8] [math] [dsound] [xapi] [xnet] [bink] [hooks]    the library of the rows that follow
  <address> <args> <what> [flags]   one binding: 8 hex digits (a guest address or a pseudo id
                              FFFF00xx / FFFFFExx), the stack argument words it pops ("-" when
                              the game's own routine pops them), and what it runs:
      <routine>               u32 routine(X86Context&, const kernel::Args&); EAX = its result
      =0                      nothing; EAX = 0
      x87:<name>              the framework's x87 routine x87_<name> (pops the return address)
      own                     the game's own routine, unchanged
      then-own:<routine>      the routine, then the game's own routine (which pops)
      launch                  xapi::RefuseLaunch, else the game's own routine
      bink:timing / bink:pass the movie library overrides (then the game's own routine)
      hook:<function>         function(ctx, base, game's routine): a guest hook of the game
    ([hooks] rows may also name a routine with its count: a guest function the port answers in
    the game's place, never running the game's own)
    flags: nogen (the state generation is not advanced), lock (the row holds the device lock
    itself and does not advance the generation), unlisted (a sound row left out of the handled
    list, which the sound library audits)
"""
import os
import re
import sys

LIBRARIES = ["d3d8", "math", "dsound", "xapi", "xnet", "bink", "hooks"]
ENUM = {"d3d8": "kD3d8", "math": "kMath", "dsound": "kDsound", "xapi": "kXapi", "xnet": "kXnet",
        "bink": "kBink", "hooks": "kHooks"}
# Libraries whose bindings advance the state generation on a drawing thread by default.
COUNTING = {"d3d8", "dsound", "xapi", "xnet"}
INCLUDES = {
    "d3d8": ['"d3d8/d3d8.h"'],
    "math": [],
    "dsound": ['"audio/dsound.h"'],
    "xapi": ['"input/xapi.h"'],
    "xnet": ['"net/xnet.h"'],
    "bink": ['"input/bink.h"'],
    "hooks": [],
}
DEVICE_FIELDS = [
    "device_pointer", "device", "device_size", "flags", "index_data", "base_vertex", "index_buffer", "dirty",
    "stage_states", "render_states", "method_table", "streams", "depth_max", "depth_ones", "transforms",
    "transform_count", "viewport", "stage_textures", "stage_palettes", "colour_surface", "depth_surface",
    "front_surface", "back_surface", "swap_keeps_surfaces", "depth_copy", "vblank_callback", "vblank_event",
    "video_flags", "vblank_count", "gamma_ramps", "gamma_pending", "swap_count", "add_ref", "release",
    "init_default_state", "created",
]
FLAGS = {"nogen", "lock", "unlisted"}
X87 = {"sin", "cos", "tan", "asin", "acos", "atan", "sqrt", "log", "log10", "pow"}
ADDRESS = re.compile(r"^[0-9A-F]{8}$")
NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_:<>]*$")


class Problem(Exception):
    pass


def is_pseudo(a):
    return (a & 0xFFFFFF00) in (0xFFFF0000, 0xFFFFFE00)


class Row:
    def __init__(self, line, library, address, args, what, flags, note):
        self.line, self.library, self.address, self.args, self.what = line, library, address, args, what
        self.flags, self.note = flags, note

    @property
    def hex(self):
        return "%08X" % self.address

    @property
    def kind(self):
        w = self.what
        if w == "=0":
            return "zero"
        for k in ("x87:", "then-own:", "hook:", "bink:"):
            if w.startswith(k):
                return k[:-1]
        if w in ("own", "launch"):
            return w
        return "routine"

    @property
    def game_routine(self):
        return self.kind in ("own", "then-own", "launch", "bink", "hook")

    @property
    def counts(self):
        if "nogen" in self.flags or "lock" in self.flags:
            return False
        if self.kind in ("launch", "x87", "bink", "hook", "own"):
            return False
        return self.library in COUNTING


class Data:
    def __init__(self, path):
        self.path = path
        self.code = None
        self.device = []  # (field, value)
        self.pads = None
        self.layout = []
        self.consts = []
        self.rows = []


def parse_number(text, where):
    """An address (8 hex digits) or a decimal number."""
    if ADDRESS.match(text):
        return int(text, 16)
    if text.isdigit():
        return int(text)
    raise Problem("%s: %s is neither an address of 8 hex digits nor a decimal number" % (where, text))


def read(path):
    d = Data(path)
    problems = []
    library = None
    seen = {}
    names = set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, raw in enumerate(lines, 1):
        where = "%s:%d" % (path, n)
        text, _, note = raw.partition("#")
        words = text.split()
        if not words:
            continue
        try:
            head = words[0]
            if head.startswith("["):
                name = head.strip("[]")
                if head != "[" + name + "]" or name not in LIBRARIES or len(words) != 1:
                    raise Problem("%s: %s is no library (%s)" % (where, head, ", ".join(LIBRARIES)))
                library = name
                continue
            if head == "code":
                if len(words) != 3:
                    raise Problem("%s: code takes a base and an end" % where)
                base, end = (parse_number(w, where) for w in words[1:])
                if base >= end:
                    raise Problem("%s: the code range is empty" % where)
                d.code = (base, end)
                continue
            if head == "device":
                if len(words) not in (3, 4) or words[1] not in DEVICE_FIELDS:
                    raise Problem("%s: device takes a field of d3d::DeviceData and a value" % where)
                d.device.append((words[1], device_value(words[1], words[2:], where)))
                continue
            if head == "pads":
                if len(words) != 3:
                    raise Problem("%s: pads takes the gamepad table and the second table" % where)
                d.pads = tuple(parse_number(w, where) for w in words[1:])
                continue
            if head == "layout":
                if len(words) != 3:
                    raise Problem("%s: layout takes a key and a value" % where)
                d.layout.append((words[1], parse_number(words[2], where)))
                continue
            if head == "const":
                if len(words) != 3 or not re.match(r"^[A-Z][A-Za-z0-9]*$", words[1]):
                    raise Problem("%s: const takes a name in CamelCase and an address" % where)
                if words[1] in names:
                    raise Problem("%s: %s is named twice" % (where, words[1]))
                names.add(words[1])
                d.consts.append((words[1], parse_number(words[2], where)))
                continue
            # A binding row.
            if library is None:
                raise Problem("%s: a binding before the first [library]" % where)
            if not ADDRESS.match(head):
                raise Problem("%s: %s is not an address of 8 upper-case hex digits" % (where, head))
            if len(words) < 3:
                raise Problem("%s: a row is <address> <args> <what> [flags]" % where)
            address = int(head, 16)
            if address in seen:
                raise Problem("%s: %s is bound twice (first at line %d)" % (where, head, seen[address]))
            seen[address] = n
            args = None if words[1] == "-" else (int(words[1]) if words[1].isdigit() else -1)
            if args is not None and not 0 <= args <= 16:
                raise Problem("%s: %s is not a count of argument words" % (where, words[1]))
            flags = set(words[3:])
            if flags - FLAGS:
                raise Problem("%s: unknown flag %s" % (where, ", ".join(sorted(flags - FLAGS))))
            row = Row(n, library, address, args, words[2], flags, note.strip())
            check_row(row, where)
            d.rows.append(row)
        except Problem as p:
            problems.append(str(p))
    if d.code is None:
        problems.append("%s: no code range (code <base> <end>)" % path)
    else:
        for r in d.rows:
            if not is_pseudo(r.address) and not d.code[0] <= r.address < d.code[1]:
                problems.append("%s:%d: %s lies outside the code range %08X..%08X" % (path, r.line, r.hex, d.code[0],
                                                                                       d.code[1]))
    listed = [r for r in d.rows if r.library == "dsound" and "unlisted" not in r.flags]
    if listed and listed[0].what != "hle_DirectSoundCreate":
        problems.append("%s:%d: the first listed sound row must be DirectSoundCreate" % (path, listed[0].line))
    if problems:
        raise Problem("\n".join(problems))
    return d


def check_row(r, where):
    k = r.kind
    if k == "x87":
        if r.what[4:] not in X87 or r.library != "math":
            raise Problem("%s: %s is no x87 routine of [math]" % (where, r.what))
        if r.args != 0:
            raise Problem("%s: an x87 routine pops only its return address (args 0)" % where)
    elif r.library == "math":
        raise Problem("%s: [math] rows run x87 routines" % where)
    if k in ("own", "then-own", "bink", "hook"):
        if r.args is not None:
            raise Problem("%s: the game's own routine pops the arguments (args -)" % where)
    elif r.args is None:
        raise Problem("%s: %s pops its arguments itself: give their count" % (where, r.what))
    if k == "bink" and r.what not in ("bink:timing", "bink:pass"):
        raise Problem("%s: %s is no movie override" % (where, r.what))
    if (k == "bink") != (r.library == "bink") and not (r.library == "bink" and k == "own"):
        raise Problem("%s: movie overrides go in [bink]" % where)
    if k == "hook" and r.library != "hooks":
        raise Problem("%s: guest hooks go in [hooks]" % where)
    if r.library == "hooks" and k not in ("hook", "routine"):
        raise Problem("%s: [hooks] rows are guest hooks or routines in the game's place" % where)
    if k == "launch" and (r.library != "xapi" or r.args != 2):
        raise Problem("%s: the launch override is a [xapi] row of 2 arguments" % where)
    if k in ("routine", "then-own", "hook"):
        name = r.what.split(":", 1)[-1] if k != "routine" else r.what
        if not NAME.match(name):
            raise Problem("%s: %s is not a C++ name" % (where, name))
    if "lock" in r.flags and r.library != "d3d8":
        raise Problem("%s: only Direct3D rows take the device lock themselves" % where)
    if "unlisted" in r.flags and r.library != "dsound":
        raise Problem("%s: only sound rows are in the handled list" % where)


# --- Writing ---------------------------------------------------------------------------------------

HEADER = "// Written by tools/bindings.py from %s; edit that file, not this one.\n"


def body(r):
    h, n = r.hex, r.args
    k = r.kind
    counts = "true" if r.counts else "false"
    if k == "routine":
        if "lock" in r.flags:
            return "games::Locked<%s, %d>(ctx);" % (r.what, n)
        return "games::Bound<%s, %d, %s>(ctx);" % (r.what, n, counts)
    if k == "zero":
        return "games::Bound<games::Zero, %d, %s>(ctx);" % (n, counts)
    if k == "x87":
        return "x87_%s(ctx, base);" % r.what[4:]
    if k == "own":
        return "x86_default_%s(ctx, base);" % h
    if k == "then-own":
        pre = "games::Enter();\n  " if r.counts else ""
        return "%s%s(ctx, kernel::Args(ctx));\n  x86_default_%s(ctx, base);" % (pre, r.what[9:], h)
    if k == "launch":
        return "if (!xapi::RefuseLaunch(ctx)) x86_default_%s(ctx, base);" % h
    if k == "bink":
        fn = "TimingFloor" if r.what == "bink:timing" else "PassThrough"
        return "bink::%s(ctx, base, &x86_default_%s);" % (fn, h)
    if k == "hook":
        return "%s(ctx, base, &x86_default_%s);" % (r.what[5:], h)
    raise AssertionError(k)


def library_file(d, lib, game_include):
    rows = [r for r in d.rows if r.library == lib]
    out = [HEADER % os.path.basename(d.path)]
    out.append("// The %s bindings of the game.\n" % lib)
    out.append('#include "common/bindings.h"\n')
    for inc in INCLUDES[lib]:
        out.append("#include %s\n" % inc)
    if game_include:
        out.append('#include "%s"\n' % game_include)
    out.append("\n")
    if lib == "dsound":
        # The argument words of the sound routines, to check each row's count against.
        out.append("namespace {\n#define GAMES_WORDS(name, words) [[maybe_unused]] constexpr uint32_t kWords_##name = words;\n"
                   "DSOUND_ROUTINES(GAMES_WORDS)\n#undef GAMES_WORDS\n}  // namespace\n\n")
    for r in rows:
        if r.game_routine:
            out.append("GAMES_GAME_ROUTINE(%s)\n" % r.hex)
    if any(r.game_routine for r in rows):
        out.append("\n")
    for r in rows:
        note = "  // " + r.note if r.note else ""
        if lib == "dsound" and r.kind == "routine" and r.what.startswith("hle_"):
            out.append('static_assert(kWords_%s == %d, "%s:%d: %s takes another number of argument words");\n'
                       % (r.what, r.args, os.path.basename(d.path), r.line, r.what))
        out.append("void sub_%s(X86Context& ctx, [[maybe_unused]] uint8_t* base) {%s\n  %s\n}\n" % (r.hex, note, body(r)))
    return "".join(out)


def device_value(field, values, where):
    if field == "created":
        if not NAME.match(values[0]):
            raise Problem("%s: %s is not a C++ name" % (where, values[0]))
        return values[0]
    if field == "swap_keeps_surfaces":
        if values[0] not in ("yes", "no"):
            raise Problem("%s: swap_keeps_surfaces is yes or no" % where)
        return "true" if values[0] == "yes" else "false"
    if field == "depth_ones":
        if len(values) != 2:
            raise Problem("%s: depth_ones takes two addresses" % where)
        return tuple("0x%08X" % parse_number(v, where) for v in values)
    v = parse_number(values[0], where)
    return str(v) if field in ("device_size", "transform_count") else "0x%08X" % v


def table_file(d, game_include):
    out = [HEADER % os.path.basename(d.path)]
    out.append("// The game's binding table, its sound library's handled list and the installer of its data.\n")
    out.append('#include "common/bindings.h"\n#include "audio/dsound.h"\n#include "d3d8/d3d8.h"\n#include "input/xapi.h"\n')
    if game_include:
        out.append('#include "%s"\n' % game_include)
    out.append("\n")
    for r in d.rows:
        out.append("void sub_%s(X86Context& ctx, uint8_t* base);\n" % r.hex)
    out.append("\nnamespace games {\n\n")
    out.append("const uint32_t kCodeBase = 0x%08X, kCodeEnd = 0x%08X;\n\n" % d.code)
    out.append("const Binding kBindings[] = {\n")
    for r in d.rows:
        args = -1 if r.args is None else r.args
        flags = []
        if r.counts:
            flags.append("kCounts")
        if r.library == "dsound" and "unlisted" not in r.flags:
            flags.append("kListed")
        if r.game_routine:
            flags.append("kGameRoutine")
        if "lock" in r.flags:
            flags.append("kLocks")
        out.append('    {0x%s, Library::%s, %d, %s, &sub_%s, "%s"},\n'
                   % (r.hex, ENUM[r.library], args, " | ".join(flags) or "0", r.hex, r.what.replace('"', '\\"')))
    out.append("};\nconst size_t kBindingCount = sizeof kBindings / sizeof kBindings[0];\n\n")
    out.append("namespace {\n\n")
    if d.device:
        out.append("d3d::DeviceData Device() {\n  d3d::DeviceData d;\n")
        for field, value in d.device:
            if isinstance(value, tuple):
                for i, v in enumerate(value):
                    out.append("  d.%s[%d] = %s;\n" % (field, i, v))
            else:
                out.append("  d.%s = %s;\n" % (field, value))
        out.append("  return d;\n}\n\n")
    out.append("const bool g_installed = [] {\n")
    out.append("  std::vector<uint32_t> handled;\n")
    out.append("  for (const Binding& b : kBindings)\n    if (b.flags & kListed) handled.push_back(b.address);\n")
    out.append("  if (!handled.empty()) audio::SetHandled(std::move(handled));\n")
    if d.device:
        out.append("  d3d::SetDeviceData(Device());\n")
    if d.pads:
        out.append("  xapi::SetTables({0x%08X, 0x%08X});\n" % d.pads)
    if d.layout:
        keys = ", ".join('{"%s", 0x%08X}' % (k, v) for k, v in d.layout)
        out.append("  xdk::SetLayout({%s});\n" % keys)
    out.append("  return true;\n}();\n\n}  // namespace\n\n}  // namespace games\n")
    return "".join(out)


def data_header(d):
    out = ["#pragma once\n", HEADER % os.path.basename(d.path)]
    out.append("// Guest addresses the game's own code uses.\n#include <cstdint>\n\nnamespace games::data {\n")
    for name, value in d.consts:
        out.append("inline constexpr uint32_t k%s = 0x%08X;\n" % (name, value))
    out.append("}  // namespace games::data\n")
    return "".join(out)


def probe_file(d):
    out = [HEADER % os.path.basename(d.path)]
    out.append("// Test stand-ins of the game's own routines that the bindings run: each reports to the test.\n")
    out.append('#include "common/bindings.h"\n\n')
    for r in d.rows:
        if r.game_routine:
            out.append("void x86_default_%s(X86Context& ctx, uint8_t* base) { games::probe::GameRan(0x%s, ctx, base); }\n"
                       % (r.hex, r.hex))
    return "".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) >= 2 and argv[0] == "--check":
        bad = 0
        for path in argv[1:]:
            try:
                read(path)
            except Problem as p:
                print(p)
                bad = 1
        return bad
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    path, out = argv[0], argv[1]
    game_include = argv[2] if len(argv) == 3 else None
    try:
        d = read(path)
    except Problem as p:
        print(p, file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    for lib in LIBRARIES:
        write_if_changed(os.path.join(out, lib + ".cpp"), library_file(d, lib, game_include))
    write_if_changed(os.path.join(out, "table.cpp"), table_file(d, game_include))
    write_if_changed(os.path.join(out, "data.h"), data_header(d))
    write_if_changed(os.path.join(out, "probe.cpp"), probe_file(d))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
