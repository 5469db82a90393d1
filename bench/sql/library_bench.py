#!/usr/bin/python3
"""The library through the real bridge of the real app (WebKitGTK page -> shell -> SQL service).

Seeds a fresh profile with 10,000 prompts of 2 KB each, then measures inside the page:
- refresh: the prompt store's two statements started together (listPrompts, listCategories), their
  answers parsed and every row mapped to a record, median of RUNS; also the bridge transfer alone;
- create: 1,000 sequential createPrompt inserts (the data layer's statement, one at a time), mean;
- page: a reload until the palette lists the library (the store's refresh as the user sees it, upper
  bound), against a reload of the empty library.
Baseline: the bridge round trip of "SELECT 1". Targets: refresh of 10k <= 150 ms; create <= 2 ms each.
The first load with migrations is measured by sql_migration_bench (C++).

Run under an X server after building: `DISPLAY=:99 bench/sql/library_bench.py [count]`.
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
from harness import Profile, driven  # noqa: E402

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
RUNS = int(os.environ.get("RUNS", "7"))
CREATES = 1_000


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


BRIDGE = """
const done = arguments[arguments.length - 1];
const [runs, creates] = [arguments[0], arguments[1]];
(async () => {
  const db = 'sqlite:quillora.db';
  const post = (cmd, args) => window.__quillora_ipc.post(JSON.stringify({ cmd, args }));
  const list = (text) => { try { const v = JSON.parse(text); return Array.isArray(v) ? v : []; } catch { return []; } };
  const text = (v) => (typeof v === 'string' ? v : null);
  const fromRow = (r) => ({ id: r.id, title: r.title, content: r.content, tags: list(r.tags), createdAt: r.created_at,
    updatedAt: r.updated_at, usageCount: r.usage_count, lastUsedAt: r.last_used_at ?? null, isPinned: r.is_pinned === 1,
    category: text(r.category), optionalBlocks: list(r.optional_blocks), publishedToCommunityId: text(r.published_to_community_id),
    publishedToTeamId: text(r.published_to_team_id), teamId: text(r.team_id) });
  const base = [];
  for (let i = 0; i < 50; i++) {
    const t = performance.now();
    await post('sql.select', { db, query: 'SELECT 1 AS one', values: [] });
    base.push(performance.now() - t);
  }
  const refresh = [], transfer = [];
  let count = 0;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const [rows, cats] = await Promise.all([
      post('sql.select', { db, query: 'SELECT * FROM prompts ORDER BY is_pinned DESC, updated_at DESC', values: [] }),
      post('sql.select', { db, query: 'SELECT DISTINCT category FROM prompts WHERE category IS NOT NULL ORDER BY category', values: [] }),
    ]);
    const t1 = performance.now();
    const prompts = JSON.parse(rows).map(fromRow);
    JSON.parse(cats).map((r) => r.category);
    refresh.push(performance.now() - t0);
    transfer.push(t1 - t0);
    count = prompts.length;
  }
  // The bridge's own cost for this many bytes: the whole library as one text, nearly free in SQL.
  const floor = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const answer = await post('sql.select', { db, query: "SELECT group_concat(id || title || content || tags, '') AS all_text FROM prompts", values: [] });
    JSON.parse(answer);
    floor.push(performance.now() - t);
  }
  const content = 'x'.repeat(2048);
  const create = [];
  for (let i = 0; i < creates; i++) {
    const now = Date.now();
    const t = performance.now();
    await post('sql.execute', { db, query: 'INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, last_used_at, is_pinned, category, optional_blocks, published_to_community_id, published_to_team_id, team_id) VALUES (?, ?, ?, ?, ?, ?, 0, NULL, ?, ?, ?, NULL, NULL, NULL)',
      values: [crypto.randomUUID(), 'Created ' + i, content, '["bench"]', now, now, 0, null, '[]'] });
    create.push(performance.now() - t);
  }
  done({ base, refresh, transfer, create, count, floor });
})();
"""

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
    try:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            empty_page = median([reload_until(app, ".prompt-list .empty-state") for _ in range(3)])
            seed(profile.config_dir / "quillora.db", COUNT)
            full_page = median([reload_until(app, ".prompt-item") for _ in range(3)])
            r = app.execute_async(BRIDGE, RUNS, CREATES, timeout=600)
    finally:
        profile.remove()
    base = median(r["base"])
    refresh = median(r["refresh"])
    create = statistics.mean(r["create"])
    print(f"bridge round trip of SELECT 1 (baseline): median {base:.2f} ms")
    print(f"refresh of {r['count']} prompts: median {refresh:.1f} ms (bridge transfer {median(r['transfer']):.1f} ms,"
          f" parse + map {refresh - median(r['transfer']):.1f} ms), x{refresh / base:.0f} baseline;"
          f" target <= 150 ms: {'ok' if refresh <= 150 else 'MISSED'}")
    print(f"  bridge floor: the same library as one text through the bridge and parsed: median {median(r['floor']):.1f} ms")
    print(f"createPrompt x{len(r['create'])}: mean {create:.2f} ms, p95 {sorted(r['create'])[int(0.95 * len(r['create']))]:.2f} ms,"
          f" x{create / base:.1f} baseline; target <= 2 ms: {'ok' if create <= 2 else 'MISSED'}")
    print(f"page reload until listed: {full_page:.0f} ms with {COUNT} prompts, {empty_page:.0f} ms empty"
          f" (+{full_page - empty_page:.0f} ms for the library)")


if __name__ == "__main__":
    main()
