#!/usr/bin/python3
"""The execute view in the real webview, through the real quillora-service on loopback to the fake AI
provider (tests/fakes/fake_provider.py). A prompt of 50 KB with 40 variables and 10 optional blocks is
opened in the execute view; measured inside the page:
- keystroke: a variable field's value changed (as one typed character does) to the preview painted,
  60 rounds, each alternating with a bare element's text changed to the next painted frame (the
  floor, the webview's own frame cost); targets: painted median <= 1.3 x the floor's, p95 <= 2 x;
- execute: a click on "Execute" to the result painted, 30 rounds; the same less the provider's own
  time as the service measured it (the result's `latencyMs`): p95 <= 50 ms.
The service runs with its per-user AI run limit raised for the benchmark.

Run under an X server after building: `DISPLAY=:99 bench/ai/ai.py`.
"""
import json
import os
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "fakes"))
sys.path.insert(0, str(ROOT / "bench" / "palette"))
sys.path.insert(0, str(ROOT / "bench" / "settings"))
sys.path.insert(0, str(ROOT / "bench"))
from fake_provider import FakeProvider  # noqa: E402
from harness import Profile, driven  # noqa: E402
from palette import p95  # noqa: E402
from settings import APPEAR, PAINT  # noqa: E402  the page-side timing pieces
from suspect import fail_if_below_floor  # noqa: E402
from web_service import web_service  # noqa: E402

KEY_ROUNDS = 60
EXECUTE_ROUNDS = 30
VARIABLES = 40
BLOCKS = 10
# Keystroke painted against the floor of the same run (ratios); execute in ms.
RATIOS = {"keystroke median": 1.3, "keystroke p95": 2.0}
EXECUTE_TARGET_MS = 50.0
DB = "sqlite:quillora.db"

