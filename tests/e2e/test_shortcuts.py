"""The two global shortcuts of the real app under Xvfb: toggle at the pointer, quick capture, the
shortcuts file (with the chords it may not hold), close-to-hide, and the one running copy that a second
launch hands over to."""
import json
import os
import subprocess
import time

import pytest

from harness import BIN, Profile, driven, launch, screenshot, wait_for
from shell_desktop import (clipboard_text, main_window_of, move_pointer, selection_window, send_close_request,
                           wait_mapped, xdotool)

DEFAULT_FILE = '{\n  "toggle": "Ctrl+1",\n  "new_prompt": "Ctrl+Alt+N"\n}'


def test_toggle_hides_and_shows_the_window_at_the_pointer(profile):
    with launch(profile) as app:
        wait_mapped(app.pid, True)
        xdotool("key", "ctrl+1")
        wait_mapped(app.pid, False)
        move_pointer(120, 150)
        xdotool("key", "ctrl+1")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (120, 150)
        # Near the bottom-right corner the window's corner meets the screen's (1280 x 800).
        xdotool("key", "ctrl+1")
        wait_mapped(app.pid, False)
        move_pointer(1270, 790)
        xdotool("key", "ctrl+1")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"], shown["width"], shown["height"]) == (780, 200, 500, 600)
        time.sleep(1.0)  # the first paint follows the show
        screenshot("shortcuts-toggle-at-pointer")


def test_holding_the_keys_acts_once_on_release(profile):
    with launch(profile) as app:
        wait_mapped(app.pid, True)
        xdotool("keydown", "ctrl+1")
        time.sleep(1.0)  # long enough for auto-repeat
        assert main_window_of(app.pid)["mapped"], "acted on the press"
        xdotool("keyup", "ctrl+1")
        wait_mapped(app.pid, False)
        time.sleep(0.7)
        assert not main_window_of(app.pid)["mapped"], "acted more than once"


def test_hidden_start_then_toggle_shows_at_the_pointer(profile):
    with launch(profile, ["--hidden"]) as app:
        app.main_window()
        time.sleep(1.0)
        assert not main_window_of(app.pid)["mapped"]
        move_pointer(300, 100)
        xdotool("key", "ctrl+1")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (300, 100)
        assert not (profile.config_dir / "shortcuts.json").exists()


def test_close_request_hides_and_the_next_toggle_shows_again(profile):
    with launch(profile) as app:
        window = wait_mapped(app.pid, True)
        send_close_request(window["id"])
        wait_mapped(app.pid, False)
        time.sleep(0.3)
        assert app.proc.poll() is None
        xdotool("key", "ctrl+1")
        wait_mapped(app.pid, True)


def test_new_prompt_copies_the_selection_shows_the_window_and_tells_the_page(profile):
    with driven(profile) as app:
        app.wait_for_script("return !!window.__quillora_ipc", what="the bridge")
        app.execute("""window.__got = [];
            const previous = window.__quillora_ipc.receive;
            window.__quillora_ipc.receive = t => { window.__got.push(JSON.parse(t)); if (previous) previous(t); };""")
        assert "ok" in app.invoke("event.listen", {"event": "open-new-prompt"})
        pid = app.app_pid()
        wait_mapped(pid, True)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        with selection_window("text picked in another program"):
            move_pointer(200, 120)
            xdotool("key", "ctrl+alt+n")
            shown = wait_mapped(pid, True)
            assert (shown["x"], shown["y"]) == (200, 120)
            got = app.wait_for_script(
                "return window.__got.filter(e => e.event === 'open-new-prompt')", what="open-new-prompt")
            assert got == [{"event": "open-new-prompt", "payload": None}]
            assert clipboard_text() == "text picked in another program"


def second_launch(profile, *args, env=None):
    """Starts another copy in the same home and display: it hands over and ends."""
    result = subprocess.run([BIN, *args], env=profile.env(env), capture_output=True, text=True, timeout=30)
    assert (result.returncode, result.stderr) == (0, "")


def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()


