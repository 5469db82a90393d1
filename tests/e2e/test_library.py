"""The local library in the real app: the page's first load creates and migrates the database, what the
page stores survives a restart, and the clipboard service reaches other X clients."""
import sqlite3
import subprocess
import time

from harness import driven, wait_for

EMPTY_PALETTE = "return !!document.querySelector('.prompt-list .empty-state')"


def applied_versions(db_path):
    with sqlite3.connect(db_path) as db:
        return [row[0] for row in db.execute("SELECT version FROM _sql_migrations WHERE success ORDER BY version")]


def test_fresh_profile_loads_an_empty_library_and_creates_the_file(profile):
    db_path = profile.config_dir / "quillora.db"
    assert not db_path.exists()
    with driven(profile) as app:
        app.wait_for_script(EMPTY_PALETTE, 20, "the empty palette")
        assert app.execute("return document.body.innerText.includes('Failed to load prompts')") is False
        app.screenshot("library-empty")
        assert db_path.exists()
        assert applied_versions(db_path) == [1, 2, 3, 4, 5, 6, 7]
        # Every table the page reads is there and empty.
        for table in ("prompts", "prompt_history", "snippets", "folders"):
            answer = app.invoke("sql.select", {"db": "sqlite:quillora.db", "query": f"SELECT count(*) AS n FROM {table}"})
            assert answer == {"ok": [{"n": 0}]}, table


def test_stored_prompt_is_shown_after_a_restart(profile):
    with driven(profile) as app:
        app.wait_for_script(EMPTY_PALETTE, 20, "the empty palette")
        answer = app.invoke("sql.execute", {
            "db": "sqlite:quillora.db",
            "query": "INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            "values": ["e2e-1", "Kept across restarts", "Hello {{name}}", '["e2e"]', 1, int(time.time() * 1000)],
        })
        assert answer["ok"]["rowsAffected"] == 1
        refused = app.invoke("sql.execute", {"db": "sqlite:quillora.db", "query": "INSERT INTO prompts (id) VALUES (?)",
                                              "values": ["e2e-2"]})
        assert refused == {"error": "NOT NULL constraint failed: prompts.title"}
    with driven(profile) as app:
        app.wait_for_script("return document.body.innerText.includes('Kept across restarts')", 20, "the stored prompt")
        assert applied_versions(profile.config_dir / "quillora.db") == [1, 2, 3, 4, 5, 6, 7]


def test_clipboard_service_reaches_other_applications(profile):
    with driven(profile) as app:
        app.wait_for_script("return document.readyState === 'complete'", 20, "the page")
        assert app.invoke("clipboard.write_text", {"text": "from the page ✓"}) == {"ok": None}
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True, timeout=10)
        assert out.stdout == "from the page ✓"

        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        try:
            owner.stdin.write("from elsewhere")
            owner.stdin.close()
            wait_for(lambda: app.invoke("clipboard.read_text") == {"ok": "from elsewhere"}, 10, 0.2,
                     "the page reading the other application's text")
        finally:
            owner.kill()
            owner.wait()
