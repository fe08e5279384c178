#!/usr/bin/env python3
"""Runs every fuzz target of a native build for a longer time than the test command's short pass,
each from its seed corpus in a fresh folder, a few at once, and prints a line per target: runs, runs
a second, edges and features reached, and whether it stopped on a fault.

    tools/fuzz-long.py [--seconds 180] [--jobs 3] [--only REGEX] [build/native]

The targets and their arguments are the fuzz tests CTest knows (label "fuzz"), with their own
environment; only the run time and the working corpus differ."""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor


def fuzz_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "-L", "fuzz"], capture_output=True,
                         check=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        command = t["command"]
        script = command[-1]  # sh -c "mkdir -p 'work' && exec 'bin' ... 'work' seeds"
        words = shlex.split(script.split("&& exec", 1)[1])
        env = {}
        for p in t.get("properties", []):
            if p["name"] == "ENVIRONMENT":
                for kv in p["value"]:
                    k, _, v = kv.partition("=")
                    env[k] = v
        for a in command[3:command.index("sh")]:  # cmake -E env NAME=value ... sh -c script
            k, _, v = a.partition("=")
            env.setdefault(k, v)
        program = words[0]
        flags = [w for w in words[1:] if w.startswith("-") and not w.startswith("-max_total_time")]
        folders = [w for w in words[1:] if not w.startswith("-")][1:]  # the first is the working corpus
        tests.append({"name": t["name"], "program": program, "flags": flags, "seeds": folders, "env": env})
    return tests


def run(test, seconds):
    work = tempfile.mkdtemp(prefix="fuzz-" + test["name"] + "-")
    env = dict(os.environ)
    env.update(test["env"])
    cmd = [test["program"], "-max_total_time=%d" % seconds, "-print_final_stats=1", *test["flags"], work,
           *test["seeds"]]
    start = time.time()
    p = subprocess.run(cmd, capture_output=True, text=True, errors="replace", env=env, cwd=work)
    took = time.time() - start
    log = p.stderr
    runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", log)
    cov = re.findall(r"cov: (\d+) ft: (\d+)", log)
    crashed = p.returncode != 0 or "ERROR: " in log or "==ERROR" in log
    shutil.rmtree(work, ignore_errors=True)
    runs = int(runs.group(1)) if runs else 0
    edges, features = (int(cov[-1][0]), int(cov[-1][1])) if cov else (0, 0)
    tail = "\n".join(log.splitlines()[-30:]) if crashed else ""
    return {"name": test["name"], "runs": runs, "per_second": runs / took if took else 0, "edges": edges,
            "features": features, "crashed": crashed, "seconds": took, "tail": tail}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "native"))
    ap.add_argument("--seconds", type=int, default=180)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    tests = [t for t in fuzz_tests(args.build) if re.search(args.only, t["name"])]
    print("%d fuzz targets, %d s each, %d at once" % (len(tests), args.seconds, args.jobs), flush=True)
    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda t: run(t, args.seconds), tests))
    print("%-32s %12s %10s %8s %9s  %s" % ("target", "runs", "runs/s", "edges", "features", "result"))
    for r in results:
        print("%-32s %12d %10.0f %8d %9d  %s" % (r["name"], r["runs"], r["per_second"], r["edges"], r["features"],
                                                  "FAULT" if r["crashed"] else "no fault"))
    for r in results:
        if r["crashed"]:
            print("\n--- %s\n%s" % (r["name"], r["tail"]))
    return 1 if any(r["crashed"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
