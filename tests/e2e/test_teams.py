"""Teams in the real window against the real quillora-service, with two fresh HOMEs run one after the
other: the owner creates "Design Team", adds the other's address, publishes from the palette (links
stored) and is refused for a starter prompt; the member imports ("team" tag, "Team" category) and has
no gear and no delete on the owner's card; the owner withdraws. Saving with the editor's team toggle
shares too."""
import json

from harness import PAGE_URL, Profile, driven, wait_for
from page_ui import shot
from test_editor import click, key, rows, type_into, wait_palette
from test_sync import sign_in
from test_views import NO_MOTION, Session
from web_service import web_service

OWNER, MEMBER = "olga.owner@example.com", "max.member@example.com"
PALETTE = "return !!document.querySelector('.palette')"


def set_theme(app, theme):
    app.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)


def shots(app, profile, name):
    """Screenshots in both themes, after checking the view fits the smallest window and reads in both."""
    s = Session(app, profile)
    s.js(NO_MOTION)  # colours are measured at rest, not halfway through a transition
    s.resize(380, 400)
    try:
        assert s.checks("sideways()") == [], name
        shot(app, f"{name}-380x400")
    finally:
        s.resize(500, 600)
    for theme in ("light", "dark"):
        set_theme(app, theme)
        assert s.checks("lowContrast(4.5)") == [], f"{name} in the {theme} theme"
        shot(app, f"{name}-{theme}")


# Every message the page shows from now on, in order: one can be gone before the next look (an older
# message's clear also removes it, and a save's reload hides the whole window meanwhile).
WATCH_TOASTS = """
window.__toasts = [];
let shown = null;
new MutationObserver(() => {
  const text = document.querySelector('.toast')?.textContent ?? null;
  if (text !== shown && (shown = text) !== null) window.__toasts.push(text);
}).observe(document.body, { childList: true, subtree: true, characterData: true });
"""

# Whether the message has shown: once watched, since the last one found (which it takes from the list).
TOAST_SHOWN = """
const list = window.__toasts;
if (!list) return !!document.querySelector('.toast')?.textContent.includes(arguments[0]);
const at = list.findIndex(text => text.includes(arguments[0]));
if (at >= 0) list.splice(0, at + 1);
return at >= 0;
"""


def toast(app, text):
    wait_for(lambda: app.execute(TOAST_SHOWN, text), 10, 0.05, f"the toast {text!r}")


def prompt_action(app, title, action):
    app.execute("""const item = [...document.querySelectorAll('.prompt-item')]
        .find(e => e.querySelector('.prompt-title').textContent === arguments[0]);
        item.querySelector('.btn-actions-trigger').click();""", title)
    click(app, ".prompt-actions-item", action)


def open_team_library(app):
    click(app, ".options-trigger")
    click(app, ".options-item", "Team Library")
    app.wait_for_script("return !!document.querySelector('.team-library')", what="the team library")


def seed(app, *prompts):
    for id_, title, category in prompts:
        answer = app.invoke("sql.execute", {
            "db": "sqlite:quillora.db",
            "query": "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, category) VALUES (?, ?, ?, '[\"design\"]', 1, 1, ?)",
            "values": [id_, title, f"Content of {title}, long enough.", category]})
        assert answer["ok"]["rowsAffected"] == 1
    app.navigate(PAGE_URL)
    app.wait_for_script(PALETTE, 20, "the palette")
    app.execute(WATCH_TOASTS)


