#!/usr/bin/python3
"""Bytes through the real bridge: `fs.read_file` of a file of SIZE MiB (default 20) in the profile's
home, time until the page holds it as a Uint8Array, and the shell's peak memory growth meanwhile.

The shell's peak (VmHWM of the quillora process, reset through /proc/<pid>/clear_refs before each
read) minus its resident size before the read is the growth; the target is at most 3 times the file.
Time is the median of RUNS reads, measured in the page from the request to the decoded bytes.

Run under an X server after building: `DISPLAY=:99 bench/sql/read_file_bench.py [MiB]`.
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Profile, driven  # noqa: E402

MIB = 1024 * 1024
SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 20
RUNS = int(os.environ.get("RUNS", "5"))

# The page's side, as its bridge module does it: the answer's text parsed, the bytes decoded.
READ = """
const done = arguments[arguments.length - 1];
const path = arguments[0];
const decode = (value) => {
  if (Array.isArray(value)) return Uint8Array.from(value);  // the former form: a list of numbers
  const text = value.$bytes;
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
};
const t = performance.now();
window.__quillora_ipc.post(JSON.stringify({ cmd: 'fs.read_file', args: { path } }))
  .then((text) => { const bytes = decode(JSON.parse(text)); done({ ms: performance.now() - t, length: bytes.length, last: bytes[bytes.length - 1] }); },
        (error) => done({ error: String(error && error.message || error) }));
"""


def status_kib(pid: int, field: str) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def main():
    profile = Profile()
    try:
        path = profile.home / "Documents" / "bytes.bin"
        block = bytes(range(256)) * 4096
        with open(path, "wb") as out:
            for _ in range(SIZE):
                out.write(block)
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            pid = app.app_pid()
            times, growths = [], []
            for _ in range(RUNS):
                time.sleep(0.5)
                before = status_kib(pid, "VmRSS")
                Path(f"/proc/{pid}/clear_refs").write_text("5")  # resets VmHWM to the current size
                result = app.execute_async(READ, str(path), timeout=120)
                if "error" in result:
                    raise SystemExit(f"fs.read_file failed: {result['error']}")
                assert result["length"] == SIZE * MIB and result["last"] == 255, result
                growths.append((status_kib(pid, "VmHWM") - before) / 1024)
                times.append(result["ms"])
    finally:
        profile.remove()
    growth = max(growths)
    print("growths", [round(g) for g in growths], "times", [round(t) for t in times])
    print(f"fs.read_file of {SIZE} MiB: median {statistics.median(times):.0f} ms (min {min(times):.0f}, "
          f"max {max(times):.0f}) to a Uint8Array in the page")
    print(f"  shell peak growth: max {growth:.0f} MiB = {growth / SIZE:.1f}x the file "
          f"(median {statistics.median(growths):.0f} MiB); target <= 3x: {'ok' if growth <= 3 * SIZE else 'MISSED'}")


if __name__ == "__main__":
    main()
