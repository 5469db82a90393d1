#!/usr/bin/python3
"""Cold start to first paint, and idle memory (PSS) of the whole process tree.

Runs the real quillora under the X server in $DISPLAY with a fresh profile, RUNS times (after one
warm-up run), and prints min/median/max. Targets: first paint <= 500 ms warm, idle PSS <= 150 MB.
"""
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import BIN, Profile  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "3"))


def tree(pid):
    pids = [pid]
    for child in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split():
        pids += tree(int(child))
    return pids


def pss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(profile):
    env = profile.env({"QUILLORA_CONSOLE": "1"})
    start = time.monotonic()
    # The web process writes the page's console lines to its standard error.
    proc = subprocess.Popen([BIN], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    painted = None
    for line in proc.stderr:
        if "quillora:first-paint" in line:
            painted = (time.monotonic() - start) * 1000
            break
    time.sleep(IDLE_SECONDS)
    pss = sum(pss_kib(p) for p in tree(proc.pid)) / 1024
    os.killpg(proc.pid, 9)
    proc.wait()
    return painted, pss


def summary(name, values, unit, target):
    values = [v for v in values if v is not None]
    if not values:
        print(f"{name}: no result")
        return
    print(f"{name}: min {min(values):.0f} {unit}, median {statistics.median(values):.0f} {unit}, "
          f"max {max(values):.0f} {unit} (target <= {target} {unit})")


def main():
    profile = Profile()
    try:
        one_run(profile)  # warm-up: page cache, font cache, profile folders
        results = [one_run(profile) for _ in range(RUNS)]
    finally:
        profile.remove()
    summary("first paint (warm)", [r[0] for r in results], "ms", 500)
    summary("idle PSS, whole tree", [r[1] for r in results], "MB", 150)


if __name__ == "__main__":
    main()
