"""AI runs in the real window against the real quillora-service, whose provider base URLs point at the
fake provider on loopback: a key saved from the settings (sealed in the service's database), a prompt
composed and run, its output copied, the history and its detail, a provider failure shown in the
banner, the editor's generate and improve, and the key deleted through the native confirmation."""
import json
import math
import subprocess
import sys
from pathlib import Path

from harness import driven, wait_for
from page_ui import check_view, click, find, open_settings, press, type_text
from shell_desktop import app_dialog, clipboard_text
from shell_desktop import press as press_window
from web_service import web_service

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fakes"))
from fake_provider import GENERATED_BODY, USAGE, FakeProvider, reply_for  # noqa: E402

DB = "sqlite:quillora.db"
ADDRESS = "runner@example.com"
KEY = "sk-e2e-7Qx4Lm9Tz2Wv"
MODEL = "gpt-4o-mini"
CONTENT = "Summarise {{topic}} for {{reader}} @{sig}."
BLOCK = {"title": "Sources", "content": "Cite sources on {{topic}}."}
PALETTE = "return !!document.querySelector('.palette')"


def text(app, selector):
    """An element's text as the page holds it (blanks and line breaks included)."""
    return app.execute("return document.querySelector(arguments[0])?.textContent ?? null", selector)


def seed_prompt(app):
    assert "ok" in app.invoke("sql.load", {"db": DB})
    result = app.invoke("sql.execute", {"db": DB, "query":
        "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned, optional_blocks)"
        " VALUES ('p-sum', 'Summary', ?, '[]', 1, 1, 0, 0, ?)", "values": [CONTENT, json.dumps([BLOCK])]})
    assert "ok" in result, result
    app.execute("location.reload()")
    app.wait_for_script("return document.querySelectorAll('.prompt-item').length === 1", 20, "the seeded prompt")


def sign_in(app, service):
    open_settings(app)
    click(app, ".settings-content button", "Sign In")
    find(app, ".login-modal h2", "Sign in to Community")
    type_text(app, ADDRESS)
    press(app, "Return")
    find(app, ".login-modal h2", "Enter your code")
    type_text(app, service.latest_code())
    press(app, "Return")
    app.wait_for_script("return !document.querySelector('.login-modal')", what="the sign-in dialog closed")
    return app.execute("return localStorage.getItem('community_access_token')")


def open_api_keys(app):
    open_settings(app)
    click(app, ".settings-tab", "API Keys")
    find(app, ".api-key-name", "OpenAI")


def open_execute_view(app):
    click(app, ".prompt-item .prompt-title", "Summary")
    click(app, ".btn-execute-prompt")
    app.wait_for_script("return !document.querySelector('.execute-loading')", what="the execute view loaded")


def typed(app, selector, value):
    """Waits for the keys typed through the X server to land before a WebDriver click overtakes them."""
    wait_for(lambda: app.execute("return document.querySelector(arguments[0])?.value", selector) == value,
             what=f"{value!r} typed")


def visible_windows(app):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.app_pid()), "--name", ".*"],
                          capture_output=True, text=True).stdout.split()


def chat_requests(fake):
    return [r for r in fake.requests() if r["path"] == "/openai/v1/chat/completions"]


