"""The palette, its dialogs and the settings by keyboard in the real window, with real key presses:
Enter and Space press the focused button and never open or delete the selected prompt behind it; Tab
from the search box reaches the list, where Enter opens and Delete asks; the focus goes back where the
user expects when the onboarding, a dialog or the settings close and after the start-at-log-on switch
is toggled; the settings' tabs move with the arrows; a toast keeps clear of the search box and the
title bar's buttons in the smallest window.
One app session, seeded as the view tests' is, serves every test of this file, in order."""
import subprocess
import time

import pytest

from harness import screenshot, wait_for
from test_views import Session, rows
from test_views import session as views_session  # noqa: F401  (the view tests' seeded session)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys], check=True)


class KeySession(Session):
    def focused(self):
        """What has the focus: its class, and its text when it is short."""
        return self.js("""const e = document.activeElement;
            return e === document.body ? 'body' : `${e.className}|${e.textContent.trim().slice(0, 40)}`""")

    def wait_focus(self, css, what):
        self.wait(f"return !!document.activeElement?.matches({css!r})", what)

    def at_palette(self):
        super().at_palette()
        self.wait("return !document.querySelector('.onboarding-overlay')", "the onboarding closed")

    def count(self):
        return rows(self.profile, "SELECT count(*) FROM prompts")[0][0]

    def nothing_opened(self):
        """Neither the use view nor a confirmation came up (given time to)."""
        time.sleep(0.4)
        return self.js("return !document.querySelector('.use-prompt, .confirm-modal')")


@pytest.fixture(scope="module")
def session(views_session):
    views_session.js("document.querySelector('.prompt-list').scrollTop = 0")
    return KeySession(views_session.app, views_session.profile)


def test_enter_and_space_press_the_focused_button_not_the_selected_prompt(session):
    s = session
    s.click(".search-input")
    s.wait_focus(".search-input", "the search box focused")
    # Tab goes to the list, Shift+Tab from there back through the header's buttons.
    key("Tab")
    s.wait_focus(".prompt-list", "the list focused")
    key("shift+Tab")
    s.wait_focus(".options-trigger", "the options button focused")
    key("Return")
    s.wait("return !!document.querySelector('.options-dropdown')", "the options menu open")
    assert s.nothing_opened()
    key("Escape")
    s.wait("return !document.querySelector('.options-dropdown')", "the menu closed")
    s.wait_focus(".options-trigger", "the focus back on the options button")

    key("Delete")
    assert s.nothing_opened()
    screenshot("keyboard-options-focused")

    # Space on the sort button opens its menu; Delete there asks nothing either.
    key("shift+Tab", "shift+Tab", "shift+Tab")
    s.wait_focus("[title='Sort by']", "the sort button focused")
    key("space")
    s.wait("return !!document.querySelector('.compact-dropdown-menu')", "the sort menu open")
    key("Escape")
    s.wait_focus("[title='Sort by']", "the focus back on the sort button")
    key("Delete", "Return")
    s.wait("return !!document.querySelector('.compact-dropdown-menu')", "the sort menu open again")
    assert s.nothing_opened()
    key("Escape")

    # A group header toggles on Enter; the card's actions button opens its menu.
    s.js("document.querySelector('.category-header').focus()")
    key("Return")
    s.wait("return document.querySelector('.category-header').classList.contains('collapsed')", "the group folded")
    key("Return")
    s.wait("return !document.querySelector('.category-header.collapsed')", "the group open again")
    s.js("document.querySelector('.prompt-item .btn-actions-trigger').focus()")
    key("Return")
    s.wait("return !!document.querySelector('.prompt-actions-dropdown')", "the actions menu open")
    key("Escape")
    s.wait("return !document.querySelector('.prompt-actions-dropdown')", "the actions menu closed")
    key("Delete")
    assert s.nothing_opened()


def test_the_list_opens_on_enter_and_asks_on_delete_from_the_keyboard(session):
    s = session
    s.at_palette()
    titles = s.titles()
    s.click(".search-input")
    key("Tab", "Down", "Return")
    s.wait(f"return document.querySelector('.use-prompt-title')?.textContent === {titles[1]!r}", "the second prompt open")
    key("Escape")
    s.at_palette()
    s.wait_focus(".search-input", "the search box focused again")
    # In the empty search box Delete has nothing to erase: it asks about the selected prompt.
    count = s.count()
    key("Delete")
    question = f'Delete "{titles[0]}"? This cannot be undone.'
    s.wait(f"return document.querySelector('.confirm-modal p')?.textContent === {question!r}", "the confirmation")
    key("Escape")
    s.at_palette()
    s.wait_focus(".search-input", "the focus back in the search box")
    assert s.count() == count


