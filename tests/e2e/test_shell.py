"""The shell starts: window, page, bridge, events and storage of the real app."""
import re
import subprocess
import time
from pathlib import Path

import pytest

from app_version import APP_VERSION
from harness import driven, launch, screenshot, wait_for, window_info, windows_of_pid


def xprop(wid, prop):
    return subprocess.run(["xprop", "-id", wid, prop], capture_output=True, text=True).stdout


def test_window_is_frameless_500_by_600_with_a_minimum_size(profile):
    with launch(profile) as app:
        window = wait_for(lambda: next((w for w in windows_of_pid(app.pid) if w["mapped"]), None),
                          what="the window shown")
        assert (window["width"], window["height"]) == (500, 600)
        # GTK marks an undecorated window for the window manager through the Motif hints.
        motif = xprop(window["id"], "_MOTIF_WM_HINTS")
        assert "_MOTIF_WM_HINTS" in motif and motif.split("=")[1].split(",")[2].strip() == "0x0"
        assert "program specified minimum size: 380 by 400" in xprop(window["id"], "WM_NORMAL_HINTS")
        subprocess.run(["xdotool", "windowsize", window["id"], "200", "200"], check=True)
        time.sleep(0.5)
        shrunk = windows_of_pid(app.pid)[0]
        assert shrunk["width"] >= 380 and shrunk["height"] >= 400
        screenshot("shell-window")


@pytest.mark.parametrize("args, mapped", [
    (["--hidden"], False),
    (["--HIDDEN"], True),
    (["--hidden=1"], True),
    ([" --hidden"], True),
])
def test_hidden_argument_must_match_exactly(profile, args, mapped):
    with launch(profile, args) as app:
        window = app.main_window()
        shown = lambda: any(w["mapped"] for w in windows_of_pid(app.pid))  # noqa: E731
        if mapped:
            wait_for(shown, what="the window shown")
        else:
            time.sleep(1.5)  # long enough for start-up to have shown it, were it going to
            assert app.proc.poll() is None
            assert not shown()
            assert window["id"] in {w["id"] for w in windows_of_pid(app.pid)}


def test_page_renders_into_root_without_mac_class(profile):
    with driven(profile) as app:
        app.wait_for_script("return document.readyState === 'complete' && document.getElementById('root').childElementCount > 0",
                            what="the page rendered")
        assert app.execute("return document.documentElement.classList.contains('platform-mac')") is False
        assert app.execute("return document.title") == "Quillora"


def test_unknown_path_answers_the_entry_document(profile):
    with driven(profile) as app:
        result = app.execute_async("""const done = arguments[arguments.length - 1];
            fetch('/no/such/file.txt').then(async r => done([r.headers.get('content-type'), await r.text()]));""")
        assert result[0] == "text/html"
        assert '<div id="root"></div>' in result[1]


@pytest.mark.parametrize("request_text, error", [
    ("not json", "Malformed request: not a JSON object"),
    ("[1, 2]", "Malformed request: not a JSON object"),
    ('{"args": {}}', 'Malformed request: missing "cmd"'),
    ('{"cmd": "app.version", "args": 3}', 'Malformed request: "args" must be an object'),
    ('{"cmd": "sql.drop_everything"}', "Command sql.drop_everything is not allowed"),
    ('{"cmd": "no_such_command"}', "Unknown command: no_such_command"),
    ('{"cmd": "event.listen", "args": {"event": 5}}', 'Argument "event" must be text'),
    ('{"cmd": "event.unlisten", "args": {"event": "x"}}', 'Missing argument "id" (integer)'),
])
def test_bad_requests_get_an_error_text(profile, request_text, error):
    with driven(profile) as app:
        assert app.post_raw(request_text) == {"error": error}
        assert app.invoke("app.version") == {"ok": APP_VERSION}  # still answering


def test_large_requests_and_answers_arrive_whole(profile):
    """Requests over 64 KiB travel over the local origin instead of as messages."""
    path = profile.home / "Documents" / "large.txt"
    text = "Olá — 日本語 ✓ \"quoted\" \\ \n" * 20_000  # ~0.6 MB of mixed text
    with driven(profile) as app:
        assert app.invoke("fs.write_text_file", {"path": str(path), "contents": text}) == {"ok": None}
        assert path.read_text(encoding="utf-8") == text
        assert app.invoke("fs.read_text_file", {"path": str(path)}) == {"ok": text}
        padding = " " * 100_000
        assert app.post_raw("not json" + padding) == {"error": "Malformed request: not a JSON object"}
        assert app.post_raw('{"cmd": "sql.drop_everything"}' + padding) == {
            "error": "Command sql.drop_everything is not allowed"}
        assert app.invoke("fs.write_text_file", {"path": "/etc/large.txt", "contents": text}) == {
            "error": "Path is outside the allowed folders: /etc/large.txt"}
        # The road takes posted requests only.
        assert app.execute_async("""const done = arguments[arguments.length - 1];
            fetch('/__quillora_ipc').then(async r => done([r.status, await r.text()]));""") == [
            500, "Large requests are POSTed to /__quillora_ipc"]