def test_keys_runs_history_and_the_editor(profile):
    fake = FakeProvider().start()
    args = [f"--{family}-base-url={fake.base_url(family)}" for family in ("openai", "anthropic", "google")]
    try:
        with web_service(args=args) as service, driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script(PALETTE, 20, "the palette")
            seed_prompt(app)
            token = sign_in(app, service)

            # A key typed in the settings: the row shows its mark and hint; the service keeps it sealed.
            open_api_keys(app)
            click(app, ".api-key-actions button", "Add Key")  # the first row: OpenAI
            find(app, ".api-key-edit input[type=password]")
            type_text(app, KEY)
            typed(app, ".api-key-edit input", KEY)
            click(app, ".api-key-edit-actions button", "Save")
            find(app, ".api-key-status", "✓")
            hint = text(app, ".api-key-hint")
            assert hint and KEY not in hint
            assert app.execute("return document.querySelector('.api-key-edit')") is None
            assert KEY not in app.execute("return JSON.stringify(localStorage) + document.body.innerHTML")
            files = list(service.data_dir.glob("quillora-service.db*"))
            assert files and not any(KEY.encode() in f.read_bytes() for f in files)
            check_view(app, "ai-keys")
            press(app, "Escape")
            app.wait_for_script(PALETTE, what="the palette")

            # The execute view: the provider and its default model, one value typed, the estimate.
            open_execute_view(app)
            find(app, ".provider-icon", "GPT")
            assert app.execute("return document.querySelector('.execute-select').value") == MODEL
            click(app, ".variable-input")
            type_text(app, "tides")
            composed = "Summarise tides for {{reader}} @{sig}.\n\nCite sources on tides."
            wait_for(lambda: text(app, ".execute-preview") == composed, what="the preview composed")
            assert text(app, ".execute-tokens") == f"~{math.ceil(len(composed) / 4)} tokens"
            check_view(app, "ai-execute-form")

            fake.clear()
            click(app, ".btn-execute", "Execute")
            find(app, ".result-output", timeout=20)
            [sent] = chat_requests(fake)
            assert sent["headers"]["authorization"] == f"Bearer {KEY}"
            assert [m["content"] for m in sent["body"]["messages"] if m["role"] == "user"] == [composed]
            output = reply_for(MODEL)
            assert text(app, ".result-output") == output
            assert text(app, ".result-model") == MODEL
            prompt_tokens, completion_tokens, total = USAGE["openai"]
            assert text(app, ".result-tokens") == f"{total} tokens ({prompt_tokens} in / {completion_tokens} out)"
            assert text(app, ".result-latency").endswith("ms")
            click(app, ".result-header button", "Copy")
            wait_for(lambda: clipboard_text() == output, what="the output on the clipboard")
            check_view(app, "ai-result")

            # A provider answering garbage: the service's text in the banner, the form as it was.
            click(app, ".result-actions button", "New Execution")
            app.execute("document.querySelectorAll('.variable-input')[1].focus()")
            type_text(app, "[[malformed]]")
            typed(app, ".variable-input:focus", "[[malformed]]")
            click(app, ".btn-execute", "Execute")
            banner = find(app, ".execute-error span", timeout=20)
            shown = app.element_text(banner)
            status, reply = service.request("POST", "/llm/execute", {
                "providerId": "openai", "model": MODEL, "prompt": "again [[malformed]]", "promptId": "p-sum", "variables": {}},
                token=token)
            assert status >= 400 and shown == reply["error"] and shown != "Execution failed"
            check_view(app, "ai-execute-error")
            assert app.execute("return [...document.querySelectorAll('.variable-input')].map(i => i.value)") == [
                "tides", "[[malformed]]"]

            # The history: the runs, newest first, and the successful one's detail.
            press(app, "Escape")  # back to the use view
            find(app, ".use-prompt-title", "Summary")
            press(app, "Escape")
            app.wait_for_script(PALETTE, what="the palette")
            open_api_keys(app)
            click(app, ".settings-section-header button", "View History")
            find(app, ".execution-item")
            assert app.execute("return [...document.querySelectorAll('.execution-item')].map(i => i.classList.contains('error'))") == [
                True, True, False]
            check_view(app, "ai-history-list")
            click(app, ".execution-item:not(.error)")
            find(app, ".execution-detail-back", "← Back to List")
            assert text(app, ".execution-detail-content") == composed
            assert text(app, ".execution-detail-output") == output
            assert app.execute("return [...document.querySelectorAll('.execution-detail-variable')].map(v => v.textContent)") == [
                "topic: tides"]
            check_view(app, "ai-history-detail")
            press(app, "Escape")  # the list
            press(app, "Escape")  # the settings
            find(app, ".settings-tab", "Profile")
            press(app, "Escape")
            app.wait_for_script(PALETTE, what="the palette")

            # The editor: generate fills title and content; the improved text is what gets saved.
            press(app, "ctrl+n")
            click(app, ".placeholder-generate-link", "Generate with AI")
            find(app, ".generate-inline-input")
            type_text(app, "[[title:Weekly Report]] a weekly report")
            press(app, "Return")
            wait_for(lambda: app.execute("return document.querySelector('.content-textarea')?.value") == GENERATED_BODY,
                     20, what="the generated content")
            assert app.execute("return document.querySelector('.title-input').value") == "Weekly Report"
            click(app, ".btn-toolbar.accent")
            find(app, ".enhance-input")
            press(app, "Return")
            improved = app.element_text(find(app, ".enhance-inline-content", timeout=20))
            assert improved == reply_for(MODEL).strip()
            click(app, ".enhance-toggle-original", "▸ View original")
            check_view(app, "ai-improved")
            click(app, ".btn-enhance-apply", "Use improved")
            press(app, "ctrl+s")
            app.wait_for_script(PALETTE, what="the palette after saving")
            rows = app.invoke("sql.select", {"db": DB, "query": "SELECT title, content FROM prompts WHERE id <> 'p-sum'", "values": []})
            assert rows["ok"] == [{"title": "Weekly Report", "content": improved}]

            # Deleting the key asks first: No keeps it, Yes removes it, and runs then need a key.
            main_id = app.main_window()["id"]
            open_api_keys(app)
            click(app, ".api-key-actions button", "Delete")
            box = app_dialog(app.app_pid(), main_id)
            press_window(box, "Escape")
            wait_for(lambda: box not in visible_windows(app), what="the confirmation closed")
            assert text(app, ".api-key-status") == "✓"
            assert not service.requests("DELETE", "/llm/keys/openai")
            click(app, ".api-key-actions button", "Delete")
            press_window(app_dialog(app.app_pid(), main_id), "Return")
            service.wait_for_request("DELETE", "/llm/keys/openai")
            find(app, ".api-key-actions button", "Add Key")
            press(app, "Escape")
            app.wait_for_script(PALETTE, what="the palette")
            open_execute_view(app)
            find(app, ".execute-no-keys button", "Configure API Keys")
    finally:
        fake.stop()

