#!/usr/bin/env python3
"""Runs clang-tidy, with the checks of .clang-tidy, over our own C++ sources in the build's
compile_commands.json, several files at a time. Any finding fails.

    tidy.py [--build DIR] [-j N] [--all] [FILE...]

A file that passed before is skipped while its inputs stay the same: the checks, its compile
command, its text and the text of every header of ours it includes (read from the dependency file
the build wrote for it). Parsing the GTK and Boost headers costs seconds per file, so only what
changed is looked at again; --all looks at everything.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Our sources; tests and benchmarks exercise them and are left to the compiler's warnings.
FOLDERS = ("platform/", "src/", "config/", "service/src/", "textkit/src/")


def sources(build):
    """One compile command per source file of ours (the sanitizer builds of the same files aside)."""
    chosen = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = Path(entry["directory"], entry["file"]).resolve()
        try:
            relative = path.relative_to(ROOT).as_posix()
        except ValueError:
            continue
        if not relative.startswith(FOLDERS) or "-fsanitize" in entry.get("command", ""):
            continue
        chosen.setdefault(relative, entry)
    return chosen


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else entry["arguments"]


def recorded_headers(build, entries):
    """Every header each file included when it was last built: object -> paths. Ninja keeps them in
    its log (and deletes the compiler's dependency files); Make leaves the files beside the objects."""
    objects = {}
    for entry in entries:
        args = arguments(entry)
        if "-o" in args:
            objects[args[args.index("-o") + 1]] = entry
    found = {}
    if (build / "build.ninja").exists() and objects:
        run = subprocess.run(["ninja", "-C", str(build), "-t", "deps", *objects], capture_output=True, text=True)
        current = None
        for line in run.stdout.splitlines():
            if line and not line.startswith(" "):
                name = line.split(":", 1)[0]
                current = found.setdefault(name, []) if "(VALID)" in line else None
            elif current is not None and line.strip():
                current.append(line.strip())
    for name, entry in objects.items():
        if name in found:
            continue
        args = arguments(entry)
        if "-MF" in args:
            try:
                text = Path(entry["directory"], args[args.index("-MF") + 1]).read_text()
                found[name] = text.replace("\\\n", " ").split(":", 1)[-1].split()
            except OSError:
                pass
    return {id(entry): found[name] for name, entry in objects.items() if name in found}


def ours(entry, names):
    """The headers of ours among `names`."""
    paths = set()
    for name in names:
        path = Path(entry["directory"], name).resolve()
        if path.is_relative_to(ROOT) and not path.is_relative_to(ROOT / "build"):
            paths.add(path)
    return sorted(paths)


def key_of(relative, entry, checks, included):
    """What the file's result depends on; None when its headers are not known (not built yet)."""
    if included is None:
        return None
    headers = ours(entry, included)
    digest = hashlib.sha256(checks)
    digest.update(json.dumps(entry, sort_keys=True).encode())
    for path in [ROOT / relative, *headers]:
        digest.update(str(path).encode())
        try:
            digest.update(path.read_bytes())
        except OSError:
            return None
    return digest.hexdigest()


def tidy(build, relative):
    run = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", str(ROOT / relative)],
                         capture_output=True, text=True)
    # Without --quiet's counts of diagnostics in headers that are not ours, only findings are left.
    lines = [line for line in (run.stdout + run.stderr).splitlines()
             if not line.endswith(("warnings generated.", "warning generated."))
             and not line.startswith("Suppressed ")
             and not line.startswith("Use -header-filter")]
    return run.returncode == 0, "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("-j", "--jobs", type=int, default=3)
    parser.add_argument("--all", action="store_true", help="ignore what passed before")
    parser.add_argument("files", nargs="*", help="only these (paths from the repository's root)")
    options = parser.parse_args()
    build = options.build.resolve()

    entries = sources(build)
    if options.files:
        entries = {name: entry for name, entry in entries.items() if name in options.files}
    checks = (ROOT / ".clang-tidy").read_bytes() + subprocess.run(
        ["clang-tidy", "--version"], capture_output=True).stdout
    cache = build / "tidy-passed"
    cache.mkdir(exist_ok=True)

    headers = recorded_headers(build, entries.values())
    todo = {}
    for relative, entry in sorted(entries.items()):
        key = key_of(relative, entry, checks, headers.get(id(entry)))
        stamp = cache / hashlib.sha256(relative.encode()).hexdigest()
        if key and not options.all and stamp.exists() and stamp.read_text() == key:
            continue
        todo[relative] = (key, stamp)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        runs = {pool.submit(tidy, build, relative): relative for relative in todo}
        for done in concurrent.futures.as_completed(runs):
            relative = runs[done]
            ok, output = done.result()
            key, stamp = todo[relative]
            if ok:
                if key:
                    stamp.write_text(key)
            else:
                stamp.unlink(missing_ok=True)
                failed.append(relative)
                print(output, flush=True)
    print(f"clang-tidy: {len(todo)} of {len(entries)} files checked, {len(entries) - len(todo)} unchanged"
          f" since they passed; {len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
