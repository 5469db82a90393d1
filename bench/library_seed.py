"""A synthetic prompt library for the benchmarks: `count` prompts of 2 KB each, written straight into
the app's database (created by a first start of the app), the same for the same count; or one prompt
of a given content (`seed_one`)."""
import json
import random
import sqlite3
from pathlib import Path

WORDS = ("summary review email code draft plan outline answer report table python rust meeting story "
         "translate refactor explain bug test design brief client budget schedule poem recipe letter").split()
CATEGORIES = ["Development", "Writing", "Work", "Learning", "Personal", None]


def content(rng: random.Random) -> str:
    words = []
    while sum(len(w) + 1 for w in words) < 2048:
        words.append(rng.choice(WORDS))
        if rng.random() < 0.02:
            words.append("{{" + rng.choice(WORDS) + "}}")
    return " ".join(words)[:2048]


def seed(db_path: Path, count: int):
    rng = random.Random(count)
    rows = []
    for i in range(count):
        title = f"{rng.choice(WORDS).title()} {rng.choice(WORDS)} {i}"
        tags = json.dumps(rng.sample(WORDS, rng.randint(0, 3)), separators=(",", ":"))
        rows.append((f"bench-{i}", title, content(rng), tags, i, i, rng.randint(0, 50),
                     1 if rng.random() < 0.01 else 0, rng.choice(CATEGORIES)))
    with sqlite3.connect(db_path) as db:
        db.executemany("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count,"
                       " is_pinned, category) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)


def seed_one(db_path: Path, content: str, title: str = "Large prompt"):
    """One prompt holding `content`."""
    with sqlite3.connect(db_path) as db:
        db.execute("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned)"
                   " VALUES ('bench-large', ?, ?, '[]', 1, 1, 0, 0)", (title, content))
