"""The views as a user meets them in the real window, with real pointer clicks and key presses: menus
that take their own clicks and open whole, one at a time; keys that belong to an open dialog; the
keyboard path through the category picker; the focus back in the search box when the window is shown;
every view (the settings' tabs and the sign-in dialog too) without sideways scrolling from 380x400 to
500x600; readable text in both themes.
One app session serves every test of this file, in order."""
import time

import pytest

from harness import screenshot, wait_for
from page_ui import LONG_CATEGORY, NO_MOTION, key, keys_handled, rows, type_text
from shell_desktop import main_window_of, move_pointer, wait_mapped, xdotool


@pytest.fixture(scope="module")
def session(views_session):
    return views_session


def test_sort_and_category_menus_are_chosen_by_a_click(session):
    s = session
    s.click(".compact-dropdown-trigger[title='Sort by']")
    s.wait("return !!document.querySelector('.compact-dropdown-menu')", "the sort menu")
    screenshot("views-sort-menu")
    s.click(".compact-dropdown-item", "Name")
    s.wait("return localStorage.getItem('sortOption') === 'name'", "the name sort stored")
    assert s.js("return !document.querySelector('.compact-dropdown-menu') && !!document.querySelector('.palette')")
    # Groups in reading order, whatever the system locale: "dev" before "Writing".
    groups = s.js("return [...document.querySelectorAll('.category-name')].map(e => e.textContent)")
    assert groups[:2] == ["dev", LONG_CATEGORY], groups

    s.click(".compact-dropdown-trigger[title='Filter by category']")
    s.click(".compact-dropdown-item", "Writing")
    s.wait("return document.querySelector('.compact-dropdown-badge')?.textContent === 'Writing'", "the filter's badge")
    assert s.js("return localStorage.getItem('categoryFilter')") == "Writing"
    assert set(s.js("return [...document.querySelectorAll('.category-badge')].map(e => e.textContent)")) == {"Writing"}

    s.click(".compact-dropdown-trigger[title='Filter by category']")
    s.click(".compact-dropdown-item", LONG_CATEGORY)
    s.wait(f"return document.querySelector('.compact-dropdown-badge')?.textContent === {LONG_CATEGORY!r}", "the long badge")
    width, full = s.js("const b = document.querySelector('.compact-dropdown-badge'); return [b.getBoundingClientRect().width, b.scrollWidth]")
    assert width <= 60 < full  # cut, with an ellipsis
    screenshot("views-filter-badge")

    s.click(".compact-dropdown-trigger[title='Filter by category']")
    s.click(".compact-dropdown-item", "All")
    s.wait("return !document.querySelector('.compact-dropdown-badge')", "the filter cleared")
    assert s.js("return localStorage.getItem('categoryFilter')") is None


def test_one_actions_menu_at_a_time_and_the_last_cards_menu_is_whole(session):
    s = session
    s.open_actions_of(0)
    # A card whose trigger the open menu does not cover.
    s.click(".btn-actions-trigger", index=3)
    s.wait("return document.querySelectorAll('.btn-actions-trigger[aria-expanded=\"true\"]').length === 1 &&"
           " document.querySelectorAll('.btn-actions-trigger')[3].getAttribute('aria-expanded') === 'true'", "the other menu only")
    assert s.js("return document.querySelectorAll('.prompt-actions-dropdown').length") == 1
    key("Escape")
    s.wait("return !document.querySelector('.prompt-actions-dropdown')", "the menu closed")

    # The last card, at the window's bottom edge: the menu opens upward, every entry in sight.
    s.js("document.querySelector('.prompt-list').scrollTop = 1e6")
    time.sleep(0.2)
    title = s.open_actions_of(-1)
    placement = s.js("""const menu = document.querySelector('.prompt-actions-dropdown');
        const entries = [...menu.querySelectorAll('.prompt-actions-item')].map(e => e.getBoundingClientRect());
        return [menu.dataset.side, entries.every(r => r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth),
                [...menu.querySelectorAll('.prompt-actions-item')].map(e => e.textContent)]""")
    assert placement == ["above", True, ["Edit", "Improve with AI", "Duplicate", "Publish to Community", "Delete"]]
    screenshot("views-last-card-menu")

    count = rows(s.profile, "SELECT count(*) FROM prompts")[0][0]
    s.click(".prompt-actions-item", "Duplicate")
    s.wait("return document.querySelector('.toast')?.textContent === 'Prompt duplicated!'", "the duplicate's toast")
    wait_for(lambda: rows(s.profile, "SELECT count(*) FROM prompts")[0][0] == count + 1, what="the copy stored")

    s.js("document.querySelector('.prompt-list').scrollTop = 1e6")
    time.sleep(0.2)
    title = s.open_actions_of(-1)
    s.click(".prompt-actions-item", "Edit")
    s.wait(f"return document.querySelector('.title-input')?.value === {title!r}", "the editor of the last card")
    key("Escape")
    s.at_palette()


