#!/usr/bin/python3
"""The palette in the real webview with large libraries.

For each library size (default 1,000 / 10,000 / 100,000 prompts of 2 KB each) it seeds a fresh
profile's database, loads the page, and measures inside the page:
- keystroke: 60 edits of the search box (typing a word, then deleting it letter by letter, three
  times), each alternating with the same edit of a bare input (the floor, the webview's own cost):
  the page's own work (the edit handled and laid out, no frame wait: steady under load) and the time
  to the next painted frame (whole frames), median and p95, with their ratios to the floor's;
- first render: from leaving the use view (Escape) to the palette's first painted frame, median of 5.
Targets: painted <= 1.3 x the floor's median at 10k (p95 <= 2 x the floor's p95) and <= 2 x at 100k;
first render <= 100 ms at 10k.

Run under an X server after building: `DISPLAY=:99 bench/palette/palette.py [sizes...]`.
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import Profile, driven  # noqa: E402
from library_seed import seed  # noqa: E402
from suspect import fail_if_below_floor  # noqa: E402

SIZES = [int(arg) for arg in sys.argv[1:]] or [1_000, 10_000, 100_000]
RENDER_TARGETS = {10_000: 100.0}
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
  // One edit of `input`: [work, painted, whole]. Work is the page's own: the input event handled and the
  // result laid out (forced), which does not wait for a frame; painted is to the next painted frame.
  const type = async (input, query, list) => {
    input.focus();
    await PAINT;
    const start = performance.now();
    setValue.call(input, query);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    void document.body.offsetHeight;
    const work = performance.now() - start;
    await PAINT;
    const painted = performance.now() - start;
    if (!list) return [work, painted, painted];
    // A large search shows its top rows first; the whole list is in when the list's height settles.
    const heights = [];
    while (performance.now() - start < 400) {
      const rows = document.querySelector('.prompt-list-rows');
      heights.push([performance.now() - start, rows ? rows.style.height : 'none']);
      await new Promise(r => requestAnimationFrame(r));
    }
    const last = heights[heights.length - 1][1];
    const whole = heights.find(([, h]) => h === last)[0];
    return [work, painted, Math.max(painted, whole)];
  };
  // The webview's own floor: the same edit of a bare input outside the page's components, alternating
  // with the search box's edits so that both meet the same load.
  const bare = document.createElement('input');
  document.body.appendChild(bare);
  const input = document.querySelector('.search-input');
  const r = { work: [], painted: [], whole: [], floorWork: [], floor: [] };
  for (const [i, query] of queries.entries()) {
    const edits = [
      async () => { const [w, p] = await type(bare, query, false); r.floorWork.push(w); r.floor.push(p); },
      async () => { const [w, p, h] = await type(input, query, true); r.work.push(w); r.painted.push(p); r.whole.push(h); },
    ];
    if (i % 2) edits.reverse();
    for (const edit of edits) await edit();
  }
  bare.remove();
  input.focus();
  done({ ...r, items: document.querySelectorAll('.prompt-item').length });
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
            keys = app.execute_async(KEYSTROKES, "reviewdraf", timeout=600)
            summary = lambda values: (statistics.median(values), p95(values))  # noqa: E731
            return {"count": count, "load_s": load_s, "first_render": statistics.median(renders),
                    **{key: summary(keys[key]) for key in ("work", "painted", "whole", "floorWork", "floor")}}
    finally:
        profile.remove()


def main():
    results = [measure(count) for count in SIZES]
    load = os.getloadavg()
    print(f"load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}")
    print("keystroke = an edit of the search box, alternating with the same edit of a bare input (the floor):")
    print("  work: the page's own, to the edit handled and the result laid out (no frame wait; steady);")
    print("  painted: to the next painted frame (in whole frames); whole list: the whole result in.")
    print("Times in ms (the page's clock counts whole milliseconds), median/p95; in brackets, the ratio of the")
    print("medians to the floor's.")
    pair = lambda v: f"{v[0]:.1f}/{v[1]:.1f}"  # noqa: E731
    print(f"{'prompts':>8} {'load s':>7} {'work':>12} {'floor work':>11} {'painted':>19} {'floor':>11}"
          f" {'whole list':>12} {'first ms':>9}")
    for r in results:
        work = pair(r["work"])
        painted = f"{pair(r['painted'])} ({r['painted'][0] / r['floor'][0]:.2f})"
        print(f"{r['count']:>8} {r['load_s']:>7.1f} {work:>12} {pair(r['floorWork']):>11} {painted:>19}"
              f" {pair(r['floor']):>11} {pair(r['whole']):>12} {r['first_render']:>9.1f}")
        verdict = lambda ok: "ok" if ok else "MISSED"  # noqa: E731
        ratios = FLOOR_RATIOS.get(r["count"])
        if ratios is not None:
            median_ratio = r["painted"][0] / r["floor"][0]
            p95_ratio = r["painted"][1] / r["floor"][1]
            line = f"         painted / floor: median {median_ratio:.2f} (target <= {ratios[0]}: {verdict(median_ratio <= ratios[0])})"
            if ratios[1] is not None:
                line += f", p95 {p95_ratio:.2f} (target <= {ratios[1]}: {verdict(p95_ratio <= ratios[1])})"
            print(line)
        render_target = RENDER_TARGETS.get(r["count"])
        if render_target is not None:
            print(f"         first render target <= {render_target} ms: {verdict(r['first_render'] <= render_target)}")
    fail_if_below_floor({f"painted / floor at {r['count']}": r["painted"][0] / r["floor"][0] for r in results})


if __name__ == "__main__":
    main()
