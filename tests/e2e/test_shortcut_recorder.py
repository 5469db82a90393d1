"""Recording shortcuts in the real window with real key presses: while a recording runs the global
shortcuts are suspended (their keys are recorded, nothing fires) and they come back when it ends, also
when the window goes away or the page reloads; the quick capture never sends its copy chord into our
own window; Super and shifted digits record as pressed; recorded in-app keys act in the palette."""
import json
import subprocess
import time

from harness import PAGE_URL, driven, wait_for
from page_ui import click, find, open_settings, press, text_of
from shell_desktop import clipboard_text, main_window_of, selection_window, send_close_request, wait_mapped, xdotool
from test_settings import click_part, shortcuts_file, shown_keys

DEFAULT_FILE = '{\n  "toggle": "Ctrl+1",\n  "new_prompt": "Ctrl+Alt+N"\n}'

# Every key-down the page sees, and every event the shell sends it.
WATCH = """window.__keys = [];
    window.addEventListener('keydown', e => window.__keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key), true);
    window.__events = [];
    const previous = window.__quillora_ipc.receive;
    window.__quillora_ipc.receive = t => { window.__events.push(JSON.parse(t).event); if (previous) previous(t); };"""


def watch(app):
    app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
    app.execute(WATCH)


def banner(app):
    return app.execute("return document.querySelector('.settings-error')?.innerText ?? null")


def record(app, label, *keys):
    click_part(app, label, ".shortcut-keys")
    find(app, ".shortcut-keys.recording", "Press keys...")
    press(app, *keys)


def test_recording_takes_the_global_chords_and_nothing_fires(profile):
    with driven(profile) as app:
        watch(app)
        pid = app.app_pid()
        wait_mapped(pid, True)
        subprocess.run(["xclip", "-selection", "clipboard"], input="kept on the clipboard", text=True, check=True)
        open_settings(app)
        click(app, ".settings-tab", "Shortcuts")

        # The quick-capture chord records as itself: no capture, no copy chord into our window.
        record(app, "Quick New Prompt", "ctrl+alt+n")
        app.wait_for_script("return !document.querySelector('.shortcut-keys.recording')", what="the recording done")
        assert shown_keys(app, "Quick New Prompt") == "Ctrl+Alt+N"
        assert banner(app) is None
        # The toggle's own chord: recorded, the window stays.
        record(app, "Toggle Quillora", "ctrl+1")
        app.wait_for_script("return !document.querySelector('.shortcut-keys.recording')", what="the recording done")
        assert shortcuts_file(profile) == DEFAULT_FILE
        # The other global entry's chord is refused with the reason; nothing fires either.
        record(app, "Toggle Quillora", "ctrl+alt+n")
        wait_for(lambda: banner(app) == 'Ctrl+Alt+N is already used by “Quick New Prompt”. Choose another shortcut.',
                 what="the banner naming Quick New Prompt")
        time.sleep(0.7)  # a capture would have copied, shown the window and told the page by now
        assert main_window_of(pid)["mapped"]
        assert app.execute("return window.__events") == []
        assert "Ctrl+c" not in app.execute("return window.__keys")
        assert app.execute("return !!document.querySelector('.settings')")
        assert clipboard_text() == "kept on the clipboard"

        # A chord every program needs: the shell refuses it, the banner says why.
        record(app, "Toggle Quillora", "ctrl+c")
        wait_for(lambda: (banner(app) or "").startswith("Ctrl+C is kept for every program"), what="the reserved banner")
        assert shortcuts_file(profile) == DEFAULT_FILE

        # The recording is over: the shortcuts act again.
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        # Quick capture while our own window has the keyboard: no copy chord reaches it.
        xdotool("windowfocus", "--sync", main_window_of(pid)["id"])
        app.execute("window.__keys = []")
        xdotool("key", "ctrl+alt+n")
        app.wait_for_script("return window.__events.includes('open-new-prompt')", what="the capture told to the page")
        app.wait_for_script("return !!document.querySelector('.content-textarea')", what="the editor")
        time.sleep(0.5)
        assert "Ctrl+c" not in app.execute("return window.__keys")  # the shortcut's own modifiers do come
        assert clipboard_text() == "kept on the clipboard"


