"""The first run in the real window: the welcome step in Portuguese and the light theme, the tutorial
walked with the keyboard, a starter pack found by search and installed into the library, and a restart
that opens straight on the palette. The first run's onboarding is the first screen and shows at once;
asked for from the menu, it slides in over the palette."""
import sqlite3
import subprocess

from harness import driven, screenshot, wait_for
from page_ui import click, find
from shell_desktop import main_window_of, xdotool

# The onboarding's entry animation, as the webview applies it.
ENTRY = "return getComputedStyle(document.querySelector('.onboarding-modal')).animationName"
STATE = """return {theme: document.documentElement.dataset.theme,
    stored: ['hasSeenOnboarding', 'lastSeenVersion', 'theme', 'language'].map(k => localStorage.getItem(k))}"""


def settled_screenshot(app, name):
    """A screenshot once the overlay's transitions and animations have ended."""
    app.wait_for_script("return document.querySelector('.onboarding-overlay').getAnimations({subtree: true}).length === 0",
                        what="the overlay at rest")
    screenshot(name)


def keys(app, *args):
    """Real key presses (or typing, with "type") through the X server into the main window."""
    xdotool("windowfocus", "--sync", main_window_of(app.app_pid())["id"])
    subprocess.run(["xdotool", *args], check=True)


def focused_text(app):
    return app.execute("return document.activeElement ? document.activeElement.textContent : null")


def tab_to(app, text, most=8):
    """Presses Tab until the focused control shows `text`, each press waited for."""
    for _ in range(most):
        before = focused_text(app)
        if before == text:
            return
        keys(app, "key", "Tab")
        wait_for(lambda: focused_text(app) != before, what="the focus to move")
    assert focused_text(app) == text, f"Tab never reached {text!r}"


def library(profile):
    with sqlite3.connect(profile.config_dir / "quillora.db") as db:
        return db.execute("SELECT title, is_pinned FROM prompts WHERE category = 'Starter: Desenvolvimento'"
                          " ORDER BY title").fetchall()


def test_first_run_in_portuguese_light_with_the_tutorial_and_a_starter_pack(profile):
    with driven(profile, first_run=True) as app:
        find(app, ".onboarding-title", "Welcome to Quillora")
        assert app.execute(ENTRY) == "none"
        click(app, ".setting-option", "🇧🇷 Português")
        find(app, ".onboarding-title", "Bem-vindo ao Quillora")
        click(app, ".setting-option", "☀️ Claro")
        app.wait_for_script("return document.documentElement.dataset.theme === 'light'", what="the light theme")
        settled_screenshot(app, "onboarding-welcome-pt-light")

        # The tutorial by the keyboard alone: Tab to "Continuar", then Enter on each card.
        tab_to(app, "Continuar")
        cards = ["Buscar Prompts", "Variáveis", "Blocos Opcionais", "Snippets", "Atalhos de Teclado", "Organizar"]
        for card in cards:
            keys(app, "key", "Return")
            find(app, ".onboarding-title", card)
            if card == "Blocos Opcionais":
                settled_screenshot(app, "onboarding-tutorial-card")
        find(app, ".onboarding-actions .btn-primary", "Escolha um Pacote Inicial")
        keys(app, "key", "Return")

        find(app, ".starter-title", "📦 Escolha um Pacote Inicial")
        keys(app, "type", "--delay", "40", "desen")
        app.wait_for_script("return [...document.querySelectorAll('.starter-pack-name')].map(e => e.textContent)"
                            ".join() === 'Desenvolvimento'", what="the search narrowed to one pack")
        settled_screenshot(app, "onboarding-chooser-search")
        click(app, ".starter-pack-name", "Desenvolvimento")
        find(app, ".btn-import", "Instalar (3)")
        settled_screenshot(app, "onboarding-preview")
        click(app, ".btn-import", "Instalar (3)")

        find(app, ".toast", "Imported 3 prompts!")
        app.wait_for_script("return !document.querySelector('.onboarding-overlay') && "
                            "[...document.querySelectorAll('.prompt-title')].some(e => e.textContent === 'Debug rápido')",
                            what="the palette with the installed pack")
        screenshot("onboarding-installed")
        version = app.invoke("app.version")["ok"]
        assert app.execute(STATE) == {"theme": "light", "stored": ["true", version, "light", "pt-BR"]}
        assert library(profile) == [("Code review objetivo", 0), ("Debug rápido", 1), ("Escrever testes", 0)]
        wait_for(lambda: profile.in_local_storage_files(version), what="the completed onboarding written to disk")

    with driven(profile, first_run=True) as app:
        app.wait_for_script("return [...document.querySelectorAll('.prompt-title')].length === 3",
                            what="the palette after the restart")
        assert app.execute("return !!document.querySelector('.onboarding-overlay, .whats-new-modal')") is False
        assert app.execute(STATE)["theme"] == "light"
        screenshot("onboarding-restart")

        click(app, ".options-trigger")
        click(app, ".options-item span:nth-child(2)", "Tutorial")
        find(app, ".onboarding-title", "Bem-vindo ao Quillora")
        assert app.execute(ENTRY) == "modalSlideIn"
