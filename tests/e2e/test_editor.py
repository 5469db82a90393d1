"""Writing prompts in the real window: quick capture from another program into the editor, saving,
editing with version history and restore through the native ask box, and snippets referenced from a
prompt and expanded when it is used."""
import subprocess

from harness import driven, screenshot, wait_for
from page_ui import click, focus_window, key, open_editor_of, replace_content, rows, type_into, wait_palette
from shell_desktop import clipboard_text, main_window_of, selection_window, wait_mapped, xdotool

CAPTURED = "Summarise this thread for {{audience}}"


def hide_with_toggle(app):
    """Waits for the palette, then hides the window with the toggle shortcut; answers the app's pid."""
    app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
    pid = app.app_pid()
    wait_mapped(pid, True)
    xdotool("key", "ctrl+1")
    wait_mapped(pid, False)
    return pid


def test_capture_waits_for_a_program_slow_to_copy(profile):
    with driven(profile) as app:
        pid = hide_with_toggle(app)
        with selection_window(CAPTURED, copy_delay_ms=300):
            xdotool("key", "ctrl+alt+n")
            wait_mapped(pid, True)
            app.wait_for_script(f"return document.querySelector('.content-textarea')?.value === {CAPTURED!r}",
                                what="the editor holding the text copied late")


def test_capture_save_edit_twice_and_restore_the_first_version(profile):
    with driven(profile) as app:
        pid = hide_with_toggle(app)

        # Quick capture: the selection of another program becomes the new prompt's content.
        with selection_window(CAPTURED):
            xdotool("key", "ctrl+alt+n")
            wait_mapped(pid, True)
            app.wait_for_script(f"return document.querySelector('.content-textarea')?.value === {CAPTURED!r}",
                                what="the editor holding the captured text")
        focus_window(app)
        assert app.execute("return document.activeElement.className") == "title-input"
        assert app.execute("return document.querySelector('.btn-save').disabled") is True
        type_into(app, ".title-input", "Thread summary")
        screenshot("editor-quick-capture")
        key("ctrl+s")
        wait_palette(app, "Thread summary")
        assert rows(profile, "SELECT title, content, tags, category FROM prompts") == [
            ("Thread summary", CAPTURED, "[]", None)]
        (prompt_id,) = rows(profile, "SELECT id FROM prompts")[0]

        # Two edits: each records the version before it.
        for version in ("Version one", "Version two"):
            open_editor_of(app, "Thread summary")
            replace_content(app, version)
            click(app, ".btn-save")
            wait_palette(app, "Thread summary")
            wait_for(lambda: rows(profile, "SELECT content FROM prompts") == [(version,)], what="the edit stored")
        assert rows(profile, "SELECT content FROM prompt_history WHERE prompt_id = ? ORDER BY saved_at DESC", prompt_id) == [
            ("Version one",), (CAPTURED,)]

        open_editor_of(app, "Thread summary")
        click(app, ".btn-history")
        app.wait_for_script("return !!document.querySelector('.history-panel')", what="the history panel")
        previews = app.execute("return [...document.querySelectorAll('.history-preview')].map(e => e.textContent)")
        assert previews == ["Version one", CAPTURED]
        dates = app.execute("return [...document.querySelectorAll('.history-date')].map(e => e.textContent)")
        assert all(d.startswith("Today ") for d in dates), dates
        screenshot("editor-history-panel")

        # Restore the first version, answering the native ask box with Yes.
        main_id = main_window_of(pid)["id"]
        app.execute("document.querySelectorAll('.btn-restore')[1].click()")
        box = wait_for(lambda: [w for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Confirm Restore$"],
            capture_output=True, text=True).stdout.split() if w != main_id], what="the ask box")[-1]
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "--clearmodifiers", "Return")
        wait_palette(app, "Thread summary")
        wait_for(lambda: rows(profile, "SELECT content FROM prompts") == [(CAPTURED,)], what="the restored content")
        assert rows(profile, "SELECT content FROM prompt_history WHERE prompt_id = ? ORDER BY saved_at DESC", prompt_id) == [
            ("Version two",), ("Version one",), (CAPTURED,)]


