"""Acting on the page as a user does, shared by the end-to-end tests: elements found by what they show,
clicked through WebDriver (the click lands where the user would click), keys pressed and typed through
the X server, the app's database and files as a test reads them, and screenshots once the page has
painted. Test modules share helpers through here, never by importing each other."""
import json
import sqlite3
import subprocess
import time
from pathlib import Path

from harness import PAGE_URL, screenshot, wait_for
from shell_desktop import click_element, main_window_of, xdotool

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
    """The first element matching `css` (and showing exactly `text`, when given, spacing aside), waited for."""
    # Looked up and compared in one script: a list taken first could go stale before its texts are read.
    def first():
        found = app.execute("const [css, text] = arguments;"
                            "return [...document.querySelectorAll(css)]"
                            ".find(e => text === null || e.innerText.replace(/\\s+/g, ' ').trim() === text) || null;",
                            css, text)
        return found and next(iter(found.values()))
    return wait_for(first, timeout, what=f"{css} {text or ''}")


def click(app, css, text=None):
    app._session("POST", f"/element/{find(app, css, text)}/click", {})


def focus_window(app):
    window = main_window_of(app.app_pid())
    xdotool("windowfocus", "--sync", window["id"])
    return window


def key(*keys):
    """Real key presses through the X server, to whichever window has the focus."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys], check=True)


# Counts the page's key-downs of the right Shift key, which no view uses: the sentinel of `keys_handled`.
SENTINEL_KEYS = """const seen = window.__sentinelKeys ??= {count: 0};
if (!seen.listening) {
  addEventListener('keydown', (e) => { if (e.code === 'ShiftRight') seen.count++; }, true);
  seen.listening = true;
}
return seen.count;"""


def keys_handled(app):
    """Returns once the page has handled every key pressed before: a sentinel key goes after them, and
    the page gets keys in order, each one's updates rendered before the next. What "nothing happened"
    checks wait for, rather than a guess of time."""
    before = app.execute(SENTINEL_KEYS)
    focus_window(app)
    key("Shift_R")
    app.wait_for_script(f"return window.__sentinelKeys.count > {before}", what="the sentinel key")


def press(app, *keys):
    """Real key presses through the X server, to the focused main window."""
    focus_window(app)
    subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)


def type_text(app, text):
    """Types `text` key by key into whatever has the focus in the main window."""
    focus_window(app)
    subprocess.run(["xdotool", "type", "--delay", "25", text], check=True)


def type_into(app, selector, text, index=0):
    """Types into a field through the X server and waits until the page has it all: keys arrive
    asynchronously, so moving the focus earlier would send the last ones elsewhere."""
    app.execute("document.querySelectorAll(arguments[0])[arguments[1]].focus()", selector, index)
    type_text(app, text)
    app.wait_for_script("return document.querySelectorAll(arguments[0])[arguments[1]].value.endsWith(arguments[2])"
                        .replace("arguments[0]", repr(selector)).replace("arguments[1]", str(index))
                        .replace("arguments[2]", repr(text)), what=f"{text!r} typed into {selector}")


def replace_content(app, text):
    """Replaces the editor's content by typing."""
    app.execute("document.querySelector('.content-textarea').focus()")
    key("ctrl+a")
    type_text(app, text)
    app.wait_for_script(f"return document.querySelector('.content-textarea').value === {text!r}", what="the typed content")


def palette_titles(app):
    return app.execute("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")


def wait_palette(app, title):
    app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
    wait_for(lambda: title in palette_titles(app), what=f"{title} in the palette")


def open_editor_of(app, title):
    app.execute("""const item = [...document.querySelectorAll('.prompt-item')]
        .find(e => e.querySelector('.prompt-title').textContent === arguments[0]);
        item.querySelector('.btn-actions-trigger').click();""", title)
    click(app, ".prompt-actions-item", "Edit")
    app.wait_for_script("return document.querySelector('.title-input')?.value === arguments[0]".replace(
        "arguments[0]", repr(title)), what="the editor of " + title)


