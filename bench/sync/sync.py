#!/usr/bin/python3
"""Synchronisation in the real app against the real quillora-service (SQLite) on loopback.

1. A sync round with 1,000 prompts of 2 KB and 100 snippets: push, pull, merge and the stores settled,
   timed from the window being shown (a visibilitychange) to the indicator's "Synced" painted;
   median of ROUNDS rounds. Target <= 1 s.
2. Merging 1,000 pulled prompts (500 new, 500 newer) into a library of 10,000 through the store's merge
   with its writes: from the pull's answer reaching the page to the merge's one transaction answered;
   median of MERGES rounds, each after another device pushed a fresh 1,000. Target <= 500 ms.
Each round starts once the indicator has stayed idle past the page's sync debounce (so no round of the
page's own is about to start); a round that did not send exactly one push fails the run.

Run under an X server after building: `DISPLAY=:99 bench/sync/sync.py [rounds [merges]]`.
"""
import json
import os
import random
import sqlite3
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Profile, driven, wait_for  # noqa: E402
import page_ui  # noqa: E402
from web_service import WebService  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 10
MERGES = int(sys.argv[2]) if len(sys.argv) > 2 else 5
TARGETS = {"round": 1.0, "merge": 0.5}
WORDS = ("summary review email code draft plan outline answer report table python rust meeting story "
         "translate refactor explain bug test design brief client budget schedule poem recipe letter").split()
ADDRESS = "bench@example.com"

# Marks on the page: when the pull's answer arrives, when a batch of writes is answered, when the
# indicator shows "Synced".
RECORDER = """
const marks = window.__marks = {};
if (!window.__fetch) {
  window.__fetch = window.fetch;
  window.fetch = async (...args) => {
    const reply = await window.__fetch(...args);
    if (String(args[0]).endsWith('/sync/pull')) window.__marks.pulled = performance.now();
    return reply;
  };
  const ipc = window.__quillora_ipc;
  const post = ipc.post.bind(ipc);
  ipc.post = (text) => post(text).then((reply) => {
    if (text.includes('"sql.execute_batch"')) window.__marks.batch = performance.now();
    return reply;
  });
  new MutationObserver(() => {
    if (document.querySelector('.sync-state-success') && !('synced' in window.__marks))
      requestAnimationFrame(() => requestAnimationFrame(() => { window.__marks.synced = performance.now(); }));
  }).observe(document.body, { subtree: true, attributes: true, childList: true });
}
"""

SHOWN = """
window.__marks = { shown: performance.now() };
document.dispatchEvent(new Event('visibilitychange'));
"""


