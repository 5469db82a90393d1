#!/usr/bin/python3
"""The settings view in the real webview, over a library of 10,000 prompts (and an empty one as the
baseline). Measured inside the page, 20 rounds each:
- open: a click on the palette menu's "Settings" to the tabs painted (the shortcut list loaded through
  the shell's get_global_shortcuts);
- language: a click on "PT" or "EN" to the page repainted in that language;
- shortcut: a recorded key-down for "Toggle Quillora" to set_global_shortcut sent (the page's share),
  to its answer (the shell re-registers both keys and writes shortcuts.json, with an fsync, on its
  main thread), and to the new keys painted.
Targets at 10k: open p95 <= 100 ms; language <= 50 ms; shortcut answered <= 30 ms. A bare element's
change to the next frame ("floor") gives the webview's own frame cost in the same run.

Run under an X server after building: `DISPLAY=:99 bench/settings/settings.py [sizes...]`.
"""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "palette"))
from harness import Profile, driven  # noqa: E402
from palette import p95, seed  # noqa: E402

SIZES = [int(arg) for arg in sys.argv[1:]] or [0, 10_000]
ROUNDS = 20
TARGETS = {"open": 100.0, "language": 50.0, "answered": 30.0}

PAINT = "new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))"

# Resolves once `selector` matches (checked after every change of the document).
APPEAR = """const appear = (test) => new Promise(resolve => {
  if (test()) return resolve();
  const watch = new MutationObserver(() => { if (test()) { watch.disconnect(); resolve(); } });
  watch.observe(document.body, { childList: true, subtree: true, characterData: true });
});"""

OPEN = """
const done = arguments[arguments.length - 1];
APPEAR
(async () => {
  // How long the view waits for the shell's get_global_shortcuts while it shows "Loading...".
  const ipc = window.__quillora_ipc, post = ipc.post.bind(ipc);
  let waited = 0;
  ipc.post = async (text) => {
    const start = performance.now();
    const reply = await post(text);
    if (JSON.parse(text).cmd === 'get_global_shortcuts') waited = performance.now() - start;
    return reply;
  };
  const times = [], waits = [];
  for (let round = 0; round < arguments[0]; round++) {
    document.querySelector('.options-trigger').click();
    await PAINT;
    const entry = [...document.querySelectorAll('.options-item')].find(e => e.textContent === 'Settings');
    const start = performance.now();
    entry.click();
    await appear(() => document.querySelector('.settings-tab'));
    await PAINT;
    times.push(performance.now() - start);
    waits.push(waited);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await appear(() => document.querySelector('.palette'));
    // A person reads the palette before the next click: let it settle.
    await new Promise(r => setTimeout(r, 300));
    await PAINT;
  }
  ipc.post = post;
  done({ times, waits });
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT).replace("APPEAR", APPEAR)

LANGUAGE = """
const done = arguments[arguments.length - 1];
APPEAR
(async () => {
  const tab = (caption) => [...document.querySelectorAll('.settings-tab')].find(e => e.textContent === caption);
  tab('Appearance').click();
  await appear(() => document.querySelector('.setting-option-btn'));
  await PAINT;
  const times = [];
  for (let round = 0; round < arguments[0]; round++) {
    const [caption, title] = round % 2 === 0 ? ['🇧🇷 PT', 'Configurações'] : ['🇺🇸 EN', 'Settings'];
    const button = [...document.querySelectorAll('.setting-option-btn')].find(e => e.textContent === caption);
    const start = performance.now();
    button.click();
    await appear(() => document.querySelector('.settings-header h2').textContent === title);
    await PAINT;
    times.push(performance.now() - start);
  }
  done(times);
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT).replace("APPEAR", APPEAR)

# The webview's own cost of showing a change: a bare element's text changed, to the next painted frame.
FLOOR = """
const done = arguments[arguments.length - 1];
(async () => {
  const bare = document.body.appendChild(document.createElement('div'));
  const times = [];
  for (let round = 0; round < arguments[0]; round++) {
    await PAINT;
    const start = performance.now();
    bare.textContent = String(round);
    await PAINT;
    times.push(performance.now() - start);
  }
  bare.remove();
  done(times);
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT)

SHORTCUT = """
const done = arguments[arguments.length - 1];
APPEAR
(async () => {
  const tab = (caption) => [...document.querySelectorAll('.settings-tab')].find(e => e.textContent === caption);
  tab('Shortcuts').click();
  await appear(() => document.querySelector('.shortcut-item'));
  const keysOf = () => document.querySelector('.shortcut-item .shortcut-keys');
  // The moment the shell's answer to set_global_shortcut reaches the page.
  const ipc = window.__quillora_ipc, post = ipc.post.bind(ipc);
  let sentAt = 0, answeredAt = 0;
  ipc.post = async (text) => {
    const saving = JSON.parse(text).cmd === 'set_global_shortcut';
    if (saving) sentAt = performance.now();
    const reply = await post(text);
    if (saving) answeredAt = performance.now();
    return reply;
  };
  const sent = [], answered = [], painted = [];
  for (let round = 0; round < arguments[0]; round++) {
    const key = round % 2 === 0 ? 'j' : 'k';
    keysOf().click();
    await appear(() => keysOf().tagName === 'SPAN');
    await PAINT;
    sentAt = answeredAt = 0;
    const start = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, altKey: true, bubbles: true, cancelable: true }));
    // Saved: the recording's live tokens have given way to the entry's keys button.
    await appear(() => keysOf().tagName === 'BUTTON' && keysOf().textContent === 'Ctrl+Alt+' + key.toUpperCase());
    await PAINT;
    painted.push(performance.now() - start);
    sent.push(sentAt - start);
    answered.push(answeredAt - start);
  }
  ipc.post = post;
  done({ sent, answered, painted });
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT).replace("APPEAR", APPEAR)


