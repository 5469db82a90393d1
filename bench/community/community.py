#!/usr/bin/python3
"""The community view in the real window against the real quillora-service holding 10,000 prompts.

The service is seeded through its API (one author, a raised write limit; ranks refreshed by the first
list request before any measurement), the app signed in. Measured inside the page, median and p95:
- open: a click on the palette menu's "Explore Prompts" to the first 30 cards painted, less the list
  and votes requests' own time (Resource Timing, printed beside it), with an empty cache (the page
  reloaded before each round) and from the cache (back to the palette and in again within 60 s);
- page: from the list scrolled across the 200 px line to the next page painted, up to 600 cards (its
  requests' time printed beside it);
- frames: frame intervals while the list of 600 cards scrolls, beside those of a bare page (plain
  blocks of the same height in a plain scroller) scrolled the same way in the same run;
- floor: a bare element's text changed, to the next painted frame (the webview's own frame cost in
  the same run, for reading the others on a loaded machine).
Targets: open <= 150 ms empty, <= 50 ms cached; page <= 100 ms; frames within 10 ms of the bare page's.

Run under an X server after building: `tests/tools/x_session.py bench/community/community.py [prompts]`.
"""
import json
import statistics
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from app_version import APP_VERSION  # noqa: E402
from harness import Profile, driven  # noqa: E402
from web_service import WebService  # noqa: E402

PROMPTS = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
ROUNDS = 10
CATEGORIES = ["Writing", "Dev", "Marketing", "Data", None]

PAINT = "new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))"
# Waits for the first frame that holds `ready()`, then for that frame's paint: a task queued from the
# frame's callbacks runs after the frame is painted.
PAINTED = """async (ready) => {
  do await new Promise(r => requestAnimationFrame(r)); while (!ready());
  await new Promise(r => setTimeout(r, 0));
}"""

# The list and votes requests' own time within a window of the page's time line.
REQUESTS = """
const requestTime = (since) => performance.getEntriesByType('resource')
  .filter(e => e.startTime >= since && /\\/community\\/(prompts\\?|me\\/votes)/.test(e.name))
  .reduce((sum, e) => sum + e.duration, 0);
"""

OPEN = """
const done = arguments[arguments.length - 1];
REQUESTS
(async () => {
  const cards = () => document.querySelectorAll('.community-card').length;
  while (!document.querySelector('.palette')) await PAINT;
  await PAINT;
  document.querySelector('.options-trigger').click();
  await PAINT;
  const entry = [...document.querySelectorAll('.options-item')].find(e => e.textContent.includes('Explore Prompts'));
  performance.clearResourceTimings();
  const start = performance.now();
  entry.click();
  // The first page's 30 cards come in one commit.
  await (PAINTED)(() => cards() >= 30);
  const total = performance.now() - start;
  done({ total, requests: requestTime(start), cards: cards() });
})();
""".replace("REQUESTS", REQUESTS).replace("PAINTED", PAINTED).replace("PAINT", PAINT)

# The webview's own cost of a frame here: a bare element's text changed, to the next painted frame.
FLOOR = """
const done = arguments[arguments.length - 1];
(async () => {
  const bare = document.createElement('div');
  document.body.appendChild(bare);
  const times = [];
  for (let i = 0; i < 20; i++) {
    await PAINT;
    const start = performance.now();
    bare.textContent = 'frame ' + i;
    await (PAINTED)(() => true);
    times.push(performance.now() - start);
  }
  bare.remove();
  done(times);
})();
""".replace("PAINTED", PAINTED).replace("PAINT", PAINT)

BACK = """
const done = arguments[arguments.length - 1];
document.querySelector('.community .btn-back').click();
(async () => { while (!document.querySelector('.palette')) await PAINT; await new Promise(r => setTimeout(r, 300)); done(true); })();
""".replace("PAINT", PAINT)

PAGES = """
const done = arguments[arguments.length - 1];
REQUESTS
(async () => {
  const list = document.querySelector('.community-list');
  // Each card says its place in the list.
  const last = () => Math.max(0, ...[...list.querySelectorAll('.community-card')].map(c => Number(c.getAttribute('aria-posinset'))));
  const rounds = [];
  let loaded = 30;
  while (loaded < arguments[0]) {
    // Just outside the line, let it settle, then across it.
    list.scrollTop = list.scrollHeight - list.clientHeight - 260;
    await PAINT;
    await new Promise(r => setTimeout(r, 150));
    const before = last();
    const start = performance.now();
    list.scrollTop = list.scrollHeight - list.clientHeight - 150;
    await (PAINTED)(() => last() > before);
    rounds.push({ total: performance.now() - start, requests: requestTime(start) });
    loaded += 30;
  }
  await new Promise(r => setTimeout(r, 500));
  done({ rounds, cards: loaded });
})();
""".replace("REQUESTS", REQUESTS).replace("PAINTED", PAINTED).replace("PAINT", PAINT)

