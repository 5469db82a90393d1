"""The main road in the real window: search the palette, open a prompt, fill it, copy and close."""
import json
import sqlite3
import subprocess
import time

from harness import driven, wait_for, windows_of_pid
from page_ui import key, type_text

DB = "sqlite:quillora.db"

PROMPTS = [
    # id, title, content, category, updated_at, blocks
    ("p-review", "Code review", "Review this {{language}} code:\n{{code}}\n@{sign}", "Development", 300,
     [{"title": "Suggest tests", "content": "Also suggest unit tests.", "defaultEnabled": False},
      {"title": "Be brief", "content": "Keep it short."}]),
    ("p-reply", "Reply to review", "Thank {{name}} for the review.", "Writing", 200, []),
    ("p-plan", "Daily plan", "Plan my day around {{focus}}.", None, 100, []),
]


def seed(app):
    assert "ok" in app.invoke("sql.load", {"db": DB})
    for pid, title, content, category, updated, blocks in PROMPTS:
        result = app.invoke("sql.execute", {"db": DB, "query":
            "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned,"
            " category, optional_blocks) VALUES (?, ?, ?, '[]', 1, ?, 0, 0, ?, ?)",
            "values": [pid, title, content, updated, category, json.dumps(blocks)]})
        assert "ok" in result, result
    result = app.invoke("sql.execute", {"db": DB, "query":
        "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s1', 'sign', 'Signed, {{reviewer}}', 1, 1)",
        "values": []})
    assert "ok" in result, result


def titles(app):
    return app.execute("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")


def test_search_open_fill_and_copy_and_close(profile):
    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        seed(app)
        app.execute("localStorage.setItem('theme', 'dark')")
        app.execute("location.reload()")
        app.wait_for_script("return document.querySelectorAll('.prompt-item').length === 3", what="the seeded list")
        window = app.main_window()
        wait_for(lambda: windows_of_pid(app.app_pid())[0]["mapped"], what="the window shown")
        subprocess.run(["xdotool", "windowfocus", "--sync", window["id"]], check=False)
        assert app.execute("return document.activeElement.className") == "search-input"
        assert app.execute("return document.documentElement.dataset.theme") == "dark"

        type_text(app, "review")
        wait_for(lambda: titles(app) == ["Code review", "Reply to review"], what="the search narrowing the list")
        app.screenshot("use-prompt-palette-dark")

        # Typing keeps the arrows for the search box; Tab moves the focus away, then the arrows move.
        key("Tab", "Down")
        app.wait_for_script("return document.querySelector('.prompt-item.selected .prompt-title').textContent === 'Reply to review'",
                            what="the selection moved")
        key("Up", "Return")
        app.wait_for_script("return document.querySelector('.use-prompt-title')?.textContent === 'Code review'",
                            what="the use view")
        fields = app.execute("return [...document.querySelectorAll('.input-field')].map(f => f.placeholder)")
        assert fields == ["language", "code", "reviewer"]

        type_text(app, "Rust")
        key("Tab")
        type_text(app, "fn main() {}")
        key("Tab")
        type_text(app, "Ana")
        key("Tab", "space")  # the first block's switch: on
        app.wait_for_script("return document.querySelectorAll('.optional-row input')[0].checked", what="the block on")
        expected = "Review this Rust code:\nfn main() {}\nSigned, Ana\n\nAlso suggest unit tests.\n\nKeep it short."
        assert app.execute("return document.querySelector('.result-text').textContent") == expected
        app.screenshot("use-prompt-view-dark")

        key("ctrl+Return")
        wait_for(lambda: not windows_of_pid(app.app_pid())[0]["mapped"], what="the window hidden")
        clipboard = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout
        assert clipboard == expected

        with sqlite3.connect(profile.config_dir / "quillora.db") as db:
            rows = dict((r[0], r[1:]) for r in db.execute("SELECT id, usage_count, last_used_at, updated_at FROM prompts"))
        assert rows["p-review"][0] == 1 and rows["p-review"][1] > time.time() * 1000 - 60_000
        assert rows["p-review"][2] == 300  # using a prompt does not count as editing it
        assert rows["p-reply"][:2] == (0, None)

        # Back on the palette, ready for the next summons, the search kept.
        app.wait_for_script("return document.querySelector('.search-input')?.value === 'review'", what="the palette again")