def run(app, script):
    result = app.execute_async(script, ROUNDS, timeout=300)
    if isinstance(result, dict) and "error" in result:
        raise RuntimeError(result["error"])
    return result


def measure(count: int) -> dict:
    profile = Profile()
    try:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            if count:
                seed(profile.config_dir / "quillora.db", count)
                app.execute("location.reload()")
                time.sleep(0.5)  # let the old document go before asking the new one
                app.wait_for_script("return document.querySelectorAll('.prompt-item').length > 0", 300,
                                    what="the seeded library")
            floor = run(app, FLOOR)
            opened = run(app, OPEN)
            app.execute("document.querySelector('.options-trigger').click()")
            app.execute("[...document.querySelectorAll('.options-item')].find(e => e.textContent === 'Settings').click()")
            app.wait_for_script("return !!document.querySelector('.settings-tab')", 30, what="the settings")
            language = run(app, LANGUAGE)
            shortcut = run(app, SHORTCUT)
            assert min(shortcut["answered"]) > 0, "a save was not answered"
            return {"count": count, "floor": floor, "open": opened["times"], "bridge": opened["waits"],
                    "language": language, **shortcut}
    finally:
        profile.remove()


def figures(values):
    return statistics.median(values), p95(values)


def main():
    results = [measure(count) for count in SIZES]
    base = results[0]
    print(f"Times in ms, median/p95 of {ROUNDS} rounds.")
    print("floor = a bare element's change to the next painted frame (the webview's own cost here).")
    print("bridge = of open, the wait for the shell's get_global_shortcuts answer.")
    columns = ("floor", "open", "bridge", "language", "sent", "answered", "painted")
    print(f"{'prompts':>8} " + " ".join(f"{name:>12}" for name in columns))
    for r in results:
        cells = [f"{m:.1f}/{p:.1f}" for m, p in (figures(r[name]) for name in columns)]
        ratio = statistics.median(r["open"]) / max(statistics.median(base["open"]), 0.01)
        print(f"{r['count']:>8} " + " ".join(f"{cell:>12}" for cell in cells) + f"  (open x{ratio:.1f} vs {base['count']})")
        if r["count"] == 10_000:
            checks = [("open p95", figures(r["open"])[1], TARGETS["open"]),
                      ("language p95", figures(r["language"])[1], TARGETS["language"]),
                      ("shortcut answered p95", figures(r["answered"])[1], TARGETS["answered"])]
            for name, value, target in checks:
                print(f"         {name} {value:.1f} ms, target <= {target:.0f} ms: {'ok' if value <= target else 'MISSED'}")


if __name__ == "__main__":
    main()
