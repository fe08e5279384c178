"""What the black-box runs of Lanthorn.exe share: the checks and their tally, Windows paths of Linux
files, fresh launcher folders, the environment a run starts with, waiting, and screenshots of the
test display. Each script keeps its own arguments and runs."""
import os
import shutil
import subprocess
import time

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_bytes(path):
    """The file's bytes; empty for a file that is not there."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def read_text(path):
    """The file as Latin-1 text; empty for a file that is not there."""
    return read_bytes(path).decode("latin-1")


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def place_program(src, target):
    """Puts a built program at target as a hard link, a copy where the file system can't link.
    The programs run in many case folders and are tens of megabytes each with their debugging
    information: copies would fill a small disk. Nothing a test runs writes into its own program
    file (the self-update moves files aside and renames the new one in)."""
    if os.path.isdir(target):
        target = os.path.join(target, os.path.basename(src))
    try:
        os.link(src, target)
    except OSError:
        shutil.copy(src, target)
    return target


def launcher_folder(work, bin_folder, name):
    """An empty folder work/name with Lanthorn.exe and SDL3.dll from bin_folder in it."""
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("Lanthorn.exe", "SDL3.dll"):
        place_program(os.path.join(bin_folder, f), folder)
    return folder


# What steers a launcher run towards a test path; a run sets the ones it means.
TEST_VARIABLES = ("LANTHORN_PAGE", "LANTHORN_JOURNEY", "LANTHORN_TEST_PAD", "QUENNETFIX_SAVE_AND_EXIT",
                  "QUENNETFIX_GAME")


def environment(drop=(), **extra):
    """This process's environment without the test variables and those in drop, with extra set."""
    env = dict(os.environ)
    for k in TEST_VARIABLES + tuple(drop):
        env.pop(k, None)
    env.update(extra)
    return env


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def wait_or_kill(proc, seconds):
    """The process's exit code, or None when it had to be killed after the given time."""
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def display():
    return os.environ.get("DISPLAY") or ":" + os.environ.get("LANTHORN_XVFB", "77")


def grab_screen(path, attempts=1, must=False):
    """The whole test display as PNG. A window that comes or goes while the screen is read makes xwd
    fail, so it may be read again; with must, a screen that could not be written raises."""
    for attempt in range(attempts):
        p = subprocess.run(["xwd", "-root", "-display", display()], capture_output=True, timeout=30)
        if p.returncode == 0 and p.stdout:
            break
        if attempt + 1 < attempts:
            time.sleep(0.5)
    if p.returncode == 0 or must:
        subprocess.run(["convert", "xwd:-", path], input=p.stdout, timeout=30, check=must)


def start_launcher(args, env, folder):
    """Starts the launcher (args: the wine-run script, Lanthorn.exe and its arguments) with its
    standard error in folder/stderr.txt, where finish() looks for a crash."""
    path = os.path.join(folder, "stderr.txt")
    with open(path, "ab") as err:
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=err)
    proc.stderr_path = path
    return proc


def unhandled_exception(path):
    """Wine's line about an unhandled exception of the program in that standard error, or ''. A
    crash while the launcher closes can still leave it the exit code 0."""
    for line in read_text(path).splitlines():
        if line.startswith("wine: Unhandled"):
            return line
    return ""


def finish(proc, what, close_window):
    """Closes the launcher's window with close_window() and checks that the launcher ends with 0,
    and, when start_launcher() started it, that it did not crash."""
    close_window()
    rc = wait_or_kill(proc, 30)
    check(rc == 0, what + ": the window closes and the launcher exits 0 (got %s)" % rc)
    if hasattr(proc, "stderr_path"):
        crash = unhandled_exception(proc.stderr_path)
        check(not crash, what + ": the launcher did not crash (%s)" % crash)


def peak_memory_kib(name):
    """The peak resident size of the Lanthorn.exe process of that launcher folder (VmHWM), or 0."""
    best = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
            if b"Lanthorn.exe" not in cmd or name.encode() not in cmd:
                continue
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        best = max(best, int(line.split()[1]))
        except OSError:
            pass
    return best
