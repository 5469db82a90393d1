"""The community library in the real window against the real quillora-service, seeded through its API by
other users: paging to the end of the list, search, sort and category; voting (signed out it asks for a
sign-in, done with the code from the outbox); import; fill and copy; publishing and withdrawing from the
palette and the editor; the starter refusal; editing and deleting in My Published; the blocked screen
and voting switched off; a publication waiting for a sign-in done by the next one, from the settings.
One app session serves the tests of this file, in order."""
import json
import sqlite3
import time
from pathlib import Path

import pytest

from app_version import APP_VERSION
from harness import Profile, driven, screenshot, wait_for
import page_ui as ui
from shell_desktop import clipboard_text, click_element, main_window_of, move_pointer, wait_mapped, xdotool
from web_service import DEFAULT_APP_CONFIG, WebService

DB = "sqlite:quillora.db"
CHECKS = (Path(__file__).parent / "page_checks.js").read_text()
ADDRESS = "dana@example.com"
SEEDED = 95
CATEGORIES = ["Writing", "Dev", None]
SPECIAL_TITLE = "Tips & tricks: C# at 100% +1"


def seeded_title(i):
    return f"Seeded {CATEGORIES[i % 3] or 'plain'} prompt {i:02}"


def seed_service(service):
    """95 prompts by two other users in two categories (and none), with votes on the first ones."""
    tokens = []
    for address, name in (("bob@example.com", "Bob"), ("carol@example.com", "Carol")):
        token, _ = service.sign_in(address)
        assert service.request("PATCH", "/auth/me", {"displayName": name}, token)[0] == 200
        tokens.append(token)
    ids = []
    for i in range(SEEDED):
        title = SPECIAL_TITLE if i == SEEDED - 1 else seeded_title(i)
        body = {"title": title, "content": f"Seeded content {i:02}: write about {{{{topic}}}} with care.",
                "tags": ["seed", f"n{i:02}"] + (["extra1", "extra2"] if i % 5 == 0 else []),
                "category": CATEGORIES[i % 3], "optionalBlocks": [], "language": "pt-BR"}
        status, reply = service.request("POST", "/community/publish", body, tokens[i % 2])
        assert status == 200, reply
        ids.append(reply["data"]["id"])
    for i in range(6):
        for token in tokens:
            assert service.request("POST", "/community/vote", {"promptId": ids[i], "value": 1 if i < 4 else -1}, token)[0] == 200
    return ids, tokens


class Session:
    def __init__(self, app, profile, service, ids, tokens):
        self.app, self.profile, self.service, self.ids, self.tokens = app, profile, service, ids, tokens

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def wait(self, script, what, timeout=15.0):
        return self.app.wait_for_script(script, timeout, what)

    def click(self, selector, text=None, index=0):
        click_element(self.app, selector, text, index)

    def focus(self):
        xdotool("windowfocus", "--sync", main_window_of(self.app.app_pid())["id"])

    def rows(self, query, *values):
        with sqlite3.connect(self.profile.config_dir / "quillora.db") as db:
            return db.execute(query, values).fetchall()

    def sql(self, query, values=()):
        answer = self.app.invoke("sql.execute", {"db": DB, "query": query, "values": list(values)})
        assert "ok" in answer, answer

    def titles(self):
        return self.js("return [...document.querySelectorAll('.community-card-title')].map(e => e.textContent)")

    def card_index(self, title):
        titles = self.titles()
        assert title in titles, f"{title!r} not among {titles[:5]}..."
        return titles.index(title)

    def watch_toasts(self):
        """Records every toast's text as it appears: a toast lives 0.8 s, often less than a look takes."""
        self.js("""if (!window.toastsSeen) {
            window.toastsSeen = [];
            new MutationObserver(() => {
                const toast = document.querySelector('.toast');
                if (toast && window.toastsSeen.at(-1) !== toast.textContent) window.toastsSeen.push(toast.textContent);
            }).observe(document.body, {childList: true, subtree: true, characterData: true});
        }""")

    def toast(self, text):
        """Waits for a toast with `text` shown since the last one waited for."""
        self.watch_toasts()
        self.wait(f"return window.toastsSeen.includes({text!r}) || document.querySelector('.toast')?.textContent === {text!r}",
                  f"the toast {text!r}")
        self.js("window.toastsSeen = window.toastsSeen.filter(t => t !== arguments[0])", text)

    def token(self):
        return self.js("return localStorage.getItem('community_access_token')")

    def at_palette(self):
        self.wait("return !!document.querySelector('.palette') && !document.querySelector('.modal-overlay')", "the palette")

    def open_community(self):
        self.at_palette()
        self.click(".explore-link")
        self.wait("return document.querySelectorAll('.community-card').length > 0", "the community list")

    def back_to_palette(self):
        self.click(".community .btn-back")
        self.at_palette()

    def checks(self, script):
        if not self.js("return !!window.pageChecks"):
            self.js(CHECKS)
        return self.js(f"return pageChecks.{script}")

    def fits_and_reads(self, name, beside=None):
        """No sideways scroll at 380x400, readable text in both themes (`beside`: another feature's
        element on screen, measured by its own tests); screenshots of both."""
        window = main_window_of(self.app.app_pid())
        try:
            xdotool("windowsize", window["id"], "380", "400")
            self.wait("return innerWidth === 380 && innerHeight === 400", "the window at 380x400")
            assert self.checks("sideways()") == [], name
            for theme in ("dark", "light"):
                self.js("document.documentElement.dataset.theme = arguments[0]", theme)
                screenshot(f"community-{name}-{theme}")
                if beside:
                    self.js("document.querySelector(arguments[0]).style.visibility = 'hidden'", beside)
                assert self.checks("lowContrast(4.5)") == [], f"{name} in the {theme} theme"
                if beside:
                    self.js("document.querySelector(arguments[0]).style.visibility = ''", beside)
        finally:
            self.js("document.documentElement.dataset.theme = 'dark'")
            xdotool("windowsize", window["id"], "500", "600")
            self.wait("return innerWidth === 500 && innerHeight === 600", "the window at 500x600")


