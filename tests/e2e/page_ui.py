"""Acting on the page as a user does, shared by the end-to-end tests: elements found by what they show,
clicked through WebDriver (the click lands where the user would click), keys typed through the X
server into the focused main window, and screenshots once the page has painted."""
import subprocess

from harness import screenshot, wait_for
from shell_desktop import main_window_of, xdotool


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
