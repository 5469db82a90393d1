#!/usr/bin/python3
"""Backup in the real app with a large library.

Seeds a fresh profile with 10,000 prompts (1,000 B of content unless given, tags, two blocks) and 100
snippets, then
per round: exports everything through the save chooser, empties the library, imports the file into the
empty library, and imports it again (everything skipped). The choosers are answered with xdotool;
times run from the dialog's answer reaching the page:
- export: to the file written;
- import: to the lists starting to reload (everything stored), and to the reloaded list on screen;
and the web process's memory (PSS) above its idle level while an import runs. A baseline in the same
run sends 10 MB through the bridge each way (a file written from the page, and read back).
Targets: export <= 1.0 s, import into an empty library <= 2.0 s, the same import again <= 1.0 s,
web process memory <= 200 MB above idle.

Run under an X server after building: `DISPLAY=:99 bench/backup/backup.py [rounds [content bytes]]`.
"""
import json
import os
import random
import sqlite3
import statistics
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import PAGE_URL, Profile, driven, wait_for  # noqa: E402
from shell_desktop import answer_file_chooser, app_dialog, main_window_of  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
CONTENT = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
PROMPTS, SNIPPETS = 10_000, 100
TARGETS = {"export": 1.0, "import": 2.0, "again": 1.0, "memory": 200.0}
WORDS = ("summary review email code draft plan outline answer report table python rust meeting story "
         "translate refactor explain bug test design brief client budget schedule poem recipe letter").split()

# When the first answer of each command reaches the page, when the list starts reloading (the import has
# ended) and is back on screen, and the first toast's text.
RECORDER = """
const ipc = window.__quillora_ipc;
const post = ipc.__post || ipc.post.bind(ipc);
ipc.__post = post;
const marks = window.__marks = {};
const mark = (name) => { if (!(name in marks)) marks[name] = performance.now(); };
ipc.post = (text) => {
  const cmd = /"cmd":"([^"]+)"/.exec(text.slice(0, 80))[1];
  return post(text).then((reply) => { mark(cmd); return reply; });
};
new MutationObserver(() => {
  const toast = document.querySelector('.toast');
  if (toast && !marks.toastText) marks.toastText = toast.textContent;
  if (document.querySelector('.loading')) mark('loading');
  else if ('loading' in marks && document.querySelector('.palette')) mark('shown');
}).observe(document.body, { subtree: true, childList: true });
"""

BRIDGE_BASELINE = """
const done = arguments[arguments.length - 1];
(async () => {
  const send = (cmd, args) => window.__quillora_ipc.post(JSON.stringify({ cmd, args }));
  const contents = 'x'.repeat(10 * 1024 * 1024);
  const t0 = performance.now();
  await send('fs.write_text_file', { path: arguments[0], contents });
  const t1 = performance.now();
  const back = JSON.parse(await send('fs.read_text_file', { path: arguments[0] }));
  const t2 = performance.now();
  done({ write: t1 - t0, read: t2 - t1, same: back === contents });
})();
"""