def test_events_reach_listeners_until_unlisten(profile):
    with driven(profile) as app:
        app.execute("""window.__got = [];
            window.__quillora_ipc.receive = t => window.__got.push(JSON.parse(t));""")
        listener = app.invoke("event.listen", {"event": "ping"})["ok"]
        app.invoke("event.listen", {"event": "done"})
        assert app.invoke("event.emit", {"event": "ping", "payload": {"n": 1, "s": "</script>'\""}}) == {"ok": None}
        app.invoke("event.emit", {"event": "other", "payload": 2})
        got = app.wait_for_script("return window.__got.length ? window.__got : null", what="the event")
        assert got == [{"event": "ping", "payload": {"n": 1, "s": "</script>'\""}}]
        app.invoke("event.unlisten", {"event": "ping", "id": listener})
        app.invoke("event.emit", {"event": "ping", "payload": 3})
        app.invoke("event.emit", {"event": "done", "payload": None})  # delivered after the ping, were it delivered
        app.wait_for_script("return window.__got.length > 1", what="the event after it")
        assert app.execute("return window.__got.map(e => e.event)") == ["ping", "done"]


def test_local_storage_survives_a_restart(profile):
    with driven(profile) as app:
        app.execute("localStorage.setItem('theme', 'dark')")
        # WebKit writes local storage to disk up to half a second after a change.
        wait_for(lambda: (profile.local_storage_on_disk() or {}).get("theme") == "dark", what="the theme on disk")
    with driven(profile) as app:
        assert app.execute("return localStorage.getItem('theme')") == "dark"


def test_only_the_local_main_frame_gets_the_channel(profile):
    with driven(profile) as app:
        # The web extension's raw functions are taken in by the page's channel and not left on the page.
        assert app.execute("return [typeof window.__quillora_native, typeof window.__quillora_ipc.post]") == [
            "undefined", "function"]
        kinds = app.execute("""const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const inner = frame.contentWindow;
            const kinds = [inner.location.href, typeof inner.__quillora_native, typeof inner.__quillora_ipc];
            frame.remove();
            return kinds;""")
        assert kinds == ["about:blank", "undefined", "undefined"]


def test_main_frame_stays_on_the_local_origin(profile):
    with driven(profile) as app:
        app.execute("location.href = 'https://example.com/'")
        time.sleep(0.5)
        assert app.execute("return location.origin") == "quillora://localhost"


def mapped_top_levels():
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")
            and window_info(line.split()[0]).get("mapped")}


def test_right_click_on_the_page_shows_no_browser_menu(profile):
    with launch(profile) as app:
        window = wait_for(lambda: next((w for w in windows_of_pid(app.pid) if w["mapped"]), None),
                          what="the window shown")
        time.sleep(1)  # let the page render
        before = mapped_top_levels()
        subprocess.run(["xdotool", "mousemove", str(window["x"] + 250), str(window["y"] + 500), "click", "3"],
                       check=True)
        time.sleep(0.7)
        assert mapped_top_levels() == before


def test_font_stacks_keep_only_the_families_this_machine_has(profile):
    """Each font stack of the style sheet keeps its installed families, in order, and its generic one."""
    tokens = (Path(__file__).resolve().parents[2] / "frontend/src/lib/styles/tokens.css").read_text()
    stacks = dict(re.findall(r"^\s*(--font-[\w-]+):\s*(.+);$", tokens, re.M))
    listed = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True, check=True).stdout
    installed = {name.strip().lower() for line in listed.splitlines() for name in line.split(",")}
    generic = {"sans-serif", "serif", "monospace"}

    def narrowed(stack):
        families = [name.strip().strip('"') for name in stack.split(",")]
        return ", ".join(name if name in generic else f'"{name}"' for name in families
                         if name in generic or name.lower() in installed)

    assert len(stacks) == 5
    with driven(profile) as app:
        app.wait_for_script("return document.documentElement.style.length === 5", what="the stacks narrowed")
        for token, stack in stacks.items():
            assert app.execute(f"return document.documentElement.style.getPropertyValue('{token}')") == narrowed(stack)


def test_an_idle_palette_runs_no_animation_while_a_tip_holds(profile):
    """Between one tip's fade-in and the next tip, nothing on the idle palette animates, so the webview
    draws no frames; a tip still changes and fades in."""
    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.tip-text')", what="the palette's tips")
        first = app.execute("return document.querySelector('.tip-text').textContent")
        wait_for(lambda: app.execute("return document.getAnimations().length === 0"), 3.0,
                 what="a moment with no animation running")
        wait_for(lambda: app.execute("const tip = document.querySelector('.tip-text');"
                                     "return tip.textContent !== arguments[0] && "
                                     "tip.getAnimations().map(a => a.animationName).join() === 'tip-in'", first),
                 6.0, what="the next tip fading in")