def test_a_second_launch_shows_the_running_window_and_exits_0(profile):
    with launch(profile, ["--hidden"]) as first:
        first.main_window()
        time.sleep(0.5)
        assert not main_window_of(first.pid)["mapped"]
        # Started at log-on meanwhile: nothing changes.
        second_launch(profile, "--hidden")
        time.sleep(0.5)
        assert not main_window_of(first.pid)["mapped"]
        # Started by the user: the running window comes up at the pointer with the keyboard.
        move_pointer(240, 130)
        second_launch(profile)
        shown = wait_mapped(first.pid, True)
        assert (shown["x"], shown["y"]) == (240, 130)
        wait_for(lambda: int(focused_window()) == int(shown["id"], 0), what="the window focused")
        # Behind another program's window: brought back to the front and focused, not moved.
        with selection_window("another program"):
            assert int(focused_window()) != int(shown["id"], 0)
            move_pointer(600, 500)
            second_launch(profile)
            wait_for(lambda: int(focused_window()) == int(shown["id"], 0), what="the window focused again")
            assert (main_window_of(first.pid)["x"], main_window_of(first.pid)["y"]) == (240, 130)
        assert first.proc.poll() is None
        xdotool("key", "ctrl+1")
        wait_mapped(first.pid, False)


def test_a_second_launch_needs_no_session_bus(profile):
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
    with launch(profile, ["--hidden"], no_bus) as first:
        first.main_window()
        second_launch(profile, env=no_bus)
        wait_mapped(first.pid, True)


def test_copies_of_two_homes_run_side_by_side(profile):
    other = Profile()
    try:
        other.config_dir.mkdir(parents=True)
        (other.config_dir / "shortcuts.json").write_text('{"toggle": "Ctrl+2", "new_prompt": "Ctrl+Alt+M"}')
        with launch(profile) as first, launch(other) as second:
            wait_mapped(first.pid, True)
            wait_mapped(second.pid, True)
            xdotool("key", "ctrl+2")
            wait_mapped(second.pid, False)
            second_launch(other)
            wait_mapped(second.pid, True)
            assert first.proc.poll() is None and second.proc.poll() is None
    finally:
        other.remove()


def test_a_copy_that_ended_leaves_nothing_in_the_way(profile):
    with launch(profile) as first:
        wait_mapped(first.pid, True)
        first.proc.kill()
        first.proc.wait()
    with launch(profile, ["--hidden"]) as again:
        again.main_window()
        xdotool("key", "ctrl+1")
        wait_mapped(again.pid, True)


@pytest.mark.parametrize("content, toggle, notes", [
    ('{"toggle": "Ctrl+C", "new_prompt": "Alt+F4"}', "ctrl+1", [
        "the toggle shortcut Ctrl+C is kept for every program; using Ctrl+1 instead",
        "the new_prompt shortcut Alt+F4 is kept for every program; using Ctrl+Alt+N instead"]),
    ('{"toggle": "ctrl + shift + z", "new_prompt": "Ctrl+2"}', "ctrl+1", [
        "the toggle shortcut ctrl + shift + z is kept for every program; using Ctrl+1 instead"]),
    ('["Ctrl+2", "ctrl+2"]', "ctrl+2", [
        "the new_prompt shortcut ctrl+2 is the toggle shortcut too; using Ctrl+Alt+N instead"]),
])
def test_a_file_shortcut_that_is_refused_falls_back_to_its_default(profile, content, toggle, notes):
    profile.config_dir.mkdir(parents=True)
    path = profile.config_dir / "shortcuts.json"
    path.write_text(content)
    with launch(profile) as app:
        wait_mapped(app.pid, True)
        xdotool("key", toggle)
        wait_mapped(app.pid, False)
        xdotool("key", "ctrl+c")  # never ours
        time.sleep(0.5)
        assert not main_window_of(app.pid)["mapped"]
        assert [line for line in app.log().splitlines() if "shortcuts.json" in line] == \
            [f"quillora: shortcuts.json: {note}" for note in notes]
    assert path.read_text() == content


@pytest.mark.parametrize("content, message", [
    ('{"toggle": "Ctrl+Alt"}', "Invalid shortcut format"),
    ('{"toggle": ""}', "Invalid shortcut format"),
])
def test_a_file_shortcut_that_cannot_be_registered_ends_start_up(profile, content, message):
    profile.config_dir.mkdir(parents=True)
    (profile.config_dir / "shortcuts.json").write_text(content)
    result = subprocess.run([BIN], env=profile.env(), capture_output=True, text=True, timeout=30)
    assert result.returncode == 101
    assert message in result.stderr


@pytest.mark.parametrize("odd", ["folder", "fifo", "link to /dev/zero"])
def test_an_odd_file_in_place_of_the_shortcuts_file_starts_with_the_defaults(profile, odd):
    profile.config_dir.mkdir(parents=True)
    path = profile.config_dir / "shortcuts.json"
    if odd == "folder":
        path.mkdir()
    elif odd == "fifo":
        os.mkfifo(path)
    else:
        path.symlink_to("/dev/zero")
    with launch(profile) as app:
        wait_mapped(app.pid, True)
        xdotool("key", "ctrl+1")
        wait_mapped(app.pid, False)