@pytest.fixture(scope="module")
def session():
    profile = Profile()
    service = WebService()
    try:
        service.start()
        ids, tokens = seed_service(service)
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 20, "the palette")
            assert "ok" in app.invoke("sql.load", {"db": DB})
            app.execute("localStorage.setItem('theme', 'dark'); localStorage.setItem('hasSeenOnboarding', 'true');"
                        "localStorage.setItem('lastSeenVersion', arguments[0])", APP_VERSION)
            wait_mapped(app.app_pid(), True)
            s = Session(app, profile, service, ids, tokens)
            s.focus()
            yield s
    finally:
        service.remove()
        profile.remove()


def reload(s):
    s.js("setTimeout(() => location.reload(), 0)")
    time.sleep(0.5)
    s.wait("return !!document.querySelector('.palette')", "the palette after a reload", 20)
    s.js(ui.NO_MOTION)
    s.watch_toasts()
    s.focus()


def test_paging_to_the_end_then_search_sort_and_category(session):
    s = session
    reload(s)
    s.open_community()
    # Each card says its place (aria-posinset); the titles are gathered by place while the wheel
    # scrolls the list to its end.
    seen = {}
    shown = "return [...document.querySelectorAll('.community-card')].map(c => [c.getAttribute('aria-posinset'), c.querySelector('.community-card-title').textContent])"
    box = s.js("const r = document.querySelector('.community-list').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]")
    window = main_window_of(s.app.app_pid())
    move_pointer(window["x"] + round(box[0]), window["y"] + round(box[1]))
    for _ in range(200):
        for place, title in s.js(shown):
            assert seen.setdefault(int(place), title) == title, f"place {place} changed its card"
        if s.js("return !!document.querySelector('.community-end')") and len(seen) == SEEDED:
            break
        xdotool("click", "--repeat", "4", "--delay", "20", "5")
    s.wait("return !!document.querySelector('.community-end')", "No more prompts")
    assert sorted(seen) == list(range(1, SEEDED + 1))
    assert len(set(seen.values())) == SEEDED  # no card twice
    assert s.js("return document.querySelector('.community-end').textContent") == "No more prompts"
    assert s.js("return document.querySelector('.community-card').getAttribute('aria-setsize')") == str(SEEDED)
    s.service.wait_for_request("GET", "/community/prompts", 4)
    time.sleep(0.3)
    assert len(s.service.requests("GET", "/community/prompts")) == 4  # 30 + 30 + 30 + 5, each asked once
    screenshot("community-list-end")

    # A search with &, #, % and + reaches the service as typed.
    s.click(".community .search-input")
    ui.type_text(s.app, "C# at 100% +1")
    s.wait(f"return JSON.stringify([...document.querySelectorAll('.community-card-title')].map(e => e.textContent)) === {json.dumps(json.dumps([SPECIAL_TITLE]))}",
           "the one match")
    ui.press(s.app, "ctrl+a", "BackSpace")
    s.wait("return document.querySelectorAll('.community-card').length > 1", "the whole list again")

    s.click(".compact-dropdown-trigger[title='Sort by']")
    s.click(".compact-dropdown-item", "New")
    s.wait("return document.querySelector('.compact-dropdown-trigger[title=\"Sort by\"] .filter-badge')?.textContent === 'New'", "the sort badge")
    s.wait(f"return document.querySelector('.community-card-title')?.textContent === {SPECIAL_TITLE!r}", "the newest first")

    s.click(".compact-dropdown-trigger[title='Filter by category']")
    s.click(".compact-dropdown-item", "Writing")
    s.wait("return document.querySelector('.community .search-input').placeholder === 'Search in Writing...'", "the category chosen")
    s.wait("const t = [...document.querySelectorAll('.community-card-title')].map(e => e.textContent);"
           "return t.length > 1 && t.every(x => x.startsWith('Seeded Writing'))", "only Writing prompts")
    s.click(".compact-dropdown-trigger[title='Filter by category']")
    s.click(".compact-dropdown-item", "All Categories")
    s.click(".compact-dropdown-trigger[title='Sort by']")
    s.click(".compact-dropdown-item", "Top")
    s.wait("return !document.querySelector('.filter-badge')", "the filters cleared")
    s.fits_and_reads("list")