def test_an_open_delete_confirmation_owns_the_keys(session):
    s = session
    s.js("document.querySelector('.prompt-list').scrollTop = 1e6")
    time.sleep(0.2)
    title = s.open_actions_of(-1)
    s.click(".prompt-actions-item", "Delete")
    s.wait("return !!document.querySelector('.confirm-modal')", "the confirmation")
    count = rows(s.profile, "SELECT count(*) FROM prompts")[0][0]
    key("Return", "Down", "Delete", "ctrl+p")
    keys_handled(s.app)
    assert s.js("return [!!document.querySelector('.confirm-modal'), !!document.querySelector('.use-prompt')]") == [True, False]
    assert rows(s.profile, "SELECT count(*), sum(is_pinned) FROM prompts") == [(count, 0)]
    key("Escape")
    s.at_palette()
    assert title in s.titles() or rows(s.profile, "SELECT count(*) FROM prompts WHERE title = ?", title)[0][0] > 0

    s.js("document.querySelector('.prompt-list').scrollTop = 1e6")
    time.sleep(0.2)
    title = s.open_actions_of(-1)
    s.click(".prompt-actions-item", "Delete")
    s.click(".confirm-modal .btn-danger", "Delete")
    s.at_palette()
    wait_for(lambda: rows(s.profile, "SELECT count(*) FROM prompts")[0][0] == count - 1, what="the prompt deleted")
    assert s.js("return !document.querySelector('.use-prompt')")


def test_the_search_box_has_the_focus_again_after_a_hide_and_show(session):
    s = session
    # A click on the empty end of the footer leaves the focus nowhere.
    x, y = s.js("const r = document.querySelector('.palette-footer').getBoundingClientRect(); return [r.right - 12, r.top + r.height / 2]")
    window = main_window_of(s.app.app_pid())
    move_pointer(window["x"] + round(x), window["y"] + round(y))
    xdotool("click", "1")
    s.wait("return document.activeElement === document.body", "the focus nowhere")
    pid = s.app.app_pid()
    xdotool("key", "ctrl+1")
    wait_mapped(pid, False)
    xdotool("key", "ctrl+1")
    wait_mapped(pid, True)
    s.wait("return document.activeElement?.className === 'search-input'", "the search box focused")


def test_the_category_picker_by_keyboard_alone(session):
    s = session
    s.focus()
    key("ctrl+n")
    s.wait("return document.activeElement?.className === 'title-input'", "the new prompt's title")
    type_text(s.app, "Keyboard only")
    key("Tab")
    s.wait("return document.activeElement?.classList.contains('category-select-trigger')", "the picker's trigger focused")
    key("Return")
    s.wait("return document.activeElement?.className === 'category-select-search'", "the list open")
    key("Down", "Down")
    chosen = s.wait("return document.querySelector('.category-select-item.active')?.textContent", "an entry highlighted")
    screenshot("views-category-keyboard")
    key("Return")
    s.wait(f"return document.querySelector('.category-select-value')?.textContent === {chosen!r}", "the entry chosen")
    assert s.js("return [!!document.querySelector('.category-select-dropdown'), document.activeElement.classList.contains('category-select-trigger')]") == [False, True]

    key("space")
    s.wait("return !!document.querySelector('.category-select-dropdown')", "the list open again")
    key("Up", "Escape")
    s.wait("return !document.querySelector('.category-select-dropdown')", "the list closed")
    assert s.js("return [document.querySelector('.category-select-value').textContent, document.activeElement.classList.contains('category-select-trigger')]") == [chosen, True]
    assert s.js("return !!document.querySelector('.editor-compact')")  # Escape closed only the list

    key("Tab")
    s.wait("return document.activeElement?.className === 'content-textarea'", "the content focused")
    type_text(s.app, "Typed without a mouse")
    key("ctrl+s")
    s.at_palette()
    assert rows(s.profile, "SELECT content, category FROM prompts WHERE title = 'Keyboard only'") == [("Typed without a mouse", chosen)]