# One more character in a variable field, set as the browser does for a key press (React reads the
# native value and the input event), to the preview showing it and the next frame painted; each round
# alternates with a bare element's text changed, to the next frame (the floor).
KEYSTROKE = """
const done = arguments[arguments.length - 1];
APPEAR
(async () => {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const fields = [...document.querySelectorAll('.variable-input')];
  const preview = document.querySelector('.execute-preview');
  const bare = document.body.appendChild(document.createElement('div'));
  const updated = [], painted = [], floor = [];
  const key = async (round) => {
    const field = fields[round % fields.length];
    const value = field.value + String.fromCharCode(97 + (round % 26));
    await PAINT;
    const start = performance.now();
    setValue.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await appear(() => preview.textContent.includes(`consider ${value}.`));
    updated.push(performance.now() - start);
    await PAINT;
    painted.push(performance.now() - start);
  };
  const change = async (round) => {
    await PAINT;
    const start = performance.now();
    bare.textContent = String(round);
    await PAINT;
    floor.push(performance.now() - start);
  };
  for (let round = 0; round < arguments[0]; round++) {
    const steps = round % 2 ? [change, key] : [key, change];
    for (const step of steps) await step(round);
  }
  bare.remove();
  done({ updated, painted, floor });
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT).replace("APPEAR", APPEAR)

EXECUTE = """
const done = arguments[arguments.length - 1];
APPEAR
(async () => {
  // The service's answer time as the page sees it (fetch sent to the body read).
  const fetched = [];
  const plainFetch = window.fetch;
  window.fetch = async (...args) => {
    const start = performance.now();
    const response = await plainFetch(...args);
    const text = await response.text();
    if (String(args[0]).endsWith('/llm/execute')) fetched.push(performance.now() - start);
    return new Response(text, { status: response.status, headers: response.headers });
  };
  const totals = [], provider = [];
  for (let round = 0; round < arguments[0]; round++) {
    await appear(() => document.querySelector('.btn-execute'));
    await PAINT;
    const start = performance.now();
    document.querySelector('.btn-execute').click();
    await appear(() => document.querySelector('.result-output') || document.querySelector('.execute-error'));
    await PAINT;
    totals.push(performance.now() - start);
    const error = document.querySelector('.execute-error');
    if (error) throw new Error(error.textContent);
    provider.push(parseFloat(document.querySelector('.result-latency').textContent));
    [...document.querySelectorAll('.result-actions button')].find(b => b.textContent === 'New Execution').click();
  }
  window.fetch = plainFetch;
  done({ totals, provider, fetched });
})().catch(e => done({ error: String(e) }));
""".replace("PAINT", PAINT).replace("APPEAR", APPEAR)


def big_prompt():
    """About 50 KB: 40 paragraphs of about 1.2 KB, each with one variable, and 10 blocks."""
    filler = "The quarterly figures show steady growth across every region we serve. " * 16
    content = "\n\n".join(f"Section {i}: consider {{{{var_{i}}}}}. {filler}" for i in range(VARIABLES))
    blocks = [{"title": f"Block {i}", "content": f"Also cover {{{{var_{i}}}}} in detail. {filler[:200]}"}
              for i in range(BLOCKS)]
    return content, blocks


def run(app, script, rounds):
    result = app.execute_async(script, rounds, timeout=600)
    if isinstance(result, dict) and "error" in result:
        raise RuntimeError(result["error"])
    return result


def measure():
    fake = FakeProvider(record=False).start()
    args = [f"--{family}-base-url={fake.base_url(family)}" for family in ("openai", "anthropic", "google")]
    args += ["--llm-runs-per-user-per-minute=100000"]
    profile = Profile()
    try:
        with web_service(args=args) as service, driven(profile, env=service.app_env(profile)) as app:
            app.wait_for_script("return !!document.querySelector('.palette')", 30, what="the palette")
            token, user = service.sign_in("bench@example.com")
            status, reply = service.request("POST", "/llm/keys", {"providerId": "openai", "apiKey": "sk-bench-1"}, token)
            assert status == 200 and reply["data"]["isValid"], reply
            content, blocks = big_prompt()
            assert "ok" in app.invoke("sql.load", {"db": DB})
            result = app.invoke("sql.execute", {"db": DB, "query":
                "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, is_pinned, optional_blocks)"
                " VALUES ('big', 'Big report', ?, '[]', 1, 1, 0, 0, ?)", "values": [content, json.dumps(blocks)]})
            assert "ok" in result, result
            app.execute("localStorage.setItem('community_access_token', arguments[0]);"
                        "localStorage.setItem('community_user', arguments[1]); location.reload()", token, json.dumps(user))
            app.wait_for_script("return document.querySelectorAll('.prompt-item').length === 1", 30, what="the prompt")
            app.execute("document.querySelector('.prompt-item').click()")
            app.wait_for_script("return !!document.querySelector('.btn-execute-prompt')", 30, what="the use view")
            app.execute("document.querySelector('.btn-execute-prompt').click()")
            app.wait_for_script("return document.querySelectorAll('.variable-input').length === 40", 30,
                                what="the execute view")
            size = app.execute("return document.querySelector('.execute-preview').textContent.length")
            keystroke = run(app, KEYSTROKE, KEY_ROUNDS)
            execute = run(app, EXECUTE, EXECUTE_ROUNDS)
            return {"size": size, **keystroke, **execute}
    finally:
        profile.remove()
        fake.stop()


def main():
    r = measure()
    net = [total - provider for total, provider in zip(r["totals"], r["provider"])]
    rows = [("floor", r["floor"]), ("keystroke, page updated", r["updated"]), ("keystroke, painted", r["painted"]),
            ("execute", r["totals"]),
            ("of which the request", r["fetched"]), ("provider (latencyMs)", r["provider"]),
            ("execute less provider", net)]
    print(f"Composed prompt: {r['size']} characters, {VARIABLES} variables, {BLOCKS} blocks. Times in ms.")
    for name, values in rows:
        print(f"{name:>24}: median {statistics.median(values):7.1f}  p95 {p95(values):7.1f}  (n={len(values)})")
    floor = {"keystroke median": statistics.median(r["floor"]), "keystroke p95": p95(r["floor"])}
    painted = {"keystroke median": statistics.median(r["painted"]), "keystroke p95": p95(r["painted"])}
    load = os.getloadavg()
    print(f"load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}")
    for name, ratio in RATIOS.items():
        value = painted[name] / floor[name]
        print(f"{name}, painted / floor: {painted[name]:.1f} / {floor[name]:.1f} ms = {value:.2f}, target <= {ratio}:"
              f" {'ok' if value <= ratio else 'MISSED'}")
    fail_if_below_floor({f"{name}, painted / floor": painted[name] / floor[name] for name in RATIOS})
    net_p95 = p95(net)
    print(f"execute less provider p95 {net_p95:.1f} ms, target <= {EXECUTE_TARGET_MS:.0f} ms:"
          f" {'ok' if net_p95 <= EXECUTE_TARGET_MS else 'MISSED'}")


if __name__ == "__main__":
    main()