def test_a_signed_out_vote_asks_for_a_sign_in_then_votes_and_votes_again(session):
    s = session
    top = s.card_index(seeded_title(0))
    score = lambda: s.js("return document.querySelectorAll('.community-card')[arguments[0]].querySelector('.vote-count').textContent", top)
    before = int(score())
    s.click(".community-card .vote-arrow", "▲", index=top)
    s.wait("return !!document.querySelector('.login-modal')", "the sign-in")
    ui.type_text(s.app, ADDRESS)
    ui.press(s.app, "Return")
    s.wait("return !!document.querySelector('.login-code-input')", "the code step")
    ui.type_text(s.app, s.service.latest_code())
    ui.press(s.app, "Return")
    s.toast("Signed in!")
    s.wait("return !document.querySelector('.login-modal')", "the sign-in closed")
    s.wait("return !!document.querySelector('.btn-options')", "the signed-in header")

    up = f"document.querySelectorAll('.community-card')[{top}].querySelector('.vote-arrow')"
    s.click(".community-card .vote-arrow", "▲", index=top)
    s.wait(f"return {up}.classList.contains('active')", "the vote shown")
    assert int(score()) == before + 1
    status, votes = s.service.request("GET", f"/community/me/votes?promptIds={s.ids[0]}", token=s.token())
    assert votes["data"] == {s.ids[0]: 1}

    s.click(".community-card .vote-arrow", "▲", index=top)
    s.wait(f"return !{up}.classList.contains('active')", "the vote withdrawn")
    assert int(score()) == before
    assert s.service.request("GET", f"/community/me/votes?promptIds={s.ids[0]}", token=s.token())[1]["data"] == {}


def test_import_makes_a_tagged_local_copy_counted_once(session):
    s = session
    title = seeded_title(2)  # no category
    for attempt in range(2):
        index = s.card_index(title)
        s.click(".community-card .btn-add", "Import", index=index)
        s.toast("Imported to My Prompts!")
        s.wait("return !!document.querySelector('.community-card')", "the list back after the reload")
    rows = s.rows("SELECT tags, category FROM prompts WHERE title = ?", title)
    assert [(json.loads(tags), category) for tags, category in rows] == [(["seed", "n02", "community"], "Community")] * 2
    status, reply = s.service.request("GET", "/community/prompts?q=prompt+02&sort=top&limit=30")
    assert [card["forks"] for card in reply["data"] if card["title"] == title] == [1]