def signed_in(app, service, address, ready=".palette", timeout=20, what="the palette"):
    """The stored sign-in a verified code leaves (the sign-in dialog has its own tests), then a reload, until
    `ready` is in the page."""
    token, user = service.sign_in(address)
    app.execute("localStorage.setItem('community_access_token', arguments[0]);"
                "localStorage.setItem('community_user', arguments[1]);", token, json.dumps(user))
    app.navigate(PAGE_URL)
    app.wait_for_script(f"return !!document.querySelector('{ready}')", timeout, what)
    return token


def rows(profile, query, *values):
    """Rows of the app's database, read from its file."""
    with sqlite3.connect(profile.config_dir / "quillora.db") as db:
        return db.execute(query, values).fetchall()


def shortcuts_file(profile):
    path = profile.config_dir / "shortcuts.json"
    return path.read_text() if path.exists() else None


def shortcut_part(app, label, part):
    """An element (`.shortcut-keys` or `.shortcut-reset`) of the settings' shortcut entry `label`."""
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


# The views' seeded library: categories in no particular order, one too long for a badge, tags too long
# for a narrow card, a snippet and a saved version.
DB = "sqlite:quillora.db"
LONG_CATEGORY = "Research notes for the quarterly planning"


def sql(app, query, values=()):
    answer = app.invoke("sql.execute", {"db": DB, "query": query, "values": list(values)})
    assert "ok" in answer, answer


def seed_views(app):
    assert "ok" in app.invoke("sql.load", {"db": DB})
    categories = ["Writing", "dev", LONG_CATEGORY, None]
    for i in range(12):
        tags = ["review", "a tag far too long to fit on the card of the narrowest window"] if i % 2 else []
        sql(app, "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, category) VALUES (?, ?, ?, ?, 1, ?, ?)",
            [f"p{i:02}", f"Prompt {i:02} with a title too long for one line of the narrow window",
             "Dear {{name}}, " * 6, json.dumps(tags), 100 + i, categories[i % 4]])
    sql(app, "INSERT INTO snippets (id, name, content, description, created_at, updated_at) VALUES ('s1', 'sig', 'Regards', 'A signature', 1, 1)")
    sql(app, "INSERT INTO prompt_history (id, prompt_id, title, content, tags, category, optional_blocks, saved_at) "
             "VALUES ('h1', 'p00', 'Earlier', 'An earlier version', '[]', NULL, '[]', ?)", [int(time.time() * 1000)])


class Session:
    """An app session as the view tests drive it: script in the page, real pointer clicks."""

    def __init__(self, app, profile):
        self.app = app
        self.profile = profile

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def wait(self, script, what, timeout=10.0):
        return self.app.wait_for_script(script, timeout, what)

    def focus(self):
        window = main_window_of(self.app.app_pid())
        xdotool("windowfocus", "--sync", window["id"])

    def click(self, selector, text=None, index=0):
        click_element(self.app, selector, text, index)

    def at_palette(self):
        self.wait("return !!document.querySelector('.palette') && !document.querySelector('.modal-overlay')", "the palette")

    def titles(self):
        return self.js("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")

    def open_actions_of(self, index):
        """Opens the actions menu of the index-th rendered card (-1: the last) with real clicks."""
        count = self.js("return document.querySelectorAll('.prompt-item').length")
        index = index % count
        self.click(".btn-actions-trigger", index=index)
        self.wait("return !!document.querySelector('.prompt-actions-dropdown')", "the actions menu")
        return self.js("return document.querySelectorAll('.prompt-item .prompt-title')[arguments[0]].textContent", index)

    def load_checks(self):
        if not self.js("return !!window.pageChecks"):
            self.js(CHECKS)

    def checks(self, script):
        self.load_checks()
        return self.js(f"return pageChecks.{script}")

    def resize(self, width, height):
        window = main_window_of(self.app.app_pid())
        xdotool("windowsize", window["id"], str(width), str(height))
        self.wait(f"return innerWidth === {width} && innerHeight === {height}", f"the window at {width}x{height}")
