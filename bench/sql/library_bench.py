#!/usr/bin/python3
"""The library through the real bridge of the real app (WebKitGTK page -> shell -> SQL service).

Seeds a fresh profile with 10,000 prompts of 2 KB each, then measures inside the page:
- refresh: the prompt store's two statements started together (listPrompts, listCategories), their
  answers parsed and every row mapped to a record as the data layer maps them; also the transfer alone;
- floor: the bare shell (build/bench/startup/bare_shell --answer: a webview and nothing else) moving
  the same answer text to its page and parsing it, as one reply and in parts as the app does. Both
  programs stay running, each is warmed up first, and their runs alternate one by one, so both see
  the same load and the same caches; a ratio below 1 (the product faster than its own floor) fails
  the run as suspect;
- create: 1,000 sequential createPrompt inserts (the data layer's statement, one at a time), mean;
- page: a reload until the palette lists the library (the store's refresh as the user sees it, upper
  bound), against a reload of the empty library.
Baseline: the bridge round trip of "SELECT 1". Targets: refresh <= 1.3 x the floor (the faster of its
two forms); create <= 2 ms each. The first load with migrations is measured by sql_migration_bench (C++).

Run under an X server after building: `DISPLAY=:99 bench/sql/library_bench.py [count]`.
"""
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import BIN, Profile, driven, end_process_group  # noqa: E402
from suspect import fail_if_below_floor  # noqa: E402

BARE = os.environ.get("QUILLORA_BARE_SHELL", str(Path(BIN).parent / "bench" / "startup" / "bare_shell"))
COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
RUNS = int(os.environ.get("RUNS", "15"))
WARM_UPS = 2
CREATES = 1_000
LIST_QUERY = "SELECT * FROM prompts ORDER BY is_pinned DESC, updated_at DESC"