def test_fill_and_copy_and_close_hides_the_window_and_comes_back_to_the_list(session):
    s = session
    s.click(".community-card-title", seeded_title(3))
    s.wait("return !!document.querySelector('.use-prompt .input-field')", "the fill view")
    s.fits_and_reads("fill")
    s.wait("return document.activeElement?.classList.contains('input-field')", "the field focused")
    ui.type_text(s.app, "rivers")
    ui.press(s.app, "ctrl+Return")
    wait_mapped(s.app.app_pid(), False)
    assert clipboard_text() == "Seeded content 03: write about rivers with care."
    xdotool("key", "ctrl+1")
    wait_mapped(s.app.app_pid(), True)
    s.wait("return !!document.querySelector('.community') && !document.querySelector('.use-prompt')", "the community view back")
    assert s.rows("SELECT count(*) FROM prompts WHERE usage_count > 0") == [(0,)]


def test_publish_and_withdraw_from_the_palette_and_the_editor_and_the_starter_refusal(session):
    s = session
    s.back_to_palette()
    s.sql("INSERT INTO prompts (id, title, content, tags, created_at, updated_at, category) VALUES "
          "('local-1', 'Local release notes', 'Draft release notes for {{version}}', '[\"notes\"]', 1, 5, 'Dev'),"
          "('local-2', 'Starter greeting', 'Greet the team warmly each morning', '[]', 1, 4, 'Starter: Writing')")
    reload(s)
    link = lambda: s.rows("SELECT published_to_community_id FROM prompts WHERE id = 'local-1'")[0][0]

    def actions(title, entry):
        titles = s.js("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")
        s.click(".btn-actions-trigger", index=titles.index(title))
        s.click(".prompt-actions-item", entry)

    actions("Local release notes", "Publish to Community")
    s.toast("Published to Community!")
    wait_for(lambda: link(), what="the link stored")
    status, details = s.service.request("GET", f"/community/prompts/{link()}")
    assert status == 200 and details["data"]["title"] == "Local release notes"
    published = link()

    actions("Local release notes", "Unpublish from Community")
    s.toast("Removed from Community")
    wait_for(lambda: link() is None, what="the link cleared")
    assert s.service.request("GET", f"/community/prompts/{published}")[0] == 404

    actions("Starter greeting", "Publish to Community")
    s.toast("Starter pack prompts cannot be published to the community")

    # The editor's toggle: on, saved and shared; then off, saved and withdrawn.
    for on in (True, False):
        actions("Local release notes", "Edit")
        s.wait("return !!document.querySelector('.publish-toggle.community')", "the editor")
        s.click(".publish-toggle.community")
        s.click(".btn-save", "Save & Share" if on else "Save")
        s.toast("Published to Community!" if on else "Removed from Community")
        s.at_palette()
        if on:
            wait_for(lambda: link(), what="the link stored by the save")
            published = link()
            assert s.service.request("GET", f"/community/prompts/{published}")[0] == 200
        else:
            wait_for(lambda: link() is None, what="the link cleared by the save")
            assert s.service.request("GET", f"/community/prompts/{published}")[0] == 404
    assert s.rows("SELECT count(*) FROM prompt_history WHERE prompt_id = 'local-1'") == [(2,)]  # the saves, not the links


def test_my_published_edit_resets_votes_and_delete_leaves_a_removed_badge(session):
    s = session
    titles = s.js("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")
    s.click(".btn-actions-trigger", index=titles.index("Local release notes"))
    s.click(".prompt-actions-item", "Publish to Community")
    s.toast("Published to Community!")
    link = lambda: s.rows("SELECT published_to_community_id FROM prompts WHERE id = 'local-1'")[0][0]
    published = wait_for(link, what="the link")
    assert s.service.request("POST", "/community/vote", {"promptId": published, "value": 1}, s.tokens[0])[0] == 200

    s.open_community()
    s.click(".btn-options")
    s.click(".community-options-item", "My Published")
    s.wait("return [...document.querySelectorAll('.my-published-card .community-card-title')].some(e => e.textContent === 'Local release notes')",
           "the own prompt listed")
    mine = "[...document.querySelectorAll('.my-published-card')].find(c => c.querySelector('.community-card-title').textContent === 'Local release notes')"
    assert s.js(f"return {mine}.querySelector('.stat-item').textContent") == "▲ 1 ▼ 0"
    s.js(ui.NO_MOTION)
    s.fits_and_reads("my-published")

    index = s.js(f"return [...document.querySelectorAll('.my-published-card')].indexOf({mine})")
    s.click(".my-published-card .btn-card-action", "Edit", index=index)
    s.wait("return !!document.querySelector('.edit-published-modal')", "the edit dialog")
    s.js("document.querySelector('.edit-published-modal textarea').focus()")
    ui.press(s.app, "End")
    ui.type_text(s.app, " Keep it short.")
    s.wait("return !!document.querySelector('.modal-warning')", "the votes warning")
    s.fits_and_reads("edit-dialog")
    s.click(".edit-published-modal .btn-primary", "Save Changes")
    s.wait("return !document.querySelector('.edit-published-modal')", "the dialog closed")
    assert s.js(f"return {mine}.querySelector('.stat-item').textContent") == "▲ 0 ▼ 0"
    assert s.service.request("GET", f"/community/prompts/{published}")[1]["data"]["content"].endswith("Keep it short.")

    s.click(".my-published-card .btn-card-danger", "Delete", index=index)
    s.wait("return !!document.querySelector('.delete-confirm-modal')", "the delete dialog")
    s.fits_and_reads("delete-dialog")
    s.click(".delete-confirm-modal .btn-danger", "Delete")
    s.wait(f"return {mine}.querySelector('.status-badge')?.textContent === 'removed'", "the removed badge")
    assert s.js(f"return !{mine}.querySelector('.my-card-actions')")
    wait_for(lambda: link() is None, what="the local link cleared")