FRAMES = """
const done = arguments[arguments.length - 1];
(async () => {
  // Frame intervals while `scroller` scrolls 40 px a frame, down then up, 150 frames.
  const run = async (scroller) => {
    await new Promise(r => setTimeout(r, 300));
    const gaps = [];
    let last = null;
    for (let i = 0; i < 150; i++) {
      const now = await new Promise(r => requestAnimationFrame(r));
      if (last !== null) gaps.push(now - last);
      last = now;
      scroller.scrollTop += i < 75 ? 40 : -40;
    }
    return gaps;
  };
  const list = document.querySelector('.community-list');
  list.scrollTop = list.scrollHeight / 2;
  const view = await run(list);
  const bare = document.createElement('div');
  bare.style.cssText = 'position:fixed;inset:0;overflow-y:auto;background:#0b0f14;z-index:99999';
  for (let i = 0; i < arguments[0]; i++) {
    const block = document.createElement('div');
    block.style.cssText = 'height:116px;margin:8px;border:1px solid #333';
    block.textContent = 'Bare block ' + i;
    bare.appendChild(block);
  }
  document.body.appendChild(bare);
  bare.scrollTop = bare.scrollHeight / 2;
  const floor = await run(bare);
  bare.remove();
  done({ view, floor });
})();
"""


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(0.95 * (len(ordered) - 1)))]


def figures(values):
    return f"{statistics.median(values):6.1f} / {p95(values):6.1f}"


def seed(service, count):
    token, user = service.sign_in("bench@example.com")
    done = [0]
    lock = threading.Lock()

    def publish(indices):
        for i in indices:
            body = {"title": f"Bench prompt {i:05} about {CATEGORIES[i % 5] or 'anything'}",
                    "content": (f"Prompt {i:05}: write about {{{{topic}}}} for {{{{audience}}}}. " * 4).strip(),
                    "tags": ["bench", f"t{i % 50}", f"g{i % 7}"], "category": CATEGORIES[i % 5],
                    "optionalBlocks": [], "language": "pt-BR"}
            status, reply = service.request("POST", "/community/publish", body, token)
            assert status == 200, reply
            if i < 200:
                assert service.request("POST", "/community/vote", {"promptId": reply["data"]["id"], "value": 1}, token)[0] == 200
            with lock:
                done[0] += 1

    threads = [threading.Thread(target=publish, args=(range(k, count, 8),)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # The first list request refreshes the ranks.
    service.request("GET", "/community/prompts?sort=top&limit=30")
    return token, user


def main():
    service = WebService(args=["--writes-per-user-per-minute", "1000000", "--worker-threads", "4"])
    profile = Profile()
    try:
        service.start()
        started = time.monotonic()
        token, user = seed(service, PROMPTS)
        print(f"seeded {PROMPTS} prompts in {time.monotonic() - started:.1f} s")
        with driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            app.execute("localStorage.setItem('community_access_token', arguments[0]);"
                        "localStorage.setItem('community_user', arguments[1]);"
                        "localStorage.setItem('hasSeenOnboarding', 'true'); localStorage.setItem('lastSeenVersion', arguments[2])",
                        token, json.dumps(user), APP_VERSION)

            def reload():
                app.execute("setTimeout(() => location.reload(), 0)")
                time.sleep(0.5)
                app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
                time.sleep(0.5)

            floor = app.execute_async(FLOOR, timeout=60)
            empty, cached = [], []
            for _ in range(ROUNDS):
                reload()
                empty.append(app.execute_async(OPEN, timeout=60))
                app.execute_async(BACK, timeout=30)
                cached.append(app.execute_async(OPEN, timeout=60))
                assert cached[-1]["requests"] == 0, "the cached open asked the service"
            pages = app.execute_async(PAGES, 600, timeout=300)
            frames = app.execute_async(FRAMES, 600, timeout=120)
    finally:
        service.remove()
        profile.remove()

    net = lambda rounds: [r["total"] - r["requests"] for r in rounds]  # noqa: E731
    print("Times in ms, median / p95.")
    print(f"floor (a bare element's text to its frame painted): {figures(floor)}")
    print(f"open, empty cache:   total {figures([r['total'] for r in empty])}   requests {figures([r['requests'] for r in empty])}"
          f"   less the requests {figures(net(empty))}   target <= 150: {'ok' if statistics.median(net(empty)) <= 150 else 'MISSED'}")
    print(f"open, from the cache: total {figures([r['total'] for r in cached])}"
          f"   target <= 50: {'ok' if statistics.median(net(cached)) <= 50 else 'MISSED'}")
    rounds = pages["rounds"]
    print(f"next page ({len(rounds)} pages to {pages['cards']} cards): total {figures([r['total'] for r in rounds])}"
          f"   requests {figures([r['requests'] for r in rounds])}   less the requests {figures(net(rounds))}"
          f"   target <= 100: {'ok' if statistics.median([r['total'] for r in rounds]) <= 100 else 'MISSED'}")
    view, floor = statistics.median(frames["view"]), statistics.median(frames["floor"])
    print(f"frames scrolling 600 cards: {figures(frames['view'])}   bare page: {figures(frames['floor'])}"
          f"   median difference {view - floor:+.1f}   target within 10: {'ok' if abs(view - floor) <= 10 else 'MISSED'}")


if __name__ == "__main__":
    main()
