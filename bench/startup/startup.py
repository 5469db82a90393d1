#!/usr/bin/python3
"""Start-up and memory of the app against a bare shell, under the X server in $DISPLAY.

    bench/startup/startup.py                 first screen and idle memory: bare shell vs app
    bench/startup/startup.py memory [COUNT]  memory per process, empty library vs COUNT prompts (10,000)
    bench/startup/startup.py large           the palette shown: an empty library vs one prompt of 1 MiB

The first form starts the bare shell (build/bench/startup/bare_shell: a GTK window with a webview on the
same scheme and a one-line page), the bare shell serving a React page of one line (React alone), the
bare shell serving the app's built page (the app's page, without its shell's answers) and the app,
alternately, RUNS (7) times each after one warm-up of each. The bare shell and the app start both in a
fresh profile each time and in a returning one (started before; the app's onboarding done). It prints
the medians of the first screen (process start to the first screen the person asked for painted: the
bare shell's one line, the app's onboarding on a fresh profile and its palette with the list on a
returning one) and of the process tree's PSS, USS and private dirty memory once idle (IDLE_AFTER_SECONDS,
20, after the first screen, and settled), with the ratios to the bare shell in the same kind of
profile; below the first screen, the page's own part of it (from the navigation's start, as the page
reports it). Targets: first screen <= 1.30 x the bare
shell's and idle PSS of the tree <= 1.15 x, fresh and returning.

The second form prints PSS and USS per process (shell, web, network) once the first load has settled,
and again SETTLE_SECONDS (30) after the first screen, with an empty library and with COUNT prompts of 2 KB,
RUNS times each, alternately. Target: 30 s after the load the shell is within 10 MB of its empty figure.

The third form starts the app RUNS times on each of four libraries, alternately: empty, and one prompt
of 1 MiB of "{", of "{{a}" repeated, and of plain words with placeholders. It prints the median time
from process start to the palette painted with the library loaded (the page's "first-screen" line, on
a returning profile)
and each large library's difference to the empty one. Target: under 200 ms more than empty.
"""
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from harness import BIN, Profile, driven, end_process_group  # noqa: E402
from library_seed import seed, seed_one  # noqa: E402
from suspect import fail_if_below_floor  # noqa: E402

BARE = os.environ.get("QUILLORA_BARE_SHELL", str(Path(BIN).parent / "bench" / "startup" / "bare_shell"))
RUNS = int(os.environ.get("RUNS", "7"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "3"))
# Idle memory is read this long after the first screen: the app's web process gives back about 2.5 MB of
# its start-up's memory 8 to 15 s after it (collected and returned), the bare shell's stays flat.
IDLE_AFTER_SECONDS = float(os.environ.get("IDLE_AFTER_SECONDS", "20"))
SETTLE_SECONDS = float(os.environ.get("SETTLE_SECONDS", "30"))
ROLES = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}  # /proc comm is cut at 15 characters
MB = 1024


def page_figure(line: str, mark: str) -> float | None:
    """The milliseconds the page printed after its mark, if any."""
    tail = line.split(mark, 1)[1].split()
    return float(tail[0]) if tail and tail[0].replace(".", "", 1).isdigit() else None