def test_snippet_with_a_variable_is_a_field_and_expands_in_the_copied_text(profile):
    with driven(profile) as app:
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")
        pid = app.app_pid()
        wait_mapped(pid, True)
        focus_window(app)

        click(app, ".options-trigger")
        click(app, ".options-item", "Snippets")
        app.wait_for_script("return !!document.querySelector('.snippets-view')", what="the snippets manager")
        click(app, ".btn-new-snippet")
        app.wait_for_script("return document.activeElement?.classList.contains('snippet-form-input')", what="the name field focused")
        type_into(app, ".snippet-form-input", "signature")
        type_into(app, ".snippet-form-textarea", "Regards, {{sender}}")
        type_into(app, ".snippet-form-input", "How I sign off", 1)
        click(app, ".snippet-form-actions .btn-primary", "Create")
        app.wait_for_script("return document.querySelector('.snippet-card-name')?.textContent === '@{signature}'",
                            what="the new snippet's card")
        assert rows(profile, "SELECT name, content, description FROM snippets") == [
            ("signature", "Regards, {{sender}}", "How I sign off")]

        # A second snippet that differs only in letter case is refused.
        click(app, ".btn-new-snippet")
        app.wait_for_script("return document.activeElement?.classList.contains('snippet-form-input')", what="the name field focused")
        type_into(app, ".snippet-form-input", "Signature")
        type_into(app, ".snippet-form-textarea", "other")
        click(app, ".snippet-form-actions .btn-primary", "Create")
        assert app.wait_for_script("return document.querySelector('.snippet-form-error')?.textContent") == \
            'A snippet named "Signature" already exists'
        click(app, ".snippet-form-actions .btn-secondary", "Cancel")
        screenshot("snippets-manager")
        key("Escape")
        app.wait_for_script("return !!document.querySelector('.palette')", what="the palette")

        # A prompt that references it through the editor's snippet picker.
        click(app, ".btn-new")
        app.wait_for_script("return document.activeElement?.className === 'title-input'", what="the new prompt's editor")
        type_into(app, ".title-input", "Reply")
        type_into(app, ".content-textarea", "Thanks for the update. ")
        click(app, ".btn-toolbar", "@ Snippet")
        click(app, ".snippet-picker-item")
        app.wait_for_script("return document.querySelector('.content-textarea').value === 'Thanks for the update. @{signature}'",
                            what="the reference inserted")
        click(app, ".category-select-trigger")
        click(app, ".category-select-item", "Writing")
        click(app, ".btn-toolbar", "☑ Optional")
        type_into(app, ".block-title-input", "Urgent")
        type_into(app, ".block-content-input", "Please answer today.")
        screenshot("editor-new-prompt")
        key("ctrl+s")
        wait_palette(app, "Reply")
        assert rows(profile, "SELECT content, category, optional_blocks FROM prompts") == [
            ("Thanks for the update. @{signature}", "Writing",
             '[{"title":"Urgent","content":"Please answer today.","defaultEnabled":true}]')]

        # Using it: the snippet's variable is a field, and the copied text is expanded.
        app.execute("""[...document.querySelectorAll('.prompt-item')]
            .find(e => e.querySelector('.prompt-title').textContent === 'Reply').click()""")
        app.wait_for_script("return document.querySelector('.use-prompt-title')?.textContent === 'Reply'", what="the use view")
        assert app.execute("return [...document.querySelectorAll('.input-field')].map(f => f.placeholder)") == ["sender"]
        type_into(app, ".input-field", "Ana")
        key("ctrl+Return")
        wait_mapped(pid, False)
        assert clipboard_text() == "Thanks for the update. Regards, Ana\n\nPlease answer today."
        assert rows(profile, "SELECT usage_count FROM prompts") == [(1,)]
