"""Hostile requests through the real bridge cannot crash, stall or corrupt the shell: page SQL kept
from memory and durability settings, a runaway statement stopped, big answers bounded, FIFOs refused.
One session for all of them, with a 1 s statement limit and a 64 MiB answer limit."""
import os
from pathlib import Path

import pytest

from harness import Profile, driven

MIB = 1024 * 1024
DB = "sqlite:quillora.db"
LIMITS = {"QUILLORA_SQL_TIME_LIMIT_MS": "3000", "QUILLORA_ANSWER_LIMIT_MIB": "64"}


@pytest.fixture(scope="module")
def session():
    profile = Profile()
    try:
        with driven(profile, env=LIMITS) as app:
            assert app.invoke("sql.load", {"db": DB}) == {"ok": DB}
            yield app, profile
    finally:
        profile.remove()


def sql(app, operation, query, values=()):
    return app.invoke(f"sql.{operation}", {"db": DB, "query": query, "values": list(values)})


def still_answering(app):
    assert sql(app, "select", "SELECT 1 AS one") == {"ok": [{"one": 1}]}


def kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def peak_growth_mib(app, act):
    """Runs `act` and answers what it and its answer added to the shell's peak resident memory."""
    pid = app.app_pid()
    before = kib(pid, "VmRSS")
    Path(f"/proc/{pid}/clear_refs").write_text("5")  # VmHWM starts again from the current size
    result = act()
    return result, (kib(pid, "VmHWM") - before) / 1024


@pytest.mark.parametrize("operation, query, error", [
    ("select", "SELECT fts3_tokenizer('simple') AS address", "The SQL function fts3_tokenizer is not allowed"),
    ("select", "SELECT fts3_tokenizer('x', X'4141414141414141')", "The SQL function fts3_tokenizer is not allowed"),
    ("execute", "PRAGMA journal_mode=OFF", "PRAGMA journal_mode may be read but not changed"),
    ("execute", "PRAGMA synchronous=OFF", "PRAGMA synchronous may be read but not changed"),
    ("execute", "PRAGMA writable_schema=ON", "PRAGMA writable_schema may be read but not changed"),
    ("execute", "ATTACH DATABASE '/tmp/quillora-other.db' AS other",
     "ATTACH, DETACH and VACUUM INTO are not allowed: a database is named by its address only"),
])
def test_page_sql_cannot_reach_memory_or_durability(session, operation, query, error):
    app, _ = session
    assert sql(app, operation, query) == {"error": error}
    assert sql(app, "select", "SELECT (SELECT journal_mode FROM pragma_journal_mode) AS journal, "
               "(SELECT synchronous FROM pragma_synchronous) AS sync, "
               "(SELECT writable_schema FROM pragma_writable_schema) AS writable") == \
        {"ok": [{"journal": "wal", "sync": 2, "writable": 0}]}


def test_a_table_cannot_use_a_tokenizer_the_page_named(session):
    app, _ = session
    assert sql(app, "select", "SELECT fts3_tokenizer('x', X'4141414141414141')")["error"]
    assert sql(app, "execute", "CREATE VIRTUAL TABLE notes USING fts3(body, tokenize=x)") == \
        {"error": "unknown tokenizer: x"}
    still_answering(app)