class Started:
    """One program started in a profile; `painted_ms` is set once the page reports its first screen painted."""

    def __init__(self, argv: list[str], profile: Profile):
        self.start = time.monotonic()
        # Both print the page's console lines (the app when QUILLORA_CONSOLE is set).
        self.proc = subprocess.Popen(argv, env=profile.env({"QUILLORA_CONSOLE": "1"}), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.painted = threading.Event()
        self.painted_ms = None
        self.page_ms = None  # the page's own part: navigation start to its first screen painted
        self.tail: list[str] = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        # Read to the end: a full pipe would stall the program.
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace")
            if self.painted_ms is None and "quillora:first-screen" in line:
                self.painted_ms = (time.monotonic() - self.start) * 1000
                self.page_ms = page_figure(line, "quillora:first-screen")
                self.painted.set()
            self.tail = (self.tail + [line])[-20:]

    def wait_painted(self, timeout=60.0) -> float:
        if not self.painted.wait(timeout):
            raise RuntimeError(f"{self.proc.args[0]}: no first screen within {timeout:.0f} s:\n{''.join(self.tail)}")
        return self.painted_ms

    def stop(self):
        end_process_group(self.proc)


def tree(pid: int) -> list[int]:
    pids = [pid]
    for child in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split():
        pids += tree(int(child))
    return pids


def resident_kib(pids) -> int:
    total = 0
    for pid in pids:
        try:
            total += int(Path(f"/proc/{pid}/statm").read_text().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024
        except (OSError, IndexError):
            pass
    return total


def wait_settled(pid: int, least: float, timeout=60.0):
    """Waits `least` seconds, then until the tree's resident memory has moved under 1 MB in a second.
    (Not CPU: the page's endless tip animation keeps the app busy repainting.)"""
    time.sleep(least)
    deadline = time.monotonic() + timeout
    samples = [resident_kib(tree(pid))]
    while time.monotonic() < deadline:
        time.sleep(0.5)
        samples = (samples + [resident_kib(tree(pid))])[-3:]
        if len(samples) == 3 and max(samples) - min(samples) < MB:
            return


def memory(pid: int) -> dict:
    """(PSS, USS, private dirty) in KiB per role (shell, web, network, other) and for the whole tree.

    PSS and USS count the shared libraries' pages by how many processes of the machine map them, so
    they move with whatever else runs; private dirty (what the process wrote itself) does not."""
    result = {}
    for p in tree(pid):
        try:
            comm = Path(f"/proc/{p}/comm").read_text().strip()
            rollup = Path(f"/proc/{p}/smaps_rollup").read_text().splitlines()[1:]
        except OSError:
            continue
        kib = {key: int(value.split()[0]) for key, value in (line.split(":", 1) for line in rollup)}
        figures = (kib["Pss"], kib["Private_Clean"] + kib["Private_Dirty"], kib["Private_Dirty"])
        role = "shell" if p == pid else ROLES.get(comm, "other")
        result[role] = tuple(a + b for a, b in zip(result.get(role, (0, 0, 0)), figures))
    result["tree"] = tuple(sum(v[i] for v in result.values()) for i in range(3))
    return result


def one_start(argv: list[str], profile: Profile | None = None) -> tuple[float, dict, float | None]:
    """One start: in `profile` when given (a returning one, kept), else in a fresh profile."""
    own = profile is None
    profile = profile or Profile()
    started = Started(argv, profile)
    try:
        painted = started.wait_painted()
        wait_settled(started.proc.pid, IDLE_AFTER_SECONDS)
        return painted, memory(started.proc.pid), started.page_ms
    finally:
        started.stop()
        if own:
            profile.remove()


def returning_profile(argv: list[str]) -> Profile:
    """A profile the program was started in before: for the app, its library created and the first run's
    onboarding done, as a returning user has them."""
    profile = Profile()
    if argv == [BIN]:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette .prompt-list')", 60, "the palette")
    else:
        one_start(argv, profile)
    return profile


def median(values):
    return statistics.median(values)


def verdict(value, target):
    return "ok" if value <= target else "MISSED"


def compare():
    app_page = [BARE, "--page", str(Path(BIN).parent / "frontend-dist")]
    programs = {"bare shell": [BARE], "bare, returning": [BARE],
                "React alone": [BARE, "--page", str(Path(BARE).parent / "react_floor")],
                "app's page": app_page, "app": [BIN], "app, returning": [BIN]}
    profiles = {name: returning_profile(programs[name]) for name in programs if name.endswith("returning")}
    try:
        for name, argv in programs.items():
            one_start(argv, profiles.get(name))  # warm-up: page cache, font cache
        results = {name: [] for name in programs}
        for i in range(RUNS):
            for name in list(programs) if i % 2 == 0 else reversed(programs):
                results[name].append(one_start(programs[name], profiles.get(name)))
    finally:
        for profile in profiles.values():
            profile.remove()
    load = os.getloadavg()

    def figure(name, role, index):
        return median([run[1].get(role, (0, 0, 0))[index] for run in results[name]]) / MB

    # Each start is compared with the bare shell's in the same kind of profile.
    floor_of = {name: "bare, returning" if name.endswith("returning") else "bare shell" for name in programs}
    rows = {"first screen": ({name: median([run[0] for run in runs]) for name, runs in results.items()}, "ms"),
            "  of it, the page": ({name: median([run[2] for run in runs if run[2] is not None] or [0])
                                   for name, runs in results.items()}, "ms")}
    for index, kind in enumerate(("PSS", "USS", "private dirty")):
        rows[f"idle {kind}, tree"] = ({name: figure(name, "tree", index) for name in programs}, "MB")
    print(f"start-up, {RUNS} starts each, alternately (medians); load average {load[0]:.1f} / {load[1]:.1f} /"
          f" {load[2]:.1f}; in brackets, the ratio to the bare shell in the same kind of profile")
    print("  first screen: process start to the first screen painted: the bare shell's page; React's one line; the"
          " app's onboarding (fresh profile) or palette with its list (returning: started before, onboarding done)")
    print("  app's page: the app's built page in the bare shell, without its shell's answers (it ends on its error"
          " screen after the data layer's retries, so its first screen is not comparable)")
    width = 18
    print(f"{'':24}" + "".join(f"{name:>{width}}" for name in programs))
    for title, (values, unit) in rows.items():
        cells = [f"{values[name]:.0f} {unit}" if unit == "ms" else f"{values[name]:.1f} {unit}" for name in programs]
        if not title.startswith("  "):
            cells = [cell + f" ({values[name] / values[floor_of[name]]:.2f})" for cell, name in zip(cells, programs)]
        print(f"{title:24}" + "".join(f"{cell:>{width}}" for cell in cells))
    print("  per process, PSS / USS / private dirty in MB:")
    for role in ("shell", "web", "network"):
        print(f"{'    ' + role:24}" + "".join(
            "/".join(f"{figure(name, role, i):.1f}" for i in range(3)).rjust(width) for name in programs))
    screen, pss = rows["first screen"][0], rows["idle PSS, tree"][0]
    fresh, returning = screen["app"] / screen["bare shell"], screen["app, returning"] / screen["bare, returning"]
    tree, tree_returning = pss["app"] / pss["bare shell"], pss["app, returning"] / pss["bare, returning"]
    # Only ratios: the bare shell alone takes longer and more memory on this machine than the fixed
    # targets once set here (500 ms, 150 MB).
    print(f"app / bare shell: first screen {fresh:.2f} fresh, {returning:.2f} returning (targets <= 1.30: "
          f"{verdict(fresh, 1.30)}, {verdict(returning, 1.30)}); idle PSS of the tree {tree:.2f} fresh,"
          f" {tree_returning:.2f} returning (target <= 1.15: {verdict(tree, 1.15)}, {verdict(tree_returning, 1.15)})")
    fail_if_below_floor({"first screen, fresh": fresh, "first screen, returning": returning,
                         "idle PSS of the tree, fresh": tree, "idle PSS of the tree, returning": tree_returning})


def prepared_profile(count: int) -> Profile:
    """A returning profile (its database created, the onboarding done), then seeded with `count` prompts:
    its first screen is the palette with the library."""
    profile = returning_profile([BIN])
    if count:
        seed(profile.config_dir / "quillora.db", count)
    return profile


def memory_after_load(count: int) -> tuple[dict, dict]:
    profile = prepared_profile(count)
    started = Started([BIN], profile)
    try:
        started.wait_painted()
        wait_settled(started.proc.pid, IDLE_SECONDS)
        settled = memory(started.proc.pid)
        time.sleep(max(0.0, SETTLE_SECONDS - (time.monotonic() - started.start - started.painted_ms / 1000)))
        return settled, memory(started.proc.pid)
    finally:
        started.stop()
        profile.remove()


def memory_report(count: int):
    sizes = (0, count)
    results = {size: [] for size in sizes}
    for i in range(RUNS):
        for size in sizes if i % 2 == 0 else reversed(sizes):
            results[size].append(memory_after_load(size))

    def figure(size, when, role, index):
        return median([run[when].get(role, (0, 0, 0))[index] for run in results[size]]) / MB

    print(f"memory of the app's processes, empty library vs {count:,} prompts of 2 KB: PSS / USS in MB,"
          f" medians of {RUNS}")
    for when, title in enumerate(("once the first load has settled", f"{SETTLE_SECONDS:.0f} s after the first screen")):
        print(f"{title}:")
        print(f"  {'':10}{'empty':>16}{f'{count:,} prompts':>18}{'PSS growth':>12}")
        for role in ("shell", "web", "network", "tree"):
            empty = f"{figure(0, when, role, 0):.1f} / {figure(0, when, role, 1):.1f}"
            full = f"{figure(count, when, role, 0):.1f} / {figure(count, when, role, 1):.1f}"
            growth = figure(count, when, role, 0) - figure(0, when, role, 0)
            print(f"  {role:10}{empty:>16}{full:>18}{growth:>+11.1f}")
    growth = figure(count, 1, "shell", 0) - figure(0, 1, "shell", 0)
    print(f"shell {SETTLE_SECONDS:.0f} s after the first screen: {growth:+.1f} MB PSS over the empty library"
          f" (target <= 10 MB: {verdict(growth, 10)})")


MIB = 1 << 20
LARGE_PROMPTS = {
    "1 MiB of {": "{" * MIB,
    "1 MiB of {{a}": "{{a}" * (MIB // 4),
    "1 MiB of words": ("Write a {{tone}} summary of the meeting for the team. " * (MIB // 52))[:MIB],
}


def palette_shown(profile: Profile) -> tuple[float, float | None]:
    started = Started([BIN], profile)
    try:
        return started.wait_painted(), started.page_ms
    finally:
        started.stop()


def large_prompt_report():
    profiles = {"empty": prepared_profile(0)}
    for name, content in LARGE_PROMPTS.items():
        profiles[name] = prepared_profile(0)
        seed_one(profiles[name].config_dir / "quillora.db", content)
    try:
        results = {name: [] for name in profiles}
        for i in range(RUNS):
            for name in list(profiles) if i % 2 == 0 else reversed(profiles):
                results[name].append(palette_shown(profiles[name]))
    finally:
        for profile in profiles.values():
            profile.remove()
    def figures(name, pick):
        runs = results[name]
        return pick([run[0] for run in runs]), pick([run[1] for run in runs if run[1] is not None] or [0])

    print(f"process start to the palette painted with the library loaded, {RUNS} starts each, alternately;"
          " in brackets the page's own part, from the navigation's start. Other work on the machine only adds"
          " time, so the minimums are printed beside the medians")
    for title, pick in (("medians", median), ("minimums", min)):
        empty, empty_page = figures("empty", pick)
        print(f"  {title}:\n    {'empty library':18}{empty:8.0f} ms ({empty_page:.0f})")
        for name in LARGE_PROMPTS:
            shown, page = figures(name, pick)
            print(f"    {name:18}{shown:8.0f} ms ({page:.0f})  {shown - empty:+6.0f} ms over empty"
                  f" ({page - empty_page:+.0f}), {shown / empty:.2f} x (target < 200 ms more:"
                  f" {'ok' if shown - empty < 200 else 'MISSED'})")


def main(args: list[str]):
    if args == ["large"]:
        large_prompt_report()
    elif args[:1] == ["memory"]:
        memory_report(int(args[1]) if len(args) > 1 else 10_000)
    elif not args:
        compare()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