SETTINGS_TABS = ["Profile", "Appearance", "Shortcuts", "API Keys"]
VIEWS = ["palette", "palette-flat", "use", "editor", "history", "snippets",
         *(f"settings-{tab.lower()}" for tab in SETTINGS_TABS), "sign-in", "export"]


def open_settings(s, tab):
    s.click(".options-trigger")
    s.click(".options-item", "Settings")
    s.wait("return !!document.querySelector('.settings-tabs')", "the settings' tabs")
    s.click(".settings-tab", tab)
    s.wait(f"return document.querySelector('.settings-tab.active')?.textContent === {tab!r}", f"the {tab} tab")


def open_view(s, name):
    """Opens a view from the palette, by keys and clicks."""
    s.at_palette()
    s.focus()
    if name == "palette-flat":
        s.click(".search-input")
        type_text(s.app, "Prompt")
        s.wait("return !!document.querySelector('.prompt-tags')", "the flat list")
    elif name == "use":
        s.click(".prompt-item")
        s.wait("return !!document.querySelector('.use-prompt')", "the use view")
    elif name in ("editor", "history"):
        s.js("document.querySelector('.prompt-list').scrollTop = 0")
        s.open_actions_of(0)
        s.click(".prompt-actions-item", "Edit")
        s.wait("return !!document.querySelector('.editor-compact')", "the editor")
        if name == "history":
            s.click(".btn-history")
            s.wait("return !!document.querySelector('.history-panel')", "the history panel")
        else:
            s.click(".btn-toolbar", "☑ Optional")
            s.click(".btn-toolbar", "☑ Optional")
            s.wait("return document.querySelectorAll('.block-row').length === 2", "two blocks")
    elif name.startswith("settings-"):
        open_settings(s, next(tab for tab in SETTINGS_TABS if name == f"settings-{tab.lower()}"))
    elif name == "sign-in":
        open_settings(s, "Profile")
        s.click(".settings-content button", "Sign In")
        s.wait("return document.activeElement?.id === 'login-email'", "the sign-in dialog, its address field focused")
    elif name == "snippets":
        s.click(".options-trigger")
        s.click(".options-item", "Snippets")
        # The view's code loads on first use.
        s.wait("return !!document.querySelector('.btn-new-snippet')", "the snippets view")
        s.click(".btn-new-snippet")
        s.wait("return !!document.querySelector('.snippet-form')", "the snippet form")
    elif name == "export":
        s.click(".options-trigger")
        s.click(".options-item", "Export")
        s.wait("return !!document.querySelector('.export-modal')", "the export dialog")


def close_view(s, name):
    if name == "export":  # Escape would hide the window
        s.click(".export-cancel")
        s.wait("return !document.querySelector('.export-modal')", "the export dialog closed")
    elif name == "palette-flat":
        s.js("document.querySelector('.search-input').focus()")
        key("ctrl+a", "BackSpace")
    elif name in ("history", "snippets"):
        key("Escape", "Escape")
    elif name != "palette":
        key("Escape")
    s.at_palette()
    s.wait("return document.querySelector('.search-input').value === ''", "the search cleared")


def low_contrast_in_both_themes(s):
    found = {}
    for theme in ("dark", "light"):
        s.js("document.documentElement.dataset.theme = arguments[0]", theme)
        low = s.checks("lowContrast(4.5)")
        if low:
            found[theme] = low
    s.js("document.documentElement.dataset.theme = 'dark'")
    return found