def test_the_blocked_screen_and_voting_switched_off(session):
    s = session
    s.back_to_palette()
    for config, what in (({**DEFAULT_APP_CONFIG, "minAppVersion": "9.0.0"}, "blocked"),
                         ({**DEFAULT_APP_CONFIG, "flags": {**DEFAULT_APP_CONFIG["flags"], "communityVotingEnabled": False}}, "voting off")):
        s.service.write_app_config(config)
        s.js("localStorage.removeItem('app_config'); localStorage.removeItem('app_config_fetched_at')")
        reload(s)
        s.click(".explore-link")
        if what == "blocked":
            s.wait("return !!document.querySelector('.community-blocked')", "the blocked screen")
            assert s.js("return document.querySelector('.community-blocked h3').textContent") == "New Version Available"
            assert not s.js("return !!document.querySelector('.community-card')")
            s.fits_and_reads("blocked", beside=".update-banner")
            s.click(".community-blocked-actions .btn", "← Back to My Prompts")
            s.at_palette()
        else:
            s.wait("return document.querySelectorAll('.community-card .vote-arrow.disabled').length > 0", "the arrows disabled")
            assert s.js("return [...document.querySelectorAll('.vote-arrow')].every(a => a.disabled)")
            s.click(".community-card .vote-arrow", "▲")
            time.sleep(0.3)
            assert s.js("return [!!document.querySelector('.login-modal'), !!document.querySelector('.use-prompt')]") == [False, False]
    s.service.write_app_config(DEFAULT_APP_CONFIG)


def test_a_publish_waiting_for_a_sign_in_is_done_by_the_next_sign_in_from_the_settings(session):
    s = session
    reload(s)
    # Signed out from the settings.
    ui.open_settings(s.app)
    ui.click(s.app, ".settings-content button", "Sign Out")
    ui.find(s.app, ".setting-label", "Not signed in")
    ui.press(s.app, "Escape")
    s.at_palette()

    # "Publish to Community" signed out asks for a sign-in; the dialog is closed without one.
    titles = s.js("return [...document.querySelectorAll('.prompt-item .prompt-title')].map(e => e.textContent)")
    s.click(".btn-actions-trigger", index=titles.index("Local release notes"))
    s.click(".prompt-actions-item", "Publish to Community")
    ui.find(s.app, ".login-modal h2", "Sign in to Community")
    ui.click(s.app, ".login-modal .btn-close")
    s.at_palette()
    assert s.rows("SELECT published_to_community_id FROM prompts WHERE id = 'local-1'") == [(None,)]

    # Later, signing in from the settings publishes it and links it.
    ui.open_settings(s.app)
    ui.click(s.app, ".settings-content button", "Sign In")
    ui.find(s.app, ".login-modal h2", "Sign in to Community")
    ui.type_text(s.app, ADDRESS)
    ui.press(s.app, "Return")
    ui.find(s.app, ".login-modal h2", "Enter your code")
    ui.type_text(s.app, s.service.latest_code())
    ui.press(s.app, "Return")
    s.toast("Published to Community!")
    link = wait_for(lambda: s.rows("SELECT published_to_community_id FROM prompts WHERE id = 'local-1'")[0][0],
                    what="the local prompt linked")
    status, details = s.service.request("GET", f"/community/prompts/{link}")
    assert status == 200 and details["data"]["title"] == "Local release notes"
