"""Backup in the real window: export through the save chooser (the proposed names read from its name
field), import of a good file and of bad ones through the open chooser (each told in a toast, the
library left as it was), and a kill in the middle of a large import (after a restart the library is as
before or wholly imported)."""
import json
import os
import signal
import sqlite3
import time

from harness import PAGE_URL, driven, screenshot, wait_for
from shell_desktop import answer_file_chooser, app_dialog, clipboard_text, main_window_of, press

DB = "sqlite:quillora.db"
HR = "Starter: HR/People"
INSERT_PROMPT = ("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned, category)"
                 " VALUES (?, ?, ?, '[]', 1, ?, 0, 0, ?)")

# Every toast text the page shows, in order (a toast lives 0.8 s: too short to poll for).
RECORD_TOASTS = """window.__toasts = [];
new MutationObserver(() => {
  const toast = document.querySelector('.toast');
  if (toast && window.__toasts[window.__toasts.length - 1] !== toast.textContent) window.__toasts.push(toast.textContent);
}).observe(document.body, {subtree: true, childList: true, characterData: true});"""


def prompt_entry(pid, title, category=None, content="Body", updated=1):
    return {"id": pid, "title": title, "content": content, "tags": ["t"], "createdAt": 1, "updatedAt": updated,
            "usageCount": 0, "lastUsedAt": None, "isPinned": False, "category": category, "optionalBlocks": [],
            "publishedToCommunityId": None, "publishedToTeamId": None, "teamId": None}


def batch(app, statements):
    answer = app.invoke("sql.execute_batch", {"db": DB, "statements": statements})
    assert "ok" in answer, answer
    return answer["ok"]


def start_page(app, reload=False):
    """Waits for the palette (after reloading the page, when asked) and records toasts."""
    if reload:
        app.navigate(PAGE_URL)
    app.wait_for_script("return !!document.querySelector('.palette')", 20, "the palette")
    app.execute(RECORD_TOASTS)


def titles(app):
    return app.execute("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")


def wait_toast(app, text):
    wait_for(lambda: text in app.execute("return window.__toasts"), 20, 0.1, f"the toast {text!r}")


def click_text(app, selector, text):
    assert app.execute("""const found = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim() === arguments[1]);
        if (found) found.click();
        return !!found;""", selector, text), f"no {selector} reading {text}"


def open_menu_entry(app, label):
    app.execute("document.querySelector('.options-trigger').click()")
    click_text(app, ".options-item", label)


def library_dump(profile):
    with sqlite3.connect(profile.config_dir / "quillora.db") as db:
        return "\n".join(db.iterdump())


def export(app, pid, main_id, target, choose=None, shot=None):
    """Exports through the dialog (the first option by Enter, else the option `choose`); answers the name
    the save chooser proposed."""
    open_menu_entry(app, "Export")
    app.wait_for_script("""const modal = document.querySelector('.export-modal');
        return !!modal && modal.getAnimations().every(a => a.playState === 'finished')""", what="the export dialog")
    if shot:
        screenshot(shot)
    if choose is None:
        press(main_id, "Return")  # the focused "All Prompts" takes the key, not the palette beneath
    else:
        click_text(app, ".export-option strong", choose)
    chooser = app_dialog(pid, main_id, "^Save File$")
    assert app.invoke("clipboard.write_text", {"text": "-"}) == {"ok": None}
    press(chooser, "ctrl+a", "ctrl+c")
    proposed = wait_for(lambda: (lambda text: text if text != "-" else None)(clipboard_text()), 10, 0.1,
                        "the proposed name")
    answer_file_chooser(chooser, str(target), save=True)
    return proposed


def import_file(app, pid, main_id, path):
    open_menu_entry(app, "Import")
    answer_file_chooser(app_dialog(pid, main_id, "^Open File$"), str(path))