def text(rng, size):
    return " ".join(rng.choice(WORDS) for _ in range(size // 4))[:size]


def seed(db_path: Path, prompts: int, snippets: int, content: int):
    rng = random.Random(3)
    with sqlite3.connect(db_path) as db:
        db.executemany(
            "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, category, optional_blocks)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, '[]')",
            [(f"p-{i}", f"{rng.choice(WORDS).title()} {i}", text(rng, content), json.dumps(rng.sample(WORDS, 3)),
              1_700_000_000_000 + i, 1_700_000_000_000 + i, i % 7, rng.choice(["Work", "Writing", None])) for i in range(prompts)])
        db.executemany("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
                       [(f"s-{i}", f"snippet{i}", text(rng, 200), 1_700_000_000_000, 1_700_000_000_000) for i in range(snippets)])


def iso(ms: int) -> str:
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms // 1000)) + f".{ms % 1000:03d}Z"


def wire(local_id: str, title: str, content: str, updated: int) -> dict:
    return {"id": "", "localId": local_id, "title": title, "content": content, "tags": ["bench"], "category": None,
            "optionalBlocks": [], "isPinned": False, "usageCount": 0, "lastUsedAt": None, "createdAt": iso(updated),
            "updatedAt": iso(updated), "deletedAt": None, "syncVersion": 1}


def signed_in(app, service):
    return page_ui.signed_in(app, service, ADDRESS, ready=".sync-state-success", timeout=120, what="the first round")


def marks(app, *keys):
    try:
        return wait_for(lambda: (lambda m: m if m and all(k in m for k in keys) else None)(app.execute("return window.__marks")),
                        120, 0.02, f"the marks {keys}")
    except TimeoutError as error:
        raise TimeoutError(f"{error}; the page's marks: {app.execute('return window.__marks')}") from None


# The page starts a round SYNC_DEBOUNCE_MS after the library last changed (a merge is a change), so an
# indicator idle at one instant may have a round about to start: one that overlapped the measured round
# would leave it nothing to do.
SYNC_DEBOUNCE_S = 2.0
IDLE = "return !document.querySelector('.sync-state-syncing, .sync-state-success')"


def wait_idle(app):
    """Until the indicator has stayed idle for longer than the debounce (checked every 0.1 s)."""
    since = None
    deadline = time.monotonic() + 60
    while since is None or time.monotonic() - since < SYNC_DEBOUNCE_S + 0.5:
        if time.monotonic() > deadline:
            raise TimeoutError("the indicator never stayed idle past the sync debounce")
        if app.execute(IDLE):
            since = since or time.monotonic()
        else:
            since = None
        time.sleep(0.1)


def measured_round(app, service, *keys):
    """Starts a round (the window shown) once the page is idle; its marks. A round that sent no push
    of its own was not measured."""
    wait_idle(app)
    pushes = len(service.requests("POST", "/sync/push"))
    app.execute(SHOWN)
    m = marks(app, *keys)
    service.wait_for_request("POST", "/sync/push", pushes + 1, timeout=5)
    time.sleep(0.3)  # the access log is written within 200 ms of a request
    if len(service.requests("POST", "/sync/push")) != pushes + 1:
        raise RuntimeError("the measured round overlapped another round")
    return m


def rounds(service) -> list[float]:
    profile = Profile()
    try:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, "the palette")
            seed(profile.config_dir / "quillora.db", 1000, 100, 2048)
            signed_in(app, service)
            app.execute(RECORDER)
            times = []
            for _ in range(ROUNDS):
                m = measured_round(app, service, "shown", "synced")
                times.append((m["synced"] - m["shown"]) / 1000)
            return times
    finally:
        profile.remove()


def merges(service) -> list[float]:
    profile = Profile()
    try:
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, "the palette")
            seed(profile.config_dir / "quillora.db", 10_000, 0, 500)
            token = signed_in(app, service)
            app.execute(RECORDER)
            times = []
            now = int(time.time() * 1000)
            for n in range(MERGES):
                # Another device pushes 500 new prompts and newer copies of 500 of this library's.
                records = [wire(f"other-{n}-{i}", f"New {n}.{i}", "x" * 500, now + n) for i in range(500)]
                records += [wire(f"p-{n * 500 + i}", f"Newer {n}.{i}", "y" * 500, now + n) for i in range(500)]
                status, reply = service.request("POST", "/sync/push", {
                    "deviceId": "bench-other", "deviceName": "Linux PC", "deviceType": "linux", "appVersion": "0.6.0",
                    "lastSyncAt": None, "prompts": records, "snippets": []}, token)
                assert status == 200, reply
                m = measured_round(app, service, "pulled", "batch")
                times.append((m["batch"] - m["pulled"]) / 1000)
            stored = app.invoke("sql.select", {"db": "sqlite:quillora.db", "query": "SELECT count(*) AS n FROM prompts"})
            assert stored["ok"][0]["n"] == 10_000 + 500 * MERGES, stored
            return times
    finally:
        profile.remove()


def main():
    service = WebService(args=["--syncs-per-user-per-minute", "100000"]).start()
    try:
        results = {"round": rounds(service), "merge": merges(service)}
        served = {route: statistics.median(r["ms"] for r in service.requests("POST", route))
                  for route in ("/sync/push", "/sync/pull")}
    finally:
        service.remove()
    print("service time per request, median over both parts: "
          + ", ".join(f"{route} {ms:.0f} ms" for route, ms in served.items()))
    print(f"load average {os.getloadavg()[0]:.1f}")
    labels = {"round": f"sync round, 1,000 prompts of 2 KB + 100 snippets (median of {ROUNDS})",
              "merge": f"merge of 1,000 pulled prompts into 10,000, with writes (median of {MERGES})"}
    for key, values in results.items():
        median = statistics.median(values)
        verdict = "ok" if median <= TARGETS[key] else "MISSED"
        print(f"{labels[key]:<75} {median * 1000:6.0f} ms  target <= {TARGETS[key] * 1000:.0f} ms: {verdict}"
              f"  (all: {', '.join(f'{v * 1000:.0f}' for v in values)})")


if __name__ == "__main__":
    main()