def seed(db_path: Path, count: int):
    rng = random.Random(count)
    words = "summary review email code draft plan outline answer report table story letter".split()
    rows = []
    for i in range(count):
        content = " ".join(rng.choice(words) for _ in range(400))[:2048]
        tags = json.dumps(rng.sample(words, 2), separators=(",", ":"))
        rows.append((f"bench-{i}", f"Prompt {i}", content, tags, i, i, 1 if i % 100 == 0 else 0,
                     rng.choice(["Work", "Writing", None])))
    with sqlite3.connect(db_path) as db:
        db.executemany("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, is_pinned, category)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)


# The data layer's refresh (listPrompts and listCategories together, rows mapped as database.ts maps
# them), through the raw channel; the transfer is until both answers' texts are in.
REFRESH = """
const done = arguments[arguments.length - 1];
const [runs, listQuery] = [arguments[0], arguments[1]];
(async () => {
  const db = 'sqlite:quillora.db';
  const post = (cmd, args) => window.__quillora_ipc.post(JSON.stringify({ cmd, args }));
  const list = (v) => { if (typeof v !== 'string' || v === '') return []; try { const p = JSON.parse(v); return Array.isArray(p) ? p : []; } catch { return []; } };
  const text = (v) => (typeof v === 'string' ? v : String(v ?? ''));
  const textOrNull = (v) => (typeof v === 'string' ? v : null);
  const numberOr = (v, f) => (typeof v === 'number' ? v : f);
  const fromRow = (r) => ({ id: text(r.id), title: text(r.title), content: text(r.content),
    tags: list(r.tags).filter((t) => typeof t === 'string'), createdAt: numberOr(r.created_at, 0),
    updatedAt: numberOr(r.updated_at, 0), usageCount: numberOr(r.usage_count, 0),
    lastUsedAt: typeof r.last_used_at === 'number' ? r.last_used_at : null, isPinned: r.is_pinned === 1,
    category: textOrNull(r.category),
    optionalBlocks: list(r.optional_blocks).filter((b) => typeof b === 'object' && b !== null && !Array.isArray(b)),
    publishedToCommunityId: textOrNull(r.published_to_community_id),
    publishedToTeamId: textOrNull(r.published_to_team_id), teamId: textOrNull(r.team_id) });
  const refresh = [], transfer = [];
  let count = 0, length = 0;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const [rows, cats] = await Promise.all([
      post('sql.select', { db, query: listQuery, values: [] }),
      post('sql.select', { db, query: 'SELECT DISTINCT category FROM prompts WHERE category IS NOT NULL ORDER BY category', values: [] }),
    ]);
    const t1 = performance.now();
    const prompts = JSON.parse(rows).map(fromRow);
    JSON.parse(cats).map((r) => r.category);
    refresh.push(performance.now() - t0);
    transfer.push(t1 - t0);
    count = prompts.length;
    length = new TextEncoder().encode(rows).length;
  }
  done({ refresh, transfer, count, length });
})();
"""

CREATE = """
const done = arguments[arguments.length - 1];
const creates = arguments[0];
(async () => {
  const db = 'sqlite:quillora.db';
  const post = (cmd, args) => window.__quillora_ipc.post(JSON.stringify({ cmd, args }));
  // One round trip is under the page's timer step: time 200 together.
  const started = performance.now();
  for (let i = 0; i < 200; i++) await post('sql.select', { db, query: 'SELECT 1 AS one', values: [] });
  const base = (performance.now() - started) / 200;
  const content = 'x'.repeat(2048);
  const create = [];
  for (let i = 0; i < creates; i++) {
    const now = Date.now();
    const t = performance.now();
    await post('sql.execute', { db, query: 'INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, last_used_at, is_pinned, category, optional_blocks, published_to_community_id, published_to_team_id, team_id) VALUES (?, ?, ?, ?, ?, ?, 0, NULL, ?, ?, ?, NULL, NULL, NULL)',
      values: [crypto.randomUUID(), 'Created ' + i, content, '["bench"]', now, now, 0, null, '[]'] });
    create.push(performance.now() - t);
  }
  done({ base, create });
})();
"""


def answer_text(db_path: Path) -> str:
    """The list's answer as the SQL service writes it: rows as objects in column order, compact JSON."""
    with sqlite3.connect(db_path) as db:
        cursor = db.execute(LIST_QUERY)
        names = [column[0] for column in cursor.description]
        rows = [dict(zip(names, row)) for row in cursor]
    return json.dumps(rows, separators=(",", ":"), ensure_ascii=False)


class BareFloor:
    """The bare shell moving the answer in `answer` to its page, one round at a time, while it runs."""

    def __init__(self, answer: Path):
        self.profile = Profile()
        # The page's console lines go to standard error.
        self.proc = subprocess.Popen([BARE, "--answer", str(answer)], env=self.profile.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                     start_new_session=True)
        self._line("quillora:transport-ready")

    def _line(self, mark: str) -> str:
        tail = []
        for line in self.proc.stdout:
            if mark in line:
                return line.split(mark, 1)[1].strip()
            tail = (tail + [line])[-20:]
        raise RuntimeError(f"the bare shell ended without {mark!r}:\n{''.join(tail)}")

    def round(self) -> dict:
        """One run of each form, {"message": ms, "parts": ms}."""
        self.proc.stdin.write("run\n")
        self.proc.stdin.flush()
        return json.loads(self._line("quillora:transport "))

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            end_process_group(self.proc)
        self.profile.remove()


PAGE_SHOWN = """
const done = arguments[arguments.length - 1];
const selector = arguments[0];
(function poll() {
  if (document.querySelector(selector)) done(performance.now());
  else setTimeout(poll, 0);
})();
"""


def reload_until(app, selector: str) -> float:
    app.execute("location.reload()")
    time.sleep(0.3)
    deadline = time.monotonic() + 60
    while True:
        try:
            return app.execute_async(PAGE_SHOWN, selector, timeout=60)
        except Exception:  # the old document may still answer while it unloads
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def median(values):
    return statistics.median(values)


def main():
    profile = Profile()
    floor = {"message": [], "parts": []}
    refresh, transfer = [], []
    try:
        with driven(profile) as app, tempfile.TemporaryDirectory() as folder:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            empty_page = median([reload_until(app, ".prompt-list .empty-state") for _ in range(3)])
            seed(profile.config_dir / "quillora.db", COUNT)
            full_page = median([reload_until(app, ".prompt-item") for _ in range(3)])
            answer = Path(folder) / "answer.json"
            answer.write_text(answer_text(profile.config_dir / "quillora.db"), encoding="utf-8")
            bare = BareFloor(answer)
            try:
                for _ in range(WARM_UPS):
                    app.execute_async(REFRESH, 1, LIST_QUERY, timeout=600)
                    bare.round()
                for i in range(RUNS):
                    for side in ("app", "floor") if i % 2 == 0 else ("floor", "app"):
                        if side == "floor":
                            for form, ms in bare.round().items():
                                floor[form].append(ms)
                            continue
                        r = app.execute_async(REFRESH, 1, LIST_QUERY, timeout=600)
                        if r["length"] != answer.stat().st_size:
                            raise SystemExit(f"the floor's text ({answer.stat().st_size} bytes) is not the app's"
                                             f" ({r['length']})")
                        refresh += r["refresh"]
                        transfer += r["transfer"]
            finally:
                bare.close()
            c = app.execute_async(CREATE, CREATES, timeout=600)
    finally:
        profile.remove()
    base = c["base"]
    ms = median(refresh)
    floors = {form: median(times) for form, times in floor.items()}
    best = min(floors.values())
    create = statistics.mean(c["create"])
    load = os.getloadavg()
    print(f"load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}; {RUNS} runs each after {WARM_UPS} warm-ups,"
          f" app and bare shell alternately, both running throughout; medians")
    print(f"bridge round trip of SELECT 1 (baseline): {base:.2f} ms")
    print(f"refresh of {r['count']} prompts ({r['length'] / 1e6:.1f} MB of JSON): {ms:.1f} ms"
          f" (transfer {median(transfer):.1f} ms, parse + map {ms - median(transfer):.1f} ms)")
    print(f"  floor, the bare shell moving the same text and parsing it: {floors['message']:.1f} ms as one reply,"
          f" {floors['parts']:.1f} ms in parts")
    print(f"  refresh / floor: {ms / best:.2f}; target <= 1.30: {'ok' if ms <= 1.3 * best else 'MISSED'}"
          f" (against one reply: {ms / floors['message']:.2f})")
    print(f"createPrompt x{len(c['create'])}: mean {create:.2f} ms, p95 {sorted(c['create'])[int(0.95 * len(c['create']))]:.2f} ms,"
          f" x{create / base:.1f} baseline; target <= 2 ms: {'ok' if create <= 2 else 'MISSED'}")
    print(f"page reload until listed: {full_page:.0f} ms with {COUNT} prompts, {empty_page:.0f} ms empty"
          f" (+{full_page - empty_page:.0f} ms for the library)")
    fail_if_below_floor({"refresh / floor": ms / best})


if __name__ == "__main__":
    main()