def test_a_runaway_statement_is_stopped_and_the_next_call_runs(session):
    app, _ = session
    answer = sql(app, "select", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT count(*) AS n FROM c")
    assert answer == {"error": "The statement ran longer than the limit of 3 s and was stopped"}
    still_answering(app)


def test_bytes_come_as_base64(session):
    app, profile = session
    path = profile.home / "Documents" / "five.bin"
    path.write_bytes(bytes([0, 1, 2, 254, 255]))
    assert app.invoke("fs.read_file", {"path": str(path)}) == {"ok": {"$bytes": "AAEC/v8="}}
    assert sql(app, "select", "SELECT X'00FF' AS b") == {"ok": [{"b": {"$bytes": "AP8="}}]}


READ_BYTES = """
const done = arguments[arguments.length - 1];
window.__quillora_ipc.post(JSON.stringify({ cmd: 'fs.read_file', args: { path: arguments[0] } })).then(
  (text) => { const bytes = atob(JSON.parse(text).$bytes);
              done({ length: bytes.length, last: bytes.charCodeAt(bytes.length - 1) }); },
  (error) => done({ error: String(error && error.message || error) }));
"""


def test_a_large_file_takes_a_small_multiple_of_its_size(session):
    app, profile = session
    path = profile.home / "Documents" / "large.bin"
    size = 32 * MIB
    with open(path, "wb") as out:
        out.write(bytes(range(256)) * (size // 256))
    result, growth = peak_growth_mib(app, lambda: app.execute_async(READ_BYTES, str(path), timeout=120))
    assert result == {"length": size, "last": 255}
    # As a list of numbers the same file took the shell ~50 times its size.
    assert growth <= 10 * size / MIB, f"peak growth {growth:.0f} MiB for a {size // MIB} MiB file"
    path.unlink()


@pytest.mark.parametrize("what, request_args, error", [
    ("a file above the limit", ("fs.read_file", "huge.bin"), "The answer is larger than the limit of 64 MiB"),
    ("a blob above the limit", ("sql.select", "SELECT zeroblob(1000000000) AS b"),
     "string or blob too big (a text or blob may hold at most 64 MiB)"),
])
def test_answers_above_the_limit_are_refused_without_the_memory(session, what, request_args, error):
    app, profile = session
    command, argument = request_args
    if command == "fs.read_file":
        path = profile.home / "Documents" / argument
        with open(path, "wb") as out:
            out.truncate(100 * MIB)  # sparse: nothing is written
        act = lambda: app.invoke(command, {"path": str(path)})  # noqa: E731
    else:
        act = lambda: sql(app, "select", argument)  # noqa: E731
    answer, growth = peak_growth_mib(app, act)
    assert answer == {"error": error}, what
    assert growth < 32, f"{what}: peak growth {growth:.0f} MiB"
    still_answering(app)


def test_a_fifo_is_refused_at_once(session):
    app, profile = session
    fifo = profile.home / "Documents" / "pipe"
    os.mkfifo(fifo)
    for command in ("fs.read_text_file", "fs.read_file", "fs.read_text_file_lines"):
        assert app.invoke(command, {"path": str(fifo)}) == \
            {"error": f"Cannot read {fifo}: it is not a regular file"}, command
    still_answering(app)


def test_requests_over_the_local_origin_keep_the_limits(session):
    """Requests over 64 KiB travel over the local origin instead of as messages: each statement
    of a batch still has its time limit, and the answer its size limit."""
    app, profile = session
    assert "ok" in sql(app, "execute", "CREATE TABLE bulk (v TEXT)")
    fill = [{"query": "INSERT INTO bulk VALUES (?)", "values": ["x" * 1000]}] * 100  # 100 KB of request
    runaway = {"query": "INSERT INTO bulk SELECT n FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                        "SELECT x + 1 FROM c) SELECT count(*) AS n FROM c)"}
    assert app.invoke("sql.execute_batch", {"db": DB, "statements": fill + [runaway]}) == \
        {"error": "statement 101: The statement ran longer than the limit of 3 s and was stopped"}
    assert sql(app, "select", "SELECT count(*) AS n FROM bulk") == {"ok": [{"n": 0}]}
    assert len(app.invoke("sql.execute_batch", {"db": DB, "statements": fill})["ok"]) == 100

    path = profile.home / "Documents" / "sparse.bin"
    with open(path, "wb") as out:
        out.truncate(100 * MIB)
    assert app.invoke("fs.read_file", {"path": str(path), "padding": " " * 100_000}) == \
        {"error": "The answer is larger than the limit of 64 MiB"}
    still_answering(app)


LARGE_ANSWER = """
const done = arguments[arguments.length - 1];
window.__quillora_ipc.post(JSON.stringify(arguments[0])).then(
  (text) => { const answer = JSON.parse(text);
              done(answer.$bytes !== undefined ? { bytes: atob(answer.$bytes).length }
                                               : { rows: answer.length, last: answer[answer.length - 1] }); },
  (error) => done({ error: String(error && error.message || error) }));
"""
LONG_ROWS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT {rows}) "
             "SELECT x, printf('%.*c', 1000, 'é') AS t FROM c")


@pytest.mark.parametrize("padding", [0, 100_000], ids=["message", "local origin"])
def test_large_answers_come_whole_in_parts_by_either_road(session, padding):
    """Answers over 1 MiB are taken in parts, whether their request was a message or was POSTed:
    a file's bytes, a select's rows sent while they are read, and such a select passing the answer
    limit after its first parts were taken."""
    app, profile = session
    path = profile.home / "Documents" / "three.bin"
    path.write_bytes(bytes(range(256)) * (3 * MIB // 256) + b"!")
    pad = {"padding": " " * padding}
    read = {"cmd": "fs.read_file", "args": {"path": str(path), **pad}}
    assert app.execute_async(LARGE_ANSWER, read, timeout=60) == {"bytes": 3 * MIB + 1}
    select = {"cmd": "sql.select", "args": {"db": DB, "query": LONG_ROWS.format(rows=5000), **pad}}
    assert app.execute_async(LARGE_ANSWER, select, timeout=60) == {"rows": 5000, "last": {"x": 5000, "t": "é" * 1000}}
    if padding:
        too_long = {"cmd": "sql.select", "args": {"db": DB, "query": LONG_ROWS.format(rows=40_000), **pad}}
        assert app.execute_async(LARGE_ANSWER, too_long, timeout=120) == \
            {"error": "The answer is larger than the limit of 64 MiB"}
    still_answering(app)
    path.unlink()