@pytest.mark.parametrize("view", VIEWS)
def test_each_view_fits_every_window_size_and_reads_in_both_themes(session, view):
    s = session
    s.js(NO_MOTION)  # colours are measured at rest, not halfway through a transition
    open_view(s, view)
    try:
        for width, height in ((380, 400), (440, 520), (500, 600)):
            s.resize(width, height)
            assert s.checks("sideways()") == [], f"{view} at {width}x{height}"
            if width == 380:
                screenshot(f"views-{view}-380x400")
    finally:
        s.resize(500, 600)

    # Every button, badge and toast text at 4.5:1 or more against what is behind it.
    assert low_contrast_in_both_themes(s) == {}
    if view == "palette":
        s.open_actions_of(0)
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
        s.click(".compact-dropdown-trigger[title='Sort by']")
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
    elif view == "editor":
        s.click(".btn-toolbar", "@ Snippet")
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
        s.click(".category-select-trigger")
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
    elif view == "settings-appearance":
        # The voice-input languages: a menu in the page's theme, whole in the smallest window; Escape
        # closes the menu, not the view.
        s.resize(380, 400)
        s.click(".setting-select .compact-dropdown-trigger")
        s.wait("return !!document.querySelector('.compact-dropdown-menu')", "the voice-language menu")
        screenshot("views-settings-voice-menu-380x400")
        assert s.checks("sideways()") == []
        assert s.js("""const r = document.querySelector('.compact-dropdown-menu').getBoundingClientRect();
            return r.top >= 0 && r.bottom <= innerHeight""")
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
        s.wait("return !document.querySelector('.compact-dropdown-menu') && !!document.querySelector('.settings')", "the menu closed")
        s.resize(500, 600)
    elif view == "settings-shortcuts":
        # Recording: its "Press keys..." readable; Escape stops it and leaves the view open.
        s.click(".shortcut-keys.editable")
        s.wait("return !!document.querySelector('.shortcut-keys.recording')", "the recording")
        assert low_contrast_in_both_themes(s) == {}
        key("Escape")
        s.wait("return !document.querySelector('.recording') && !!document.querySelector('.settings')", "the recording stopped")
    elif view == "sign-in":
        # The error step too: the harness gives the app a service address that refuses connections.
        type_text(s.app, "ana@example.com")
        key("Return")
        s.wait("return document.querySelector('.login-modal h2')?.textContent === 'Something went wrong'", "the error step")
        s.resize(380, 400)
        assert s.checks("sideways()") == []
        screenshot("views-sign-in-error-380x400")
        s.resize(500, 600)
        assert low_contrast_in_both_themes(s) == {}
    close_view(s, view)


def test_the_toast_is_readable_in_both_themes_and_leaves_the_title_bar_free(session):
    s = session
    s.js(NO_MOTION)
    s.load_checks()  # before the toast: it lives 0.8 s
    # Measured in the page the moment the toast appears.
    s.js("""window.toastSeen = null;
        const observer = new MutationObserver(() => {
            const toast = document.querySelector('.toast');
            if (!toast) return;
            observer.disconnect();
            const ratios = ['dark', 'light'].map(theme => {
                document.documentElement.dataset.theme = theme;
                return pageChecks.contrast('.toast');
            });
            document.documentElement.dataset.theme = 'dark';
            const t = toast.getBoundingClientRect();
            const overlap = [...document.querySelectorAll('.titlebar-btn')].some(b => {
                const r = b.getBoundingClientRect();
                return t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom; });
            window.toastSeen = {text: toast.textContent, ratios, overlap};
        });
        observer.observe(document.body, {childList: true, subtree: true});""")
    s.open_actions_of(0)
    s.click(".prompt-actions-item", "Duplicate")
    seen = s.wait("return window.toastSeen", "the toast")
    screenshot("views-toast")
    assert seen["text"] == "Prompt duplicated!"
    assert min(seen["ratios"]) >= 4.5, seen["ratios"]
    assert seen["overlap"] is False