def test_owner_shares_with_a_member_who_imports():
    owner, member = Profile(), Profile()
    try:
        with web_service() as service:
            with driven(owner, env=service.app_env(owner)) as app:
                app.wait_for_script(PALETTE, 20, "the palette")
                sign_in(app, service, OWNER)
                open_team_library(app)
                app.wait_for_script("return document.body.textContent.includes('Create Your Team')", 10, "the creation panel")
                click(app, ".team-empty .btn-primary", "Create Team")
                type_into(app, "#team-name", "Design Team")
                click(app, ".create-team-form .btn-primary", "Create Team")
                app.wait_for_script("return document.body.textContent.includes('Team Information')", 10, "the team's settings")
                click(app, ".section-header .btn-secondary")
                type_into(app, ".add-member-form .form-input", MEMBER)
                click(app, ".add-member-form .btn-primary", "Add")
                wait_for(lambda: app.execute("return document.querySelectorAll('.member-row').length") == 2,
                         10, 0.1, "the member's row")
                shots(app, owner, "team-settings")

                # The new team is the one to publish to from the next start on.
                seed(app, ("brief", "Design brief", None), ("starter", "Starter idea", "Starter: Writing"))
                prompt_action(app, "Design brief", "Publish to Team")
                toast(app, "Shared to Team!")
                wait_for(lambda: rows(owner, "SELECT published_to_team_id IS NOT NULL, team_id IS NOT NULL FROM prompts"
                                             " WHERE id = 'brief'") == [(1, 1)], 10, 0.1, "the links stored")
                prompt_action(app, "Starter idea", "Publish to Team")
                toast(app, "Starter pack prompts cannot be published")
                assert rows(owner, "SELECT published_to_team_id FROM prompts WHERE id = 'starter'") == [(None,)]
                # Saving with the editor's team toggle on shares too; a starter prompt is refused there as well.
                click(app, ".btn-new")
                app.wait_for_script("return document.activeElement?.className === 'title-input'", what="the new prompt's editor")
                type_into(app, ".title-input", "Review checklist")
                type_into(app, ".content-textarea", "Check the contrast of {{screen}}.")
                click(app, ".publish-toggle.team")
                app.wait_for_script("return !!document.querySelector('.publish-toggle.team.active')", what="the team toggle on")
                shots(app, owner, "editor-team-toggle-on")
                key("ctrl+s")
                toast(app, "Shared to Team!")
                wait_palette(app, "Review checklist")
                wait_for(lambda: rows(owner, "SELECT team_id IS NOT NULL FROM prompts WHERE title = 'Review checklist'") == [(1,)],
                         10, 0.1, "the saved prompt's links")
                prompt_action(app, "Starter idea", "Edit")
                app.wait_for_script("return document.querySelector('.title-input')?.value === 'Starter idea'", what="its editor")
                click(app, ".publish-toggle.team")
                key("ctrl+s")
                toast(app, "Starter pack prompts cannot be published")
                assert rows(owner, "SELECT published_to_team_id FROM prompts WHERE id = 'starter'") == [(None,)]

                open_team_library(app)
                app.wait_for_script("return document.querySelectorAll('.team-prompt-card').length === 2", 10, "the shared cards")
                assert app.execute("return !!document.querySelector('.team-header [title=\"Team Settings\"]')") is True
                shots(app, owner, "team-library-owner")

            with driven(member, env=service.app_env(member)) as app:
                app.wait_for_script(PALETTE, 20, "the palette")
                sign_in(app, service, MEMBER)
                open_team_library(app)
                app.wait_for_script("return [...document.querySelectorAll('.team-prompt-title')].some(e => e.textContent === 'Design brief')",
                                    10, "the owner's cards")
                assert app.execute("return document.querySelector('.team-name').textContent") == "Design Team"
                assert app.execute("return !!document.querySelector('.team-header [title=\"Team Settings\"]')") is False
                assert app.execute("return !!document.querySelector('.team-prompt-card [title=\"Delete prompt\"]')") is False
                shots(app, member, "team-library-member")
                app.execute("""[...document.querySelectorAll('.team-prompt-card')]
                    .find(c => c.querySelector('.team-prompt-title').textContent === 'Design brief')
                    .querySelector('.team-prompt-actions .btn-secondary').click()""")
                toast(app, "Imported to My Prompts!")
                wait_for(lambda: rows(member, "SELECT title, tags, category FROM prompts"), 10, 0.1, "the imported row")
                title, tags, category = rows(member, "SELECT title, tags, category FROM prompts")[0]
                assert (title, json.loads(tags), category) == ("Design brief", ["design", "team"], "Team")

            with driven(owner, env=service.app_env(owner)) as app:
                wait_palette(app, "Design brief")
                prompt_action(app, "Design brief", "Unpublish from Team")
                toast(app, "Removed from Team")
                wait_for(lambda: rows(owner, "SELECT published_to_team_id, team_id FROM prompts WHERE id = 'brief'")
                         == [(None, None)], 10, 0.1, "the links cleared")
    finally:
        owner.remove()
        member.remove()
