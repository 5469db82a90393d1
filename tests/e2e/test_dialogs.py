"""The dialog service under Xvfb, answered with xdotool: message boxes behind the page's alert and
confirm, the yes/no ask box, and the open and save file choosers whose picks join the file-system scope."""
import subprocess
import tempfile
from pathlib import Path

import pytest

from app_version import APP_VERSION
from harness import driven, screenshot, wait_for
from shell_desktop import answer_file_chooser, app_dialog, press


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def new_window(app, main_id, name="^Quillora$"):
    return app_dialog(app.app_pid(), main_id, name)


def gone(app, window_id):
    return window_id not in xdotool("search", "--onlyvisible", "--pid", str(app.app_pid()), "--name", ".*")


def start(app, script):
    """Starts a page call without waiting for it; its outcome lands in window.__result."""
    app.execute("window.__result = undefined; window.__failed = undefined;"
                f"Promise.resolve({script}).then(v => window.__result = {{value: v}}, e => window.__failed = String(e));")


def result(app):
    return wait_for(lambda: app.execute("return window.__result || (window.__failed && {error: window.__failed})"),
                    10, 0.1, "the dialog's answer")


@pytest.fixture
def app(profile):
    with driven(profile) as app:
        app.wait_for_script("return document.readyState === 'complete'")
        app.main_id = app.main_window()["id"]
        yield app


@pytest.mark.parametrize("key, answer", [("Return", True), ("Escape", False)])
def test_confirm_returns_a_promise_of_the_answer(app, key, answer):
    assert app.execute("""window.__pending = confirm('Delete this prompt?');
        return window.__pending instanceof Promise""") is True
    box = new_window(app, app.main_id)
    screenshot(f"dialog-confirm-{key.lower()}")
    assert app.execute("return window.__settled === undefined")  # still open, still pending
    app.execute("window.__pending.then(v => window.__settled = {value: v})")
    press(box, key)
    assert wait_for(lambda: app.execute("return window.__settled"), what="confirm's answer") == {"value": answer}
    wait_for(lambda: gone(app, box), what="the box closed")


def test_alert_returns_before_the_box_closes(app):
    assert app.execute("return alert('Failed to restore version')") is None
    box = new_window(app, app.main_id)  # open after alert has returned
    assert app.invoke("app.version") == {"ok": APP_VERSION}  # the shell's main loop keeps answering while it is open
    press(box, "Return")
    wait_for(lambda: gone(app, box), what="the box closed")


@pytest.mark.parametrize("key, answer", [("Return", True), ("Escape", False)])
def test_ask_answers_yes_or_no(app, key, answer):
    start(app, """window.__quillora_ipc.post(JSON.stringify({cmd: 'dialog.ask', args: {
        message: 'Restore this version? Current changes will be saved to history.',
        title: 'Confirm Restore', kind: 'info'}})).then(JSON.parse)""")
    box = new_window(app, app.main_id, "^Confirm Restore$")
    press(box, key)
    assert result(app) == {"value": answer}


def test_message_kinds_are_checked(app):
    assert app.invoke("dialog.message", {"message": "x", "kind": "fatal"}) == {
        "error": 'Argument "kind" must be "info", "warning" or "error"'}


def test_open_dialog_answers_the_picked_file(app, profile):
    backup = profile.home / "Documents" / "quillora-backup.json"
    backup.write_text('{"version": 2, "prompts": []}')
    start(app, """window.__quillora_ipc.post(JSON.stringify({cmd: 'dialog.open', args: {
        title: 'Import backup', filters: [{name: 'JSON', extensions: ['json']}]}})).then(JSON.parse)""")
    chooser = new_window(app, app.main_id, "^Import backup$")
    screenshot("dialog-open")
    answer_file_chooser(chooser, str(backup))
    assert result(app) == {"value": str(backup)}
    assert app.invoke("fs.read_text_file", {"path": str(backup)}) == {"ok": '{"version": 2, "prompts": []}'}


def test_cancelled_open_dialog_answers_null(app):
    start(app, """window.__quillora_ipc.post(JSON.stringify({cmd: 'dialog.open', args: {title: 'Import backup'}}))
        .then(JSON.parse)""")
    chooser = new_window(app, app.main_id, "^Import backup$")
    press(chooser, "Escape")
    assert result(app) == {"value": None}


def test_a_file_picked_in_the_save_dialog_outside_home_can_be_written(app, profile):
    outside = Path(tempfile.mkdtemp(prefix="quillora-outside-"))
    target = outside / "quillora-work.json"
    text = '{"title": "Olá — 日本語 ✓"}'
    try:
        refused = app.invoke("fs.write_text_file", {"path": str(target), "contents": text})
        assert refused == {"error": f"Path is outside the allowed folders: {target}"}

        start(app, """window.__quillora_ipc.post(JSON.stringify({cmd: 'dialog.save', args: {
            title: 'Export backup', defaultPath: 'quillora-backup.json',
            filters: [{name: 'JSON', extensions: ['json']}]}})).then(JSON.parse)""")
        chooser = new_window(app, app.main_id, "^Export backup$")
        screenshot("dialog-save")
        answer_file_chooser(chooser, str(target), save=True)
        assert result(app) == {"value": str(target)}

        assert app.invoke("fs.write_text_file", {"path": str(target), "contents": text}) == {"ok": None}
        assert target.read_text(encoding="utf-8") == text
        assert app.invoke("fs.read_text_file", {"path": str(target)}) == {"ok": text}
        # Only the picked file joined the scope, not its folder.
        sibling = outside / "other.json"
        assert app.invoke("fs.write_text_file", {"path": str(sibling), "contents": "x"}) == {
            "error": f"Path is outside the allowed folders: {sibling}"}
        assert not sibling.exists()
    finally:
        subprocess.run(["rm", "-rf", str(outside)])
