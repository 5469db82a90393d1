"""Acting on the page as a user does, shared by the end-to-end tests: elements found by what they show,
clicked through WebDriver (the click lands where the user would click), keys typed through the X
server into the focused main window, and screenshots once the page has painted."""
import subprocess
from pathlib import Path

from harness import screenshot, wait_for
from shell_desktop import main_window_of, xdotool

# What the user sees, measured in the page: text contrast against what is behind it, anything wider
# than the window (see page_checks.js).
CHECKS = (Path(__file__).parent / "page_checks.js").read_text()
# Colours are measured at rest, not halfway through a transition.
NO_MOTION = """if (!document.getElementById('no-motion')) {
    const style = document.createElement('style');
    style.id = 'no-motion';
    style.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; }';
    document.head.appendChild(style);
}"""


def elements(app, css, parent=None):
    path = f"/element/{parent}/elements" if parent else "/elements"
    return [next(iter(found.values())) for found in app._session("POST", path, {"using": "css selector", "value": css})]


def text_of(app, element):
    # The page's own rendered text: WebDriver's text command answers "" inside the top layer (menus).
    return app.element_text(element)


def find(app, css, text=None, timeout=10.0):
    """The first element matching `css` (and showing exactly `text`, when given), waited for."""
    # Looked up and compared in one script: a list taken first could go stale before its texts are read.
    def first():
        found = app.execute("const [css, text] = arguments;"
                            "return [...document.querySelectorAll(css)]"
                            ".find(e => text === null || e.innerText.trim() === text) || null;", css, text)
        return found and next(iter(found.values()))
    return wait_for(first, timeout, what=f"{css} {text or ''}")


def click(app, css, text=None):
    app._session("POST", f"/element/{find(app, css, text)}/click", {})


def press(app, *keys):
    """Real key presses through the X server, to the focused main window."""
    xdotool("windowfocus", "--sync", main_window_of(app.app_pid())["id"])
    subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)


def type_text(app, text):
    """Types `text` key by key into whatever has the focus in the main window."""
    xdotool("windowfocus", "--sync", main_window_of(app.app_pid())["id"])
    subprocess.run(["xdotool", "type", "--delay", "25", text], check=True)


def shot(app, name):
    """A screenshot once the page has painted what it shows now."""
    app.execute_async("const done = arguments[arguments.length - 1];"
                      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    return screenshot(name)


def open_settings(app):
    """From the palette, through its options menu."""
    click(app, ".options-trigger")
    click(app, ".options-item span:nth-child(2)", "Settings")  # its label: an update adds a badge beside it
    find(app, ".settings-tab", "Profile")


def check_view(app, name):
    """The view as shown now: no sideways scrolling in the smallest window (380x400), every text at
    4.5:1 or more in both themes; screenshots of both themes and of the smallest window."""
    app.execute(NO_MOTION)
    if not app.execute("return !!window.pageChecks"):
        app.execute(CHECKS)
    window = main_window_of(app.app_pid())["id"]
    try:
        xdotool("windowsize", window, "380", "400")
        app.wait_for_script("return innerWidth === 380 && innerHeight === 400", what="the smallest window")
        wide = app.execute("return pageChecks.sideways()")
        assert wide == [], f"{name} at 380x400: {wide}"
        shot(app, f"{name}-380x400")
    finally:
        xdotool("windowsize", window, "500", "600")
        app.wait_for_script("return innerWidth === 500 && innerHeight === 600", what="the window at 500x600")
    low = {}
    for theme in ("dark", "light"):
        app.execute("document.documentElement.dataset.theme = arguments[0]", theme)
        shot(app, f"{name}-{theme}")
        found = app.execute("return pageChecks.lowContrast(4.5)")
        if found:
            low[theme] = found
    app.execute("document.documentElement.dataset.theme = 'dark'")
    assert low == {}, f"{name}: low contrast {low}"