def test_a_recording_cut_short_gives_the_shortcuts_back(profile):
    with driven(profile) as app:
        watch(app)
        pid = app.app_pid()
        window = wait_mapped(pid, True)
        open_settings(app)
        click(app, ".settings-tab", "Shortcuts")

        # The window is closed (hidden) while recording: the toggle shows it again.
        click_part(app, "Toggle Quillora", ".shortcut-keys")
        find(app, ".shortcut-keys.recording", "Press keys...")
        send_close_request(window["id"])
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        # The page reloads while recording: the shortcuts work again.
        click_part(app, "Quick New Prompt", ".shortcut-keys")
        find(app, ".shortcut-keys.recording", "Press keys...")
        app.navigate(PAGE_URL)
        app.wait_for_script("return !!document.querySelector('.palette')", what="the reloaded palette")
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)


def test_the_shell_ends_a_suspension_the_page_cannot_end(profile):
    """Suspended by the bare command, so the page's recorder plays no part: the shell itself gives the
    shortcuts back when the page reloads, the window is hidden or it loses the keyboard."""
    def suspended():
        assert app.invoke("global_shortcut.suspend") == {"ok": None}
        xdotool("key", "ctrl+1")
        time.sleep(0.5)
        assert main_window_of(pid)["mapped"], "the toggle acted while suspended"

    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        pid = app.app_pid()
        window = wait_mapped(pid, True)
        suspended()
        assert app.invoke("global_shortcut.resume") == {"ok": None}
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        suspended()
        app.navigate(PAGE_URL)
        app.wait_for_script("return !!document.querySelector('.palette')", what="the reloaded palette")
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        suspended()
        send_close_request(window["id"])
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        xdotool("windowfocus", "--sync", window["id"])
        suspended()
        with selection_window("another program"):
            xdotool("key", "ctrl+1")
            wait_mapped(pid, False)

        # Killed while suspended: nothing of the suspension is kept; the next start has its shortcuts.
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)
        suspended()
    assert shortcuts_file(profile) is None
    with driven(profile) as app:
        pid = app.app_pid()
        wait_mapped(pid, True)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)


def test_super_and_shifted_digits_record_as_pressed_and_act(profile):
    with driven(profile) as app:
        pid = app.app_pid()
        watch(app)
        open_settings(app)
        click(app, ".settings-tab", "Shortcuts")

        record(app, "Toggle Quillora", "super+k")
        wait_for(lambda: shown_keys(app, "Toggle Quillora") == "Super+K", what="Super+K shown")
        assert shortcuts_file(profile) == DEFAULT_FILE.replace("Ctrl+1", "Super+K")
        record(app, "Quick New Prompt", "ctrl+shift+1")
        wait_for(lambda: shown_keys(app, "Quick New Prompt") == "Ctrl+Shift+1", what="Ctrl+Shift+1 shown")
        assert banner(app) is None

        # Registered with the server's Super modifier: Super+K toggles, K and Ctrl+K alone do not.
        xdotool("key", "super+k")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+k")
        time.sleep(0.5)
        assert not main_window_of(pid)["mapped"]
        xdotool("key", "super+k")
        wait_mapped(pid, True)

        # An in-app key takes effect in the palette; a chord another entry uses is refused.
        record(app, "Edit Prompt", "ctrl+k")
        wait_for(lambda: shown_keys(app, "Edit Prompt") == "Ctrl+K", what="Ctrl+K for Edit Prompt")
        record(app, "Pin/Unpin", "ctrl+k")
        wait_for(lambda: banner(app) == 'Ctrl+K is already used by “Edit Prompt”. Choose another shortcut.',
                 what="the banner naming Edit Prompt")
        assert json.loads(app.execute("return localStorage.getItem('shortcuts')"))["pin-prompt"] == "Ctrl+P"
        press(app, "Escape")
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        assert app.invoke("sql.execute", {
            "db": "sqlite:quillora.db",
            "query": "INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            "values": ["k-1", "Chosen by keys", "Hello", "[]", 1, 2],
        })["ok"]["rowsAffected"] == 1
        app.navigate(PAGE_URL)
        find(app, ".prompt-title", "Chosen by keys")
        press(app, "ctrl+e")
        time.sleep(0.5)
        assert app.execute("return !!document.querySelector('.palette')")
        press(app, "ctrl+k")
        app.wait_for_script("return document.querySelector('.title-input')?.value === 'Chosen by keys'",
                            what="the editor of the selected prompt")
