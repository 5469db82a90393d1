"""Synchronisation in the real window against the real quillora-service: two fresh HOMEs signed in with
one address, run one after the other. What A makes reaches B's palette and database and survives B's
restart; edits made on both while the service is down end with the later one everywhere and the earlier
one in A's history; a deletion on A stays deleted; a stopped service, a revoked token and an answer
lost after the push reached the service show "Sync error" and change no row, and once recovered the
service holds each prompt once. Another account signing in on a device is asked before anything of
the device reaches it, and each answer does what it says."""
import json
import subprocess
import time
import uuid

from harness import PAGE_URL, Profile, driven, wait_for
from page_ui import check_view, click as click_as_user, find, press, shot
from shell_desktop import wait_mapped, xdotool
from test_editor import click, key, open_editor_of, replace_content, rows, type_into, wait_palette
from web_service import DroppingProxy, web_service

ADDRESS = "sync.user@example.com"
PALETTE = "return !!document.querySelector('.palette')"
INDICATOR = "const b = document.querySelector('.titlebar-sync .sync-indicator'); return b && [b.className, b.title];"


def sign_in(app, service, address=ADDRESS):
    """The stored sign-in a verified code leaves (the sign-in dialog has its own tests), then a reload."""
    token, user = service.sign_in(address)
    app.execute("localStorage.setItem('community_access_token', arguments[0]);"
                "localStorage.setItem('community_user', arguments[1]);", token, json.dumps(user))
    app.navigate(PAGE_URL)
    app.wait_for_script(PALETTE, 20, "the palette")
    return token


def pulled(service, token):
    """The library the service holds for the token's user."""
    status, reply = service.request("POST", "/sync/pull", {"deviceId": "test", "lastSyncAt": None}, token)
    assert status == 200, reply
    return reply["data"]


def pushes(service):
    return len(service.requests("POST", "/sync/push"))


def wait_state(app, state, what=None):
    seen = []

    def indicator():
        seen[:] = [app.execute(INDICATOR)]
        return seen[0] if seen[0] and f"sync-state-{state}" in seen[0][0] else None

    try:
        return wait_for(indicator, 20, 0.1, what or f"the indicator in state {state}")
    except TimeoutError as timeout:
        raise TimeoutError(f"{timeout}; the indicator (class, tooltip) was last {seen[0]}") from None


def new_prompt(app, title, content):
    click(app, ".btn-new")
    app.wait_for_script("return document.activeElement?.className === 'title-input'", what="the new prompt's editor")
    type_into(app, ".title-input", title)
    type_into(app, ".content-textarea", content)
    key("ctrl+s")
    wait_palette(app, title)


def new_snippet(app, name, content):
    click(app, ".options-trigger")
    click(app, ".options-item", "Snippets")
    app.wait_for_script("return !!document.querySelector('.snippets-view')", what="the snippets manager")
    click(app, ".btn-new-snippet")
    type_into(app, ".snippet-form-input", name)
    type_into(app, ".snippet-form-textarea", content)
    click(app, ".snippet-form-actions .btn-primary", "Create")
    app.wait_for_script(f"return document.querySelector('.snippet-card-name')?.textContent === '@{{{name}}}'",
                        what="the new snippet's card")
    key("Escape")
    app.wait_for_script(PALETTE, what="the palette")


def edit(app, title, content):
    open_editor_of(app, title)
    replace_content(app, content)
    key("ctrl+s")
    app.wait_for_script(PALETTE, what="the palette")


def library(profile):
    return rows(profile, "SELECT id, title, content FROM prompts ORDER BY title")