def seed(db_path: Path):
    rng = random.Random(7)
    prompts = []
    for i in range(PROMPTS):
        content = " ".join(rng.choice(WORDS) for _ in range(CONTENT // 4))[:CONTENT]
        blocks = [{"title": f"Block {b}", "content": " ".join(rng.choice(WORDS) for _ in range(8)), "defaultEnabled": b == 0}
                  for b in range(2)]
        prompts.append((f"bench-{i}", f"{rng.choice(WORDS).title()} {i}", content,
                        json.dumps(rng.sample(WORDS, 3), separators=(",", ":")), i, i, rng.randint(0, 50),
                        1 if i % 100 == 0 else 0, rng.choice(["Development", "Writing", "Work", None]),
                        json.dumps(blocks, separators=(",", ":"))))
    snippets = [(f"snip-{i}", f"snippet{i}", " ".join(rng.choice(WORDS) for _ in range(20)), i, i) for i in range(SNIPPETS)]
    with sqlite3.connect(db_path) as db:
        db.executemany("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned,"
                       " category, optional_blocks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", prompts)
        db.executemany("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES (?, ?, ?, ?, ?)", snippets)


def web_pss_mb(app_pid: int) -> float:
    """The PSS of the app's web processes together (WebKit may keep a spare one, or swap on a reload)."""
    total = 0.0
    for child in Path(f"/proc/{app_pid}/task/{app_pid}/children").read_text().split():
        try:
            if not Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
                continue
            for line in Path(f"/proc/{child}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1]) / 1024
        except OSError:
            pass  # gone meanwhile
    return total


class PeakMemory:
    """Samples the web processes' PSS every 20 ms until stopped; `peak` is the highest seen."""

    def __init__(self, app_pid: int):
        self.pid, self.peak, self.running = app_pid, 0.0, True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            self.peak = max(self.peak, web_pss_mb(self.pid))
            time.sleep(0.02)

    def stop(self) -> float:
        self.running = False
        self.thread.join()
        return self.peak


def reload(app):
    app.navigate(PAGE_URL)
    app.wait_for_script("return !!document.querySelector('.palette')", 120, what="the palette")


def menu(app, label):
    app.execute("""document.querySelector('.options-trigger').click();
        [...document.querySelectorAll('.options-item')].find(e => e.textContent.trim() === arguments[0]).click();""", label)


def marks(app, *keys, timeout=120):
    return wait_for(lambda: (lambda m: m if all(k in m for k in keys) else None)(app.execute("return window.__marks")),
                    timeout, 0.05, f"the marks {keys}")


def export(app, pid, main_id, target) -> float:
    target.unlink(missing_ok=True)  # the save chooser would ask before replacing it
    app.execute(RECORDER)
    menu(app, "Export")
    app.wait_for_script("return !!document.querySelector('.export-option')", what="the dialog")
    app.execute("document.querySelector('.export-option').click()")
    answer_file_chooser(app_dialog(pid, main_id, "^Save File$"), str(target), save=True)
    m = marks(app, "dialog.save", "fs.write_text_file", "toastText")
    return (m["fs.write_text_file"] - m["dialog.save"]) / 1000


def import_file(app, pid, main_id, path) -> dict:
    reload(app)
    app.execute(RECORDER)
    time.sleep(1.0)
    idle = web_pss_mb(pid)
    memory = PeakMemory(pid)
    menu(app, "Import")
    answer_file_chooser(app_dialog(pid, main_id, "^Open File$"), str(path))
    m = marks(app, "dialog.open", "loading", "shown", "toastText")
    steps = {key: round(m[key] - m["dialog.open"]) for key in ("fs.read_text_file", "sql.execute_batch", "loading") if key in m}
    print("  import steps, ms from the dialog's answer:", steps)
    return {"done": (m["loading"] - m["dialog.open"]) / 1000, "shown": (m["shown"] - m["dialog.open"]) / 1000,
            "memory": memory.stop() - idle, "toast": m["toastText"]}


def main():
    profile = Profile()
    target = profile.home / "Documents" / "bench-backup.json"
    results = {"export": [], "import": [], "import_shown": [], "again": [], "again_shown": [], "memory": []}
    try:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            seed(profile.config_dir / "quillora.db")
            reload(app)
            pid = app.app_pid()
            main_id = main_window_of(pid)["id"]
            baseline = app.execute_async(BRIDGE_BASELINE, str(profile.home / "Documents" / "bridge.txt"), timeout=120)
            assert baseline["same"]
            for _ in range(ROUNDS):
                results["export"].append(export(app, pid, main_id, target))
                size_mb = target.stat().st_size / 1e6
                assert "ok" in app.invoke("sql.execute", {"db": "sqlite:quillora.db", "query": "DELETE FROM prompts"})
                assert "ok" in app.invoke("sql.execute", {"db": "sqlite:quillora.db", "query": "DELETE FROM snippets"})
                first = import_file(app, pid, main_id, target)
                assert first["toast"] == f"Imported {PROMPTS + SNIPPETS} prompts", first
                again = import_file(app, pid, main_id, target)
                assert again["toast"] == "Imported 0 prompts", again
                results["import"].append(first["done"])
                results["import_shown"].append(first["shown"])
                results["again"].append(again["done"])
                results["again_shown"].append(again["shown"])
                results["memory"].append(max(first["memory"], again["memory"]))
    finally:
        profile.remove()

    median = {key: statistics.median(values) for key, values in results.items()}
    print(f"{PROMPTS:,} prompts ({CONTENT} B of content) and {SNIPPETS} snippets, a {size_mb:.1f} MB file;"
          f" median of {ROUNDS} rounds, from the dialog's answer; load average {os.getloadavg()[0]:.1f}")
    print(f"baseline: 10 MB through the bridge: page to shell (file written) {baseline['write'] / 1000:.2f} s,"
          f" shell to page (file read) {baseline['read'] / 1000:.2f} s")
    rows = [("export (file written)", "export", "export"), ("import into an empty library", "import", "import"),
            ("  ... reloaded list on screen", "import_shown", None), ("the same import again (all skipped)", "again", "again"),
            ("  ... reloaded list on screen", "again_shown", None)]
    for label, key, target_key in rows:
        goal = TARGETS.get(target_key) if target_key else None
        verdict = f"target <= {goal} s: {'ok' if median[key] <= goal else 'MISSED'}" if goal else ""
        print(f"{label:<38} {median[key]:6.2f} s  {verdict}  (all: {', '.join(f'{v:.2f}' for v in results[key])})")
    verdict = "ok" if median["memory"] <= TARGETS["memory"] else "MISSED"
    print(f"{'web process PSS above idle, importing':<38} {median['memory']:6.0f} MB target <= {TARGETS['memory']:.0f} MB: {verdict}")


if __name__ == "__main__":
    main()