def test_export_then_import_good_and_bad_files(profile):
    docs = profile.home / "Documents"
    with driven(profile) as app:
        start_page(app)
        batch(app, [{"query": INSERT_PROMPT, "values": [pid, title, "Body", updated, category]}
                    for pid, title, updated, category in [("hr1", "Onboard a hire", 3, HR), ("hr2", "Exit talk", 2, HR),
                                                          ("plain", "Plain note", 1, None)]]
              + [{"query": "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s1', 'sig', 'Regards', 1, 1)"}])
        start_page(app, reload=True)
        pid = app.app_pid()
        main_id = main_window_of(pid)["id"]

        assert export(app, pid, main_id, docs / "all.json", shot="backup-export-dialog") == "quillora-backup.json"
        wait_toast(app, "Exported all prompts!")
        text = (docs / "all.json").read_text(encoding="utf-8")
        assert not text.endswith("\n")
        whole = json.loads(text)
        assert [p["id"] for p in whole["prompts"]] == ["hr1", "hr2", "plain"]
        assert [s["name"] for s in whole["snippets"]] == ["sig"] and whole["category"] is None

        app.execute("document.documentElement.dataset.theme = 'light'")
        assert export(app, pid, main_id, docs / "hr.json", HR, "backup-export-dialog-light") == "quillora-starter:-hr-people.json"
        wait_toast(app, f"Exported {HR}!")
        assert [p["id"] for p in json.loads((docs / "hr.json").read_text())["prompts"]] == ["hr1", "hr2"]

        # A good file: one known prompt (skipped though it differs), two new prompts, one new snippet.
        good = docs / "good.json"
        good.write_text(json.dumps({"version": 2, "prompts": [
            prompt_entry("hr1", "Changed elsewhere"), prompt_entry("n1", "Imported one", "Sales", updated=9),
            prompt_entry("n2", "Imported two")],
            "snippets": [{"id": "s2", "name": "greet", "content": "Hi", "createdAt": 1, "updatedAt": 1, "usageCount": 0}]}))
        import_file(app, pid, main_id, good)
        wait_toast(app, "Imported 3 prompts")
        wait_for(lambda: "Imported one" in (titles(app) or []), 20, 0.1, "the imported prompts listed")
        assert "Onboard a hire" in titles(app)
        screenshot("backup-imported")

        before = library_dump(profile)
        bad_files = [
            ("broken.json", b"{ not json", "Import failed: The file is not valid JSON"),
            ("noprompts.json", b'{"version": 2, "snippets": []}', "Import failed: Invalid backup file format"),
            ("entry.json", json.dumps({"prompts": [prompt_entry("b1", "A"), prompt_entry("b2", "B"),
                                                   {**prompt_entry("b3", "C"), "title": 5}]}).encode(),
             'Import failed: prompt 3: "title" must be text'),
            ("twice.json", json.dumps({"prompts": [prompt_entry("d", "A"), prompt_entry("d", "B")]}).encode(),
             'Import failed: prompt 2: id "d" appears twice in the file'),
            ("latin1.json", b'{"prompts": [], "note": "caf\xe9"}', None),
        ]
        for name, content, message in bad_files:
            (docs / name).write_bytes(content)
            import_file(app, pid, main_id, docs / name)
            if message:
                wait_toast(app, message)
            else:
                wait_for(lambda: any(t.startswith("Import failed: File ") and "not valid UTF-8" in t
                                     for t in app.execute("return window.__toasts")), 20, 0.1, "the UTF-8 failure")
            assert library_dump(profile) == before, name


def test_a_kill_during_a_large_import_leaves_it_undone_or_whole(profile):
    count = 60_000
    big = profile.home / "Documents" / "big.json"
    big.write_text(json.dumps({"version": 2, "prompts": [
        prompt_entry(f"big-{i}", f"Bulk prompt {i}", "Bulk", content="x" * 200) for i in range(count)]}))
    wal = profile.config_dir / "quillora.db-wal"
    with driven(profile) as app:
        start_page(app)
        batch(app, [{"query": INSERT_PROMPT, "values": [f"old-{i}", f"Old {i}", "Body", i, None]} for i in range(5)])
        pid = app.app_pid()
        main_id = main_window_of(pid)["id"]
        # Note when the page hands the batch to the shell.
        app.execute("""const post = window.__quillora_ipc.post.bind(window.__quillora_ipc);
            window.__quillora_ipc.post = (text) => {
              if (text.includes('"sql.execute_batch"')) window.__batch_sent = true;
              return post(text);
            };""")
        wal_before = wal.stat().st_size
        import_file(app, pid, main_id, big)
        wait_for(lambda: app.execute("return window.__batch_sent === true"), 60, 0.05, "the import's batch sent")
        # Killed while the shell writes the batch (its log grows), or shortly after it got it.
        deadline = time.monotonic() + 3
        while wal.stat().st_size <= wal_before and time.monotonic() < deadline:
            time.sleep(0.005)
        os.kill(pid, signal.SIGKILL)

    with sqlite3.connect(profile.config_dir / "quillora.db") as db:
        assert db.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        stored = db.execute("SELECT count(*) FROM prompts").fetchone()[0]
    assert stored in (5, 5 + count), stored

    with driven(profile) as app:
        start_page(app)  # the library loads: no error screen
        assert app.invoke("sql.select", {"db": DB, "query": "SELECT count(*) AS n FROM prompts"}) == {"ok": [{"n": stored}]}