def test_library_follows_the_account_and_keeps_edits_and_deletions():
    a, b = Profile(), Profile()
    proxy = None
    try:
        with web_service() as service:
            # A reaches the service through a proxy that can lose an answer.
            proxy = DroppingProxy(service.port)
            a_env = service.app_env(a, {"QUILLORA_API_BASE_URL": proxy.base_url})
            with driven(a, env=a_env) as app:
                app.wait_for_script(PALETTE, 20, "the palette")
                token = sign_in(app, service)
                wait_state(app, "success", "the first round after signing in")
                new_prompt(app, "Weekly report", "Summarise the week for {{team}}")
                new_prompt(app, "Scratch", "to be deleted")
                new_snippet(app, "sign", "Regards, Ana")
                wait_for(lambda: {p["title"] for p in pulled(service, token)["prompts"]} == {"Weekly report", "Scratch"}
                         and [s["name"] for s in pulled(service, token)["snippets"]] == ["sign"],
                         20, 0.3, "A's library on the service")
                shot(app, "sync-indicator-synced")
                report_id = rows(a, "SELECT id FROM prompts WHERE title = 'Weekly report'")[0][0]

            # B: signing in pulls A's library into the palette and the database, and a restart keeps it.
            with driven(b, env=service.app_env(b)) as app:
                app.wait_for_script(PALETTE, 20, "the palette")
                sign_in(app, service)
                wait_palette(app, "Weekly report")
                wait_palette(app, "Scratch")
                wait_for(lambda: rows(b, "SELECT name, content FROM snippets") == [("sign", "Regards, Ana")],
                         10, 0.2, "the snippet stored on B")
                assert library(b) == library(a)
            with driven(b, env=service.app_env(b)) as app:
                wait_palette(app, "Weekly report")
                assert library(b) == library(a)

            # A deletes "Scratch"; then, with the service stopped, edits the report: "Sync error", rows as edited.
            with driven(a, env=a_env) as app:
                wait_palette(app, "Scratch")
                app.execute("""const item = [...document.querySelectorAll('.prompt-item')]
                    .find(e => e.querySelector('.prompt-title').textContent === 'Scratch');
                    item.querySelector('.btn-actions-trigger').click();""")
                click(app, ".prompt-actions-item", "Delete")
                click(app, ".confirm-modal-actions button", "Delete")
                wait_for(lambda: "Scratch" not in {p["title"] for p in pulled(service, token)["prompts"]},
                         20, 0.3, "the deletion on the service")
                service.stop()
                edit(app, "Weekly report", "A's text")
                state = wait_state(app, "error")
                assert state[1] and state[1] != "Sync error"  # the failure's own text as the tooltip
                shot(app, "sync-indicator-error")
                assert rows(a, "SELECT content FROM prompts WHERE id = ?", report_id) == [("A's text",)]
                assert [t for _, t, _ in library(a)] == ["Weekly report"]

            # B, later and still offline, edits the same prompt; shown again once the service is back, it pushes.
            with driven(b, env=service.app_env(b)) as app:
                wait_palette(app, "Weekly report")
                edit(app, "Weekly report", "B's text")
                wait_state(app, "error", "the round after the edit, refused while the service is down")
                service.start()
                before = pushes(service)
                pid = app.app_pid()
                app.invoke("window.hide")
                wait_mapped(pid, False)
                xdotool("key", "ctrl+1")
                wait_mapped(pid, True)
                wait_for(lambda: pushes(service) > before, 20, 0.2, "a round when the window is shown")
                wait_for(lambda: [p["content"] for p in pulled(service, token)["prompts"] if p["localId"] == report_id]
                         == ["B's text"], 20, 0.3, "B's text on the service")

            # A starts: B's later text wins, A's goes into the history, and "Scratch" stays deleted.
            with driven(a, env=a_env) as app:
                wait_for(lambda: rows(a, "SELECT content FROM prompts WHERE id = ?", report_id) == [("B's text",)],
                         20, 0.2, "B's text on A")
                history = rows(a, "SELECT content FROM prompt_history WHERE prompt_id = ?", report_id)
                assert ("A's text",) in history
                wait_state(app, "success")
                assert [t for _, t, _ in library(a)] == ["Weekly report"]

                # A revoked token: "Sync error", nothing changed; signed in again, the service holds each prompt once.
                subprocess.run(["curl", "-s", "-X", "POST", "-H", f"Authorization: Bearer {token}",
                                f"{service.base_url}/auth/logout"], check=True, capture_output=True)
                before = library(a)
                new_prompt(app, "Offline idea", "kept locally")
                wait_state(app, "error", "the refused round")
                assert len(library(a)) == len(before) + 1
                token = sign_in(app, service)
                wait_for(lambda: sorted(p["title"] for p in pulled(service, token)["prompts"]) == ["Offline idea", "Weekly report"],
                         20, 0.3, "each prompt once on the service")

                # The push reaches the service, its answer is lost: "Sync error"; the next round is as good as new.
                proxy.drop = "POST /sync/push"
                new_prompt(app, "Lost answer", "pushed, not confirmed")
                wait_state(app, "error", "the round whose answer was lost")
                assert proxy.dropped >= 1
                titles = ["Lost answer", "Offline idea", "Weekly report"]
                assert [t for _, t, _ in library(a)] == titles
                proxy.drop = None
            with driven(a, env=a_env) as app:
                wait_state(app, "success", "the round at the next start")
                assert [t for _, t, _ in library(a)] == titles
                held = pulled(service, token)["prompts"]
                assert sorted(p["title"] for p in held) == titles
                assert len({p["localId"] for p in held}) == len(held)
    finally:
        if proxy:
            proxy.close()
        a.remove()
        b.remove()


