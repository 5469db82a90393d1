"""The settings view in the real window: start at log-on through the autostart entry, recording the
global shortcuts (the shell registers them and writes shortcuts.json), an in-app shortcut reaching the
palette's tips, and the theme and language surviving a restart. One session walks the view; a second
start checks what was kept."""
import json
import os
import subprocess
import time

from harness import BIN, driven, screenshot, wait_for
from page_ui import click, elements, find, open_settings, press, shot, text_of
from shell_desktop import main_window_of, wait_mapped, xdotool

DEFAULT_FILE = '{\n  "toggle": "Ctrl+1",\n  "new_prompt": "Ctrl+Alt+N"\n}'


def autostart_entry(profile):
    return profile.home / ".config" / "autostart" / "Quillora.desktop"


def shortcuts_file(profile):
    path = profile.config_dir / "shortcuts.json"
    return path.read_text() if path.exists() else None


def shortcut_part(app, label, part):
    """An element (`.shortcut-keys` or `.shortcut-reset`) of the shortcut entry labelled `label`."""
    def lookup():
        for item in elements(app, ".shortcut-item"):
            if text_of(app, elements(app, ".shortcut-label", item)[0]) == label:
                found = elements(app, part, item)
                return found[0] if found else None
        return None
    return wait_for(lookup, what=f"{part} of {label}")


def click_part(app, label, part):
    app._session("POST", f"/element/{shortcut_part(app, label, part)}/click", {})


def shown_keys(app, label):
    return text_of(app, shortcut_part(app, label, ".shortcut-keys"))


def switch_state(app):
    """The start-at-log-on switch once the platform has answered: True, False."""
    return app.wait_for_script("""const box = document.querySelector('.toggle-switch input');
        return box && box.getAttribute('aria-busy') === 'false' ? {on: box.checked} : null;""", what="the switch settled")["on"]