def test_toggle_summons_a_minimised_window(profile):
    with launch(profile) as app:
        window = wait_mapped(app.pid, True)
        # What a window manager does to minimise: the window is unmapped but not withdrawn.
        xdotool("windowunmap", window["id"])
        wait_mapped(app.pid, False)
        move_pointer(150, 90)
        xdotool("key", "ctrl+1")
        shown = wait_mapped(app.pid, True)
        assert (shown["x"], shown["y"]) == (150, 90)
        xdotool("key", "ctrl+1")  # a window on the screen is still hidden by the next press
        wait_mapped(app.pid, False)


def test_file_with_a_repeated_member_starts_with_the_defaults_and_is_kept(profile):
    content = '{"toggle": "Ctrl+2", "toggle": "Ctrl+3"}'
    profile.config_dir.mkdir(parents=True)
    path = profile.config_dir / "shortcuts.json"
    path.write_text(content)
    before = path.stat().st_mtime_ns
    with driven(profile) as app:
        assert app.invoke("get_global_shortcuts") == {"ok": {"toggle": "Ctrl+1", "new_prompt": "Ctrl+Alt+N"}}
        pid = app.app_pid()
        wait_mapped(pid, True)
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
    assert path.read_text() == content and path.stat().st_mtime_ns == before


def test_file_texts_are_used_as_written(profile):
    profile.config_dir.mkdir(parents=True)
    (profile.config_dir / "shortcuts.json").write_text('["ctrl + 2", null]')
    with driven(profile) as app:
        assert app.invoke("get_global_shortcuts") == {"ok": {"toggle": "ctrl + 2", "new_prompt": "Ctrl+Alt+N"}}
        pid = app.app_pid()
        wait_mapped(pid, True)
        xdotool("key", "ctrl+2")
        wait_mapped(pid, False)


def test_set_global_shortcut_registers_stores_and_writes(profile):
    with driven(profile) as app:
        pid = app.app_pid()
        wait_mapped(pid, True)
        assert app.invoke("set_global_shortcut", {"shortcutType": "toggle", "keys": "ctrl + alt + t"}) == {"ok": None}
        assert (profile.config_dir / "shortcuts.json").read_bytes() == \
            b'{\n  "toggle": "ctrl + alt + t",\n  "new_prompt": "Ctrl+Alt+N"\n}'
        assert app.invoke("get_global_shortcuts") == {"ok": {"toggle": "ctrl + alt + t", "new_prompt": "Ctrl+Alt+N"}}
        xdotool("key", "ctrl+1")  # no longer ours
        time.sleep(0.5)
        assert main_window_of(pid)["mapped"]
        xdotool("key", "ctrl+alt+t")
        wait_mapped(pid, False)


@pytest.mark.parametrize("args, error", [
    ({"shortcutType": "Toggle", "keys": "Ctrl+2"}, "Unknown shortcut type"),
    ({"shortcutType": "toggle", "keys": "Ctrl+Alt"}, "Invalid shortcut format"),
    ({"shortcutType": "new_prompt", "keys": "Ctrl+1"}, "HotKey already registered: Ctrl+Digit1"),
])
def test_set_global_shortcut_failures_leave_both_shortcuts_working(profile, args, error):
    with driven(profile) as app:
        pid = app.app_pid()
        wait_mapped(pid, True)
        assert app.invoke("set_global_shortcut", args) == {"error": error}
        assert app.invoke("get_global_shortcuts") == {"ok": {"toggle": "Ctrl+1", "new_prompt": "Ctrl+Alt+N"}}
        assert not (profile.config_dir / "shortcuts.json").exists()
        xdotool("key", "ctrl+1")
        wait_mapped(pid, False)
        xdotool("key", "ctrl+alt+n")
        wait_mapped(pid, True)


def test_set_global_shortcut_arguments_are_checked(profile):
    with driven(profile) as app:
        assert app.invoke("set_global_shortcut", {"shortcutType": "toggle"}) == \
            {"error": 'Missing argument "keys" (text)'}
        assert app.invoke("set_global_shortcut", {"shortcutType": 1, "keys": "Ctrl+2"}) == \
            {"error": 'Argument "shortcutType" must be text'}
        assert app.invoke("global_shortcut.register", {"shortcut": "Ctrl+2"})["error"]