QUESTION = ".confirm-modal"


def push_prompt(service, token, title):
    """A prompt that another device of the account pushed."""
    now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    record = {"id": "", "localId": str(uuid.uuid4()), "title": title, "content": f"{title} text", "tags": [],
              "category": None, "optionalBlocks": [], "isPinned": False, "usageCount": 0, "lastUsedAt": None,
              "createdAt": now, "updatedAt": now, "deletedAt": None, "syncVersion": 1}
    status, reply = service.request("POST", "/sync/push", {
        "deviceId": str(uuid.uuid4()), "deviceName": "Linux PC", "deviceType": "linux", "appVersion": "0.6.0",
        "lastSyncAt": None, "prompts": [record], "snippets": []}, token)
    assert status == 200, reply


def titles_held(service, token):
    return sorted(p["title"] for p in pulled(service, token)["prompts"])


def question_text(app):
    return app.execute(f"return document.querySelector('{QUESTION} p')?.innerText ?? null")


def test_another_account_is_asked_before_its_first_push():
    profile = Profile()
    try:
        with web_service() as service:
            with driven(profile, env=service.app_env(profile)) as app:
                app.wait_for_script(PALETTE, 20, "the palette")
                ana = sign_in(app, service, "ana.asked@example.com")
                wait_state(app, "success", "Ana's first round")
                new_prompt(app, "Ana's secret", "only for Ana")
                new_prompt(app, "Ana's notes", "also Ana's")
                wait_for(lambda: titles_held(service, ana) == ["Ana's notes", "Ana's secret"], 20, 0.3,
                         "Ana's prompts on the service")

                # Bob signs in on this device: his library comes here, and nothing goes to him unasked.
                bob, bob_user = service.sign_in("bob.asked@example.com")
                push_prompt(service, bob, "Bob's own")
                sign_in(app, service, "bob.asked@example.com")
                find(app, QUESTION)
                assert question_text(app) == "Add the 2 prompts on this device to b***@example.com's library?"
                assert bob_user["maskedEmail"] == "b***@example.com"
                assert app.execute(f"return [...document.querySelectorAll('{QUESTION} button')].map(b => b.innerText)") \
                    == ["Keep on this device", "Add to library"]
                wait_palette(app, "Bob's own")
                check_view(app, "sync-account-question")
                assert titles_held(service, bob) == ["Bob's own"]

                # "Keep on this device" by keyboard: the dialog holds the focus, Tab reaches the first button.
                pushes_before = pushes(service)
                press(app, "Tab", "Return")
                app.wait_for_script(f"return !document.querySelector('{QUESTION}')", what="the question answered")
                wait_for(lambda: pushes(service) > pushes_before, 20, 0.2, "the round the answer held back")
                new_prompt(app, "Made as Bob", "Bob's new one")
                wait_for(lambda: titles_held(service, bob) == ["Bob's own", "Made as Bob"], 20, 0.3,
                         "only Bob's prompts on his library")
                assert titles_held(service, ana) == ["Ana's notes", "Ana's secret"]

                # Carol: asked about all four; "Add to library" with a click sends them.
                carol = sign_in(app, service, "carol.asked@example.com")
                find(app, QUESTION)
                assert question_text(app) == "Add the 4 prompts on this device to c***@example.com's library?"
                click_as_user(app, f"{QUESTION} button", "Add to library")
                app.wait_for_script(f"return !document.querySelector('{QUESTION}')", what="the question answered")
                wait_for(lambda: titles_held(service, carol) == ["Ana's notes", "Ana's secret", "Bob's own", "Made as Bob"],
                         20, 0.3, "the whole library on Carol's")
                assert titles_held(service, bob) == ["Bob's own", "Made as Bob"]

                # The same account signing in again syncs as before, without a question.
                pushes_before = pushes(service)
                app.navigate(PAGE_URL)
                app.wait_for_script(PALETTE, 20, "the palette")
                wait_for(lambda: pushes(service) > pushes_before, 20, 0.2, "the round at the next start")
                assert app.execute(f"return !document.querySelector('{QUESTION}')")
    finally:
        profile.remove()