def test_the_focus_returns_to_the_opener_or_the_search_box_after_a_dialog(session):
    s = session
    s.at_palette()
    # Opened from a card's menu and cancelled: back on that card's actions button.
    s.click(".btn-actions-trigger", index=2)
    s.click(".prompt-actions-item", "Delete")
    s.wait("return !!document.querySelector('.confirm-modal')", "the confirmation")
    key("Escape")
    s.at_palette()
    s.wait("return document.activeElement === document.querySelectorAll('.btn-actions-trigger')[2]",
           "the focus on the card's actions button")

    # Confirmed: the card and its button are gone, the search box has the focus.
    s.click(".btn-actions-trigger", index=2)
    count = s.count()
    s.click(".prompt-actions-item", "Delete")
    s.click(".confirm-modal .btn-danger", "Delete")
    s.at_palette()
    wait_for(lambda: s.count() == count - 1, what="the prompt deleted")
    s.wait_focus(".search-input", "the search box focused after the deletion")
    assert s.focused() == "search-input|"


def test_the_focus_comes_back_after_the_tutorial_and_the_settings(session):
    s = session
    s.at_palette()
    s.click(".options-trigger")
    s.click(".options-item", "Tutorial")
    s.wait("return !!document.querySelector('.onboarding-overlay')", "the tutorial")
    s.click(".onboarding-actions .btn-secondary", "Skip")
    s.click(".btn-skip", "Skip")
    s.at_palette()
    s.wait_focus(".search-input", "the search box focused after the tutorial")
    screenshot("keyboard-after-tutorial")

    # The settings' tabs with the arrows, the switch by the keyboard, and back with Escape.
    s.click(".options-trigger")
    s.click(".options-item", "Settings")
    s.wait("return !!document.querySelector('.settings-tab.active')", "the settings")
    s.js("document.querySelector('.settings-tab.active').focus()")
    key("Right")
    s.wait("return document.activeElement?.textContent === 'Appearance' && "
           "document.querySelector('.settings-tab.active')?.textContent === 'Appearance'", "the Appearance tab by the arrow")
    key("Left", "Left")
    s.wait("return document.querySelector('.settings-tab.active')?.textContent === 'About'", "the last tab, wrapped")
    key("Home", "Right")
    s.wait("return document.querySelector('.settings-tab.active')?.textContent === 'Appearance'", "Appearance again")
    switch = "document.querySelector('.toggle-switch input')"
    s.wait(f"return {switch}.getAttribute('aria-busy') === 'false'", "the switch settled")
    before = s.js(f"return {switch}.checked")
    s.js(f"{switch}.focus()")
    key("space")
    s.wait(f"return {switch}.checked === {'false' if before else 'true'} && {switch}.getAttribute('aria-busy') === 'false'",
           "the switch toggled")
    assert s.js(f"return document.activeElement === {switch}")
    screenshot("keyboard-switch-toggled")
    key("space")
    s.wait(f"return {switch}.checked === {'true' if before else 'false'} && {switch}.getAttribute('aria-busy') === 'false'",
           "the switch back")
    assert s.js(f"return document.activeElement === {switch}")
    key("Escape")
    s.at_palette()
    s.wait_focus(".search-input", "the search box focused after the settings")


def test_a_toast_in_the_smallest_window_keeps_clear_of_the_search_box_and_the_title_bar(session):
    s = session
    s.at_palette()
    s.resize(380, 400)
    try:
        s.js("""window.toastBox = null;
            const observer = new MutationObserver(() => {
                const toast = document.querySelector('.toast');
                if (!toast) return;
                observer.disconnect();
                const t = toast.getBoundingClientRect();
                window.toastBox = {covered: [...document.querySelectorAll('.titlebar-btn, .search-wrapper')].filter(e => {
                    const r = e.getBoundingClientRect();
                    return t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom;
                }).map(e => e.className)};
            });
            observer.observe(document.body, {childList: true, subtree: true});""")
        s.click(".btn-actions-trigger", index=0)
        s.click(".prompt-actions-item", "Duplicate")
        seen = s.wait("return window.toastBox", "the toast")
        screenshot("keyboard-toast-380x400")
        assert seen["covered"] == []
    finally:
        s.resize(500, 600)
