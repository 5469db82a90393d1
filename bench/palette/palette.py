#!/usr/bin/python3
"""The palette in the real webview with large libraries.

For each library size (default 1,000 / 10,000 / 100,000 prompts of 2 KB each) it seeds a fresh
profile's database, loads the page, and measures inside the page:
- keystroke: from an edit of the search box to the next painted frame, over 60 keystrokes (typing a
  word, then deleting it letter by letter, three times), median and p95, and their ratios to the
  same edits of a bare input (the floor);
- first render: from leaving the use view (Escape) to the palette's first painted frame, median of 5.
Targets: keystroke <= 8 ms at 10k and <= 30 ms at 100k; painted <= 1.3 x the floor's median at 10k
(p95 <= 2 x the floor's p95) and <= 2 x at 100k; first render <= 100 ms at 10k. The 1k figures
are the baseline for the ratios printed beside the others.

Run under an X server after building: `DISPLAY=:99 bench/palette/palette.py [sizes...]`.
"""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import Profile, driven  # noqa: E402
from library_seed import seed  # noqa: E402

SIZES = [int(arg) for arg in sys.argv[1:]] or [1_000, 10_000, 100_000]
TARGETS = {10_000: (8.0, 100.0), 100_000: (30.0, None)}
# Painted against the floor of the same run: (median ratio, p95 ratio or None).
FLOOR_RATIOS = {10_000: (1.3, 2.0), 100_000: (2.0, None)}

PAINT = "new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))"


KEYSTROKES = """
const done = arguments[arguments.length - 1];
(async () => {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const word = arguments[0];
  const queries = [];
  for (let i = 1; i <= word.length; i++) queries.push(word.slice(0, i));
  for (let i = word.length - 1; i >= 0; i--) queries.push(word.slice(0, i));
  // Three rounds: one round's 20 edits leave the median and p95 at the mercy of a single slow frame.
  queries.push(...queries, ...queries);
  const type = async (input, query) => {
    await PAINT;
    const start = performance.now();
    setValue.call(input, query);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const updated = performance.now() - start;
    await PAINT;
    const painted = performance.now() - start;
    // A large search shows its top rows first; the whole list is in when the list's height settles.
    const heights = [];
    while (performance.now() - start < 400) {
      const rows = document.querySelector('.prompt-list-rows');
      heights.push([performance.now() - start, rows ? rows.style.height : 'none']);
      await new Promise(r => requestAnimationFrame(r));
    }
    const last = heights[heights.length - 1][1];
    const whole = heights.find(([, h]) => h === last)[0];
    return [updated, painted, Math.max(painted, whole)];
  };
  // The webview's own floor: the same edit of a bare input outside the page's components.
  const bare = document.createElement('input');
  document.body.appendChild(bare);
  bare.focus();
  const floor = [];
  for (const query of queries) floor.push((await type(bare, query))[1]);
  bare.remove();
  const input = document.querySelector('.search-input');
  input.focus();
  const updated = [], painted = [], whole = [];
  for (const query of queries) {
    const [u, p, w] = await type(input, query);
    updated.push(u);
    painted.push(p);
    whole.push(w);
  }
  done({ updated, painted, whole, floor, items: document.querySelectorAll('.prompt-item').length });
})();
""".replace("PAINT", PAINT)

FIRST_RENDER = """
const done = arguments[arguments.length - 1];
(async () => {
  document.querySelector('.prompt-item').click();
  while (!document.querySelector('.use-prompt')) await PAINT;
  await PAINT;
  const start = performance.now();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await PAINT;
  const shown = !!document.querySelector('.palette .prompt-item');
  done({ ms: performance.now() - start, shown });
})();
""".replace("PAINT", PAINT)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(0.95 * (len(ordered) - 1)))]


def measure(count: int) -> dict:
    profile = Profile()
    try:
        with driven(profile) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            seed(profile.config_dir / "quillora.db", count)
            started = time.monotonic()
            app.execute("location.reload()")
            time.sleep(0.5)  # let the old document go before asking the new one
            app.wait_for_script("return document.querySelectorAll('.prompt-item').length > 0", 300,
                                what="the seeded library")
            load_s = time.monotonic() - started
            app.execute("localStorage.setItem('collapsedCategories', '[]')")
            # The escape key on the palette hides the window; the first-render runs open a prompt first.
            renders = []
            for _ in range(5):
                result = app.execute_async(FIRST_RENDER, timeout=120)
                assert result["shown"], "the palette did not render"
                renders.append(result["ms"])
            keys = app.execute_async(KEYSTROKES, "reviewdraf", timeout=300)
            return {"count": count, "load_s": load_s,
                    "updated": (statistics.median(keys["updated"]), p95(keys["updated"])),
                    "painted": (statistics.median(keys["painted"]), p95(keys["painted"])),
                    "floor": (statistics.median(keys["floor"]), p95(keys["floor"])),
                    "whole": (statistics.median(keys["whole"]), p95(keys["whole"])),
                    "first_render": statistics.median(renders)}
    finally:
        profile.remove()


def main():
    results = [measure(count) for count in SIZES]
    base = results[0]
    print("keystroke = edit of the search box to: the list updated in the page (JS, layout effects) / the")
    print("next painted frame / the whole result list in; floor = the same edit of a bare input (the")
    print("webview's own frame cost here). Times in ms, median/p95.")
    print(f"{'prompts':>8} {'load s':>7} {'updated':>12} {'painted':>12} {'whole list':>12} {'floor':>12} {'first ms':>9}")
    for r in results:
        pair = lambda v: f"{v[0]:.1f}/{v[1]:.1f}"  # noqa: E731
        print(f"{r['count']:>8} {r['load_s']:>7.1f} {pair(r['updated']):>12} {pair(r['painted']):>12} {pair(r['whole']):>12} {pair(r['floor']):>12} {r['first_render']:>9.1f}"
              f"  (x{r['updated'][0] / max(base['updated'][0], 0.01):.1f} updated vs {base['count']})")
        key_target, render_target = TARGETS.get(r["count"], (None, None))
        if key_target is not None:
            over_floor = r["painted"][0] - r["floor"][0]
            print(f"         keystroke target <= {key_target} ms: updated {'ok' if r['updated'][0] <= key_target else 'MISSED'},"
                  f" painted {'ok' if r['painted'][0] <= key_target else 'MISSED'} ({over_floor:.1f} ms above the floor)")
        ratios = FLOOR_RATIOS.get(r["count"])
        if ratios is not None:
            median_ratio = r["painted"][0] / r["floor"][0]
            p95_ratio = r["painted"][1] / r["floor"][1]
            verdict = lambda ok: "ok" if ok else "MISSED"  # noqa: E731
            line = f"         painted / floor: median {median_ratio:.2f} (target <= {ratios[0]}: {verdict(median_ratio <= ratios[0])})"
            if ratios[1] is not None:
                line += f", p95 {p95_ratio:.2f} (target <= {ratios[1]}: {verdict(p95_ratio <= ratios[1])})"
            print(line)
        if render_target is not None:
            print(f"         first render target <= {render_target} ms: {'ok' if r['first_render'] <= render_target else 'MISSED'}")


if __name__ == "__main__":
    main()