def background_is_light(window):
    """Samples the window's background just below the title bar in a screenshot of the screen."""
    picture = screenshot("settings-after-restart")
    x, y = window["x"] + 6, window["y"] + 40
    pixel = subprocess.run(["convert", str(picture), "-format", f"%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                            "-crop", f"1x1+{x}+{y}", "info:"], capture_output=True, text=True, check=True).stdout
    return all(int(channel) > 200 for channel in pixel.split(","))


def test_settings_in_the_real_window(profile):
    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        pid = app.app_pid()
        wait_mapped(pid, True)

        # The first opening switches start at log-on on, through the autostart entry.
        open_settings(app)
        wait_for(lambda: autostart_entry(profile).exists(), what="the autostart entry")
        assert f"Exec={os.path.realpath(BIN)} --hidden\n" in autostart_entry(profile).read_text()
        shot(app, "settings-profile-dark")
        click(app, ".settings-tab", "Appearance")
        assert switch_state(app) is True
        assert app.execute("return localStorage.getItem('autostartConfigured')") == "true"
        click(app, ".toggle-slider")
        wait_for(lambda: not autostart_entry(profile).exists(), what="the autostart entry removed")
        assert switch_state(app) is False
        shot(app, "settings-appearance-dark")

        # A recorded global shortcut is registered by the shell and written to its file.
        click(app, ".settings-tab", "Shortcuts")
        click_part(app, "Toggle Quillora", ".shortcut-keys")
        find(app, ".shortcut-keys.recording", "Press keys...")
        shot(app, "settings-shortcuts-recording-dark")
        press(app, "ctrl+shift+k")
        wait_for(lambda: shown_keys(app, "Toggle Quillora") == "Ctrl+Shift+K", what="the new keys shown")
        assert shortcuts_file(profile) == DEFAULT_FILE.replace("Ctrl+1", "Ctrl+Shift+K")
        xdotool("key", "ctrl+shift+k")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+shift+k")
        wait_mapped(pid, True)
        xdotool("key", "ctrl+1")  # no longer ours
        time.sleep(0.5)
        assert main_window_of(pid)["mapped"]

        # A bare Return is refused in the page: nothing reaches the shell.
        click_part(app, "Quick New Prompt", ".shortcut-keys")
        find(app, ".shortcut-keys.recording", "Press keys...")
        press(app, "Return")
        assert text_of(app, find(app, ".settings-error")) == "Failed to save shortcut: Invalid shortcut format"
        assert shown_keys(app, "Quick New Prompt") == "Ctrl+Alt+N"
        assert shortcuts_file(profile) == DEFAULT_FILE.replace("Ctrl+1", "Ctrl+Shift+K")
        assert app.invoke("get_global_shortcuts") == {"ok": {"toggle": "Ctrl+Shift+K", "new_prompt": "Ctrl+Alt+N"}}

        # Reset brings Ctrl+1 back.
        click_part(app, "Toggle Quillora", ".shortcut-reset")
        wait_for(lambda: shortcuts_file(profile) == DEFAULT_FILE, what="the default written back")
        app.wait_for_script("return !document.querySelector('.settings-error')", what="the banner gone")
        assert shown_keys(app, "Toggle Quillora") == "Ctrl+1"
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, True)

        # An in-app shortcut is only a label: stored whole under "shortcuts".
        click_part(app, "Edit Prompt", ".shortcut-keys")
        find(app, ".shortcut-keys.recording", "Press keys...")
        press(app, "ctrl+k")
        wait_for(lambda: shown_keys(app, "Edit Prompt") == "Ctrl+K", what="Ctrl+K for Edit Prompt")
        assert json.loads(app.execute("return localStorage.getItem('shortcuts')")) == {
            "new-prompt": "Ctrl+N", "edit-prompt": "Ctrl+K", "pin-prompt": "Ctrl+P", "delete-prompt": "Delete"}
        shot(app, "settings-shortcuts-dark")

        # Escape closes; reopening shows start at log-on still off.
        press(app, "Escape")
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette again")
        open_settings(app)
        click(app, ".settings-tab", "Appearance")
        assert switch_state(app) is False
        assert not autostart_entry(profile).exists()

        # Light and Portuguese, then every tab.
        click(app, ".setting-option-btn", "☀️ Light")
        click(app, ".setting-option-btn", "🇧🇷 PT")
        find(app, ".settings-header h2", "Configurações")
        assert app.execute("return document.documentElement.dataset.theme") == "light"
        shot(app, "settings-appearance-light-pt")
        for tab in ("Profile", "Shortcuts"):
            click(app, ".settings-tab", tab)
            find(app, ".settings-tab.active", tab)
            shot(app, f"settings-{tab.lower()}-light-pt")
        assert shown_keys(app, "Alternar Quillora") == "Ctrl+1"

        # The palette stays in English; its tips show the recorded label (the fifth tip, after 16 s).
        press(app, "Escape")
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette again")
        assert app.execute("return document.querySelector('.search-input').placeholder") == "Search prompts..."
        tips = set()
        wait_for(lambda: tips.add(app.execute("return document.querySelector('.tip-text')?.textContent")) or
                 "Ctrl+K: Edit prompt" in tips, timeout=25, interval=0.5, what="the Edit Prompt tip")
        assert "Ctrl+N: New prompt" in tips

    # Theme and language come back with the next start, before anything is clicked.
    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        window = wait_mapped(app.app_pid(), True)
        assert app.execute("return [document.documentElement.dataset.theme, localStorage.getItem('language')]") == \
            ["light", "pt-BR"]
        wait_for(lambda: background_is_light(window), what="a light window on screen")
        open_settings(app)
        find(app, ".settings-header h2", "Configurações")
        click(app, ".settings-tab", "Appearance")
        assert text_of(app, find(app, ".setting-option-btn.active", "☀️ Claro"))
        assert text_of(app, find(app, ".setting-option-btn.active", "🇧🇷 PT"))
