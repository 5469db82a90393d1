#!/usr/bin/python3
"""Warm first screen (the palette with its list painted, the mark startup.py reads) with the web
service answering, refusing and silent, and typing in the palette while the start-up requests are
still pending.

At every start the page checks the stored sign-in with /auth/me, and asks for /app-config when its
cached copy is older than 6 hours (the benchmark drops the copy before each start, so both go out). Neither may hold up the window. For each of three
services it runs the real quillora under the X server in $DISPLAY, RUNS times after one warm-up run,
with a stored sign-in:
- answering: the real quillora-service on loopback (build/service/quillora-service);
- refusing: a loopback port nobody listens on;
- silent: a loopback server that accepts every connection and never answers;
and, as the baseline, a start that sends no request (configuration cached, nobody signed in).
Target: first screen <= 500 ms warm in each. Then, with the silent service, it types into the palette's
search through the X server while both requests are pending, and reports the time from each key to the
list shown for it (median and max).

Run under an X server after building: `DISPLAY=:99 NO_AT_BRIDGE=1 dbus-run-session -- bench/startup/online.py`.
"""
import json
import os
import socket
import sqlite3
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import BIN, Profile, driven, free_port, wait_for  # noqa: E402
from shell_desktop import main_window_of, xdotool  # noqa: E402
from web_service import WebService  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
TARGET_MS = 500
AFTER_PAINT_SECONDS = 0.7
WORD = "zebra"


class SilentService:
    """Accepts connections and never answers; records the first line of each request."""

    def __init__(self):
        self.port = free_port()
        self.server = socket.create_server(("127.0.0.1", self.port))
        self.held = []
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.held.append(conn)
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        with socket.SocketIO(conn, "rb") as stream:
            try:
                line = stream.readline().decode(errors="replace").strip()
            except OSError:
                return
        with self.lock:
            self.lines.append(line)

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}"

    def close(self):
        self.server.close()
        with self.lock:
            for conn in self.held:
                conn.close()


def forget_config(profile):
    """Drops the page's cached /app-config, so the next start asks for it again."""
    path = profile.home / ".local/share/com.brackenmoore.quillora/webview/localstorage/quillora_localhost_0.localstorage"
    with sqlite3.connect(path) as db:
        db.execute("DELETE FROM ItemTable WHERE key IN ('app_config', 'app_config_fetched_at')")


def first_paint_ms(profile, base_url, forget=True):
    if forget:
        forget_config(profile)
    env = profile.env({"QUILLORA_CONSOLE": "1", "QUILLORA_API_BASE_URL": base_url})
    start = time.monotonic()
    # The web process writes the page's console lines to its standard error.
    proc = subprocess.Popen([BIN], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    painted = None
    for line in proc.stderr:
        if "quillora:first-screen" in line:
            painted = (time.monotonic() - start) * 1000
            break
    time.sleep(AFTER_PAINT_SECONDS)  # the start-up requests go out and, when answered, come back
    os.killpg(proc.pid, 9)
    proc.wait()
    return painted


def seed(profile, service, signed_in):
    """A small library with one prompt to find, the configuration cached, and a stored sign-in (from
    the real service) when asked."""
    with driven(profile, env={"QUILLORA_API_BASE_URL": service.base_url}) as app:
        app.wait_for_script("return !!localStorage.getItem('app_config')", 20, "the configuration cached")
        if signed_in:
            token, user = service.sign_in(f"bench-{free_port()}@example.com")
            app.execute("localStorage.setItem('community_user', arguments[0]);"
                        "localStorage.setItem('community_access_token', arguments[1]);", json.dumps(user), token)
        time.sleep(1.5)  # WebKit writes local storage to disk up to half a second after a change
    with sqlite3.connect(profile.config_dir / "quillora.db") as db:
        rows = [(f"b-{i}", f"{'Zebra crossing' if i == 7 else 'Prompt'} {i}", "Some text {{x}}", "[]", i, i)
                for i in range(200)]
        db.executemany("INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                       rows)


def typing_while_pending(profile, silent):
    """Per key: from the key's input event to the list shown for the text typed so far, in ms."""
    forget_config(profile)
    seen = len(silent.lines)
    with driven(profile, env={"QUILLORA_API_BASE_URL": silent.base_url}) as app:
        app.wait_for_script("return document.querySelectorAll('.prompt-item').length > 0", 20, "the library")
        wait_for(lambda: len(silent.lines) >= seen + 2, 10, 0.05, "both start-up requests sent")
        pending = sorted(set(silent.lines[seen:]))
        app.execute("""
            window.__typing = [];
            const input = document.querySelector('.search-input');
            input.focus();
            input.addEventListener('input', () => {
              const typed = input.value, at = performance.now();
              const shown = () => [...document.querySelectorAll('.prompt-item .prompt-title')]
                .every(t => t.textContent.toLowerCase().includes(typed));
              const look = () => shown() ? window.__typing.push(performance.now() - at) : requestAnimationFrame(look);
              requestAnimationFrame(look);
            });""")
        xdotool("windowfocus", "--sync", main_window_of(app.app_pid())["id"])
        xdotool("type", "--delay", "60", WORD)
        app.wait_for_script(f"return window.__typing.length === {len(WORD)}", 10, "every key shown")
        times = app.execute("return window.__typing")
        still_pending = app.execute("return document.querySelectorAll('.prompt-item').length") == 1
    return times, pending, still_pending


def summary(name, values):
    values = [v for v in values if v is not None]
    if not values:
        return f"{name}: no result"
    return (f"{name}: min {min(values):.0f} ms, median {statistics.median(values):.0f} ms, max {max(values):.0f} ms "
            f"(target <= {TARGET_MS} ms)")


def main():
    service = WebService().start()
    silent = SilentService()
    refusing = f"http://127.0.0.1:{free_port()}"
    quiet, profile = Profile(), Profile()
    # The baseline starts with the configuration fresh and nobody signed in: no request at all.
    modes = [("no request (baseline)", quiet, service.base_url, False), ("answering", profile, service.base_url, True),
             ("refusing", profile, refusing, True), ("silent", profile, silent.base_url, True)]
    try:
        seed(quiet, service, signed_in=False)
        seed(profile, service, signed_in=True)
        first_paint_ms(profile, service.base_url)  # warm-up
        results = {name: [] for name, *_ in modes}
        for _ in range(RUNS):  # alternating rounds, so a change in the machine's load touches every mode alike
            for name, home, base, forget in modes:
                results[name].append(first_paint_ms(home, base, forget))
        answered = service.requests()
        typing, pending, filtered = typing_while_pending(profile, silent)
    finally:
        quiet.remove()
        profile.remove()
        silent.close()
        service.remove()

    baseline = statistics.median(results[modes[0][0]])
    print(f"warm first screen (the palette with its list painted), {RUNS} runs each (with a stored sign-in and no cached configuration but the baseline):")
    for name, values in results.items():
        print(f"  {summary(name, values)}; {statistics.median(values) / baseline:.2f} x the baseline")
    routes = sorted({f"{r['method']} {r['path']}" for r in answered} - {"GET /ready"})
    print(f"  (the answering service saw: {', '.join(routes)})")
    print(f"typing '{WORD}' into the palette while these wait for the silent service: {', '.join(pending)}")
    print(f"  key to list shown: median {statistics.median(typing):.1f} ms, max {max(typing):.1f} ms; "
          f"filtered to the one match: {filtered}")


if __name__ == "__main__":
    main()
