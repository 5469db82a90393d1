#!/usr/bin/env python3
"""API tests of quillora-service's /llm, /sync and /teams families.

The real server on 127.0.0.1, on SQLite or a throw-away PostgreSQL cluster, with
a real SMTP sink for sign-in (the pieces of harness.py) and the fake AI
provider of tests/fakes on loopback in place of the three providers. pytest with
the fixtures of conftest.py.

    python3 -m pytest service/tests/families_test.py --binary build/service/quillora-service --backend sqlite|postgres
"""
import concurrent.futures
import contextlib
import datetime
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fakes"))
import pytest  # noqa: E402
from harness import PG_BIN, Client, Service, World, fails, head_only, ok  # noqa: E402
from fake_provider import GENERATED_BODY, USAGE, FakeProvider, reply_for  # noqa: E402

LLM_TIMEOUT = 2  # seconds the service gives a provider
SLOW = 4  # seconds the fake takes over a "slow" answer: beyond the time-out
PROVIDERS = {"openai": ("OpenAI", "gpt-4o-mini"), "anthropic": ("Anthropic", "claude-3-5-sonnet-latest"),
             "google": ("Google", "gemini-2.0-flash")}
ISO = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")


class Env:
    """What every test gets: the world of api_test.py, the fake and the settings to start more instances."""

    def __init__(self, world, fake, root, db_args, backend, binary, pg):
        self.w = world
        self.c = world.c if world else None
        self.fake = fake
        self.root = root
        self.db_args = db_args
        self.backend = backend
        self.binary = binary
        self.pg = pg
        self.keys_used = []

    def llm_args(self):
        return ["--openai-base-url", self.fake.base_url("openai"),
                "--anthropic-base-url", self.fake.base_url("anthropic"),
                "--google-base-url", self.fake.base_url("google"),
                "--llm-timeout-seconds", str(LLM_TIMEOUT), "--llm-runs-per-user-per-minute", "100000",
                "--syncs-per-user-per-minute", "100000"]

    def instance(self, name, *extra):
        return Service(self.binary, self.root, self.db_args, self.w.sink.port, name=name,
                       extra=self.llm_args() + list(extra))

    @contextlib.contextmanager
    def running(self, name, *extra):
        """Another instance on the same database, with other settings; yields its client."""
        service = self.instance(name, *extra)
        try:
            yield Client(service.port)
        finally:
            service.stop()

    def key(self, marker, provider):
        key = f"sk-{marker}-{provider}-{uuid.uuid4().hex}"
        self.keys_used.append(key)
        return key

    def save_key(self, token, provider, marker="good", client=None):
        key = self.key(marker, provider)
        info = ok((client or self.c).call("POST", "/llm/keys", {"providerId": provider, "apiKey": key}, token=token))
        return key, info


@pytest.fixture(scope="module")
def e(setup):
    """The service on the backend under test with the fake provider in place of the real ones."""
    fake = FakeProvider(slow_seconds=SLOW).start()
    probe = Env(None, fake, setup.root, setup.db_args, setup.backend, setup.binary, setup.pg)
    service = Service(setup.binary, setup.root, setup.db_args, setup.sink.port, extra=probe.llm_args())
    world = World(Client(service.port), setup.sink, service)
    yield Env(world, fake, setup.root, setup.db_args, setup.backend, setup.binary, setup.pg)
    service.stop()
    fake.stop()
    setup.report_stderr(service)


def iso(ms):
    t = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(milliseconds=ms)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"


@contextlib.contextmanager
def environment(**values):
    saved = {k: os.environ.get(k) for k in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def execute(e, token, provider, prompt="Summarise {{topic}} for @{team}", client=None, **over):
    body = {"providerId": provider, "model": PROVIDERS[provider][1], "prompt": prompt,
            "promptId": str(uuid.uuid4()), "variables": {"topic": "rivers"}}
    body.update(over)
    return (client or e.c).call("POST", "/llm/execute", body, token=token)


# ================================================================ /llm

def test_llm_routes_need_sign_in_but_the_provider_list(e):
    providers = ok(e.c.call("GET", "/llm/providers"))
    assert [(p["id"], p["name"], p["defaultModel"]) for p in providers] == [
        (pid, name, model) for pid, (name, model) in PROVIDERS.items()]
    assert all(p["defaultModel"] in p["models"] for p in providers)
    for method, path in [("GET", "/llm/keys"), ("POST", "/llm/keys"), ("DELETE", "/llm/keys/openai"),
                         ("POST", "/llm/execute"), ("GET", "/llm/history"), ("POST", "/llm/enhance"),
                         ("POST", "/llm/generate")]:
        fails(e.c.call(method, path, {}), 401)
    fails(e.c.call("GET", "/llm/execute"), 405)
    fails(e.c.call("GET", "/llm/nothing"), 404)


BEHAVIOURS = [
    # name, key marker, prompt marker, status, error text, key still valid after
    ("answers", "good", "", 200, None, True),
    ("refused", "run-refused", "", 502, "{name} refused the API key. Check it in Settings.", False),
    ("forbidden", "run-forbidden", "", 502, "{name} refused the API key. Check it in Settings.", False),
    ("limited", "run-limited", "", 502, "{name} is limiting requests for this key. Try again shortly.", True),
    ("broken", "run-broken", "", 502, "{name} is not available right now. Try again later.", True),
    ("slow", "good", " [[slow]]", 504, "{name} did not answer within 2 seconds.", True),
    ("malformed", "good", " [[malformed]]", 502, "{name} sent an answer that could not be read.", True),
    ("no text", "good", " [[notext]]", 502, "{name} could not run this prompt.", True),
]


def check_behaviour(e, provider, behaviour):
    name, key_marker, prompt_marker, status, error, valid_after = behaviour
    display, model = PROVIDERS[provider]
    token, _ = e.w.sign_in()
    key, info = e.save_key(token, provider, key_marker)
    assert info == {"providerId": provider, "keyHint": "\u2022\u2022\u2022\u2022" + key[-4:], "isValid": True}, info
    prompt = "Summarise {{topic}} for @{team}, unchanged" + prompt_marker
    got, body, _ = reply = execute(e, token, provider, prompt, variables={"topic": "rivers"})
    answers = [reply, e.c.call("GET", "/llm/history", token=token), e.c.call("GET", "/llm/keys", token=token)]
    assert key not in json.dumps([a[1] for a in answers]), (provider, name)
    history = ok(answers[1])
    assert len(history) == 1, history
    run = history[0]
    assert ISO.match(run["createdAt"]) and run["providerId"] == provider and run["model"] == model
    assert run["finalPrompt"] == prompt and run["inputVariables"] == {"topic": "rivers"}
    if status == 200:
        inp, out, total = USAGE[provider]
        result = ok(reply)
        assert result["output"] == reply_for(model), result  # blanks and all
        assert (result["model"], result["inputTokens"], result["outputTokens"], result["totalTokens"]) == (
            model, inp, out, total or inp + out), result
        assert isinstance(result["latencyMs"], int) and result["latencyMs"] >= 0
        assert run["status"] == "success" and run["output"] == result["output"] and "errorMessage" not in run
        assert run["totalTokens"] == result["totalTokens"] and run["latencyMs"] == result["latencyMs"]
    else:
        fails(reply, status, error.format(name=display))
        assert body["error"] == error.format(name=display), (provider, name, body)
        assert run["status"] == "error" and run["errorMessage"] == body["error"] and "output" not in run
    assert ok(answers[2]) == [dict(info, isValid=valid_after)], (provider, name)
    if not valid_after:
        # A key refused in a run is kept as not valid: the next run says so without calling out.
        fails(execute(e, token, provider), 422, "Settings")
    return key


def test_provider_behaviour_table(e):
    cases = [(p, b) for p in PROVIDERS for b in BEHAVIOURS]
    with concurrent.futures.ThreadPoolExecutor(12) as pool:
        futures = {pool.submit(check_behaviour, e, p, b): (p, b[0]) for p, b in cases}
        keys = {}
        for f, case in futures.items():
            keys[case] = f.result()
    # What the providers received: their public formats, the key in its header and never in a URL.
    sent = e.fake.requests()
    for provider in PROVIDERS:
        key = keys[(provider, "answers")]
        mine = [r for r in sent if key in json.dumps(r["headers"])]
        listing, run = mine
        model = PROVIDERS[provider][1]
        prompt = "Summarise {{topic}} for @{team}, unchanged"
        assert listing["method"] == "GET" and run["method"] == "POST"
        assert all("key=" not in r["path"] and key not in r["path"] for r in mine)
        if provider == "openai":
            assert listing["path"] == "/openai/v1/models" and run["path"] == "/openai/v1/chat/completions"
            assert run["headers"]["authorization"] == "Bearer " + key
            assert run["body"]["model"] == model and run["body"]["messages"] == [{"role": "user", "content": prompt}]
        elif provider == "anthropic":
            assert listing["path"] == "/anthropic/v1/models" and run["path"] == "/anthropic/v1/messages"
            assert run["headers"]["x-api-key"] == key and run["headers"]["anthropic-version"]
            assert run["body"]["model"] == model and run["body"]["messages"] == [{"role": "user", "content": prompt}]
            assert isinstance(run["body"]["max_tokens"], int)
        else:
            assert listing["path"] == "/google/v1beta/models"
            assert run["path"] == f"/google/v1beta/models/{model}:generateContent"
            assert run["headers"]["x-goog-api-key"] == key
            assert run["body"]["contents"] == [{"role": "user", "parts": [{"text": prompt}]}]
        assert "variables" not in json.dumps(run["body"]) and "rivers" not in json.dumps(run["body"])


def test_key_saves_check_the_key_with_the_provider(e):
    token, _ = e.w.sign_in()
    good, info = e.save_key(token, "openai")
    assert info["isValid"] is True and info["keyHint"] == "\u2022\u2022\u2022\u2022" + good[-4:]
    # Refused by the provider: kept, marked not valid.
    refused, info = e.save_key(token, "anthropic", "refused")
    assert info["isValid"] is False
    # Google answers an unknown key with 400 API_KEY_INVALID: refused too.
    _, info = e.save_key(token, "google", "refused")
    assert info["isValid"] is False
    before = ok(e.c.call("GET", "/llm/keys", token=token))
    assert [(k["providerId"], k["isValid"]) for k in before] == [("openai", True), ("anthropic", False),
                                                                   ("google", False)]
    # Any other failure keeps nothing, not even over the earlier key.
    for marker, status, text in [("limited", 502, "OpenAI is limiting requests for this key"),
                                 ("broken", 502, "OpenAI is not available right now"),
                                 ("sleepy", 504, "OpenAI did not answer within 2 seconds")]:
        key = e.key(marker, "openai")
        error = fails(e.c.call("POST", "/llm/keys", {"providerId": "openai", "apiKey": key}, token=token), status, text)
        assert key not in error
    assert ok(e.c.call("GET", "/llm/keys", token=token)) == before
    # A new key replaces the old one: one key per user and provider.
    newer, info = e.save_key(token, "openai")
    keys = ok(e.c.call("GET", "/llm/keys", token=token))
    assert [k for k in keys if k["providerId"] == "openai"] == [info] and info["keyHint"].endswith(newer[-4:])
    # Surrounding blanks are trimmed; blanks or control characters inside are refused (the key enters a header).
    trimmed = e.key("good", "google")
    assert ok(e.c.call("POST", "/llm/keys", {"providerId": "google", "apiKey": f"  {trimmed}\n"},
                       token=token))["isValid"] is True
    for body in [{"providerId": "openai"}, {"providerId": "openai", "apiKey": 12}, {"apiKey": good},
                 {"providerId": "mistral", "apiKey": good}, {"providerId": "openai", "apiKey": "sk-a b-cdefgh"},
                 {"providerId": "openai", "apiKey": "sk-abc\r\nX-Injected: 1"}, {"providerId": "openai", "apiKey": "   "},
                 {"providerId": "openai", "apiKey": "sk-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}]:
        fails(e.c.call("POST", "/llm/keys", body, token=token), 422)
    assert not any("X-Injected" in json.dumps(r["headers"]) for r in e.fake.requests())
    # Deleting: an unknown provider is 404; a known one, with or without a key, is done.
    fails(e.c.call("DELETE", "/llm/keys/mistral", token=token), 404)
    ok(e.c.call("DELETE", "/llm/keys/anthropic", token=token))
    ok(e.c.call("DELETE", "/llm/keys/anthropic", token=token))
    assert [k["providerId"] for k in ok(e.c.call("GET", "/llm/keys", token=token))] == ["openai", "google"]
    # Another user sees none of them.
    other, _ = e.w.sign_in()
    assert ok(e.c.call("GET", "/llm/keys", token=other)) == []


def test_an_unreachable_provider(e):
    with e.running("dead-provider", "--openai-base-url", "http://127.0.0.1:9") as c:
        token, _ = e.w.sign_in()
        fails(c.call("POST", "/llm/keys", {"providerId": "openai", "apiKey": e.key("good", "openai")}, token=token),
              502, "OpenAI is not available right now. Try again later.")
        assert ok(c.call("GET", "/llm/keys", token=token)) == []


def test_execute_refuses_bad_input_before_calling_out(e):
    token, _ = e.w.sign_in()
    e.save_key(token, "openai")
    e.save_key(token, "anthropic", "refused")
    before = len(e.fake.requests())
    long_prompt = "x" * 100_001
    cases = [
        ({"providerId": None}, "providerId"),
        ({"providerId": "mistral"}, "provider"),
        ({"model": "gpt-9"}, "model"),
        ({"model": 5}, "model"),
        ({"model": "../../v1/models"}, "model"),
        ({"prompt": "   \n"}, "empty"),
        ({"prompt": long_prompt}, "100000 characters"),
        ({"prompt": None}, "prompt"),
        ({"variables": ["topic"]}, "variables"),
        ({"variables": {"topic": 1}}, "variables"),
        ({"providerId": "google", "model": "gemini-2.0-flash"}, "Add an API key for Google in Settings"),
        ({"providerId": "anthropic", "model": "claude-3-5-sonnet-latest"}, "Anthropic refused the stored API key"),
    ]
    for over, text in cases:
        fails(execute(e, token, "openai", **over), 422, text)
    fails(e.c.call("POST", "/llm/execute", raw="[]", token=token), 422)
    assert len(e.fake.requests()) == before
    assert ok(e.c.call("GET", "/llm/history", token=token)) == []


def test_history_pages_newest_first_without_repeat_or_gap(e):
    token, _ = e.w.sign_in()
    e.save_key(token, "google")
    for i in range(45):
        ok(execute(e, token, "google", f"Run number {i}"))
    first = ok(e.c.call("GET", "/llm/history", token=token))
    assert len(first) == 20
    seen = []
    for offset, size in [(0, 20), (20, 20), (40, 5), (45, 0)]:
        page = ok(e.c.call("GET", f"/llm/history?limit=20&offset={offset}", token=token))
        assert len(page) == size, (offset, len(page))
        seen += page
    assert first == seen[:20]
    assert [r["finalPrompt"] for r in seen] == [f"Run number {i}" for i in reversed(range(45))]
    assert len({r["id"] for r in seen}) == 45
    assert [r["createdAt"] for r in seen] == sorted((r["createdAt"] for r in seen), reverse=True)
    assert len(ok(e.c.call("GET", "/llm/history?limit=0", token=token))) == 0
    for query in ["limit=-1", "limit=ten", "offset=1.5", "offset=-3", "limit="]:
        fails(e.c.call("GET", "/llm/history?" + query, token=token), 422)
    other, _ = e.w.sign_in()
    assert ok(e.c.call("GET", "/llm/history", token=other)) == []


def test_runs_waiting_on_a_slow_provider_hold_no_worker(e):
    token, _ = e.w.sign_in()
    key, _ = e.save_key(token, "google")
    runs = 100
    with concurrent.futures.ThreadPoolExecutor(runs) as pool:
        pending = [pool.submit(execute, e, token, "google", f"Slow run {i} [[slow]]") for i in range(runs)]
        deadline = time.time() + LLM_TIMEOUT
        while time.time() < deadline:
            waiting = [r for r in e.fake.requests() if r["headers"].get("x-goog-api-key") == key and
                       r["method"] == "POST"]
            if len(waiting) == runs:
                break
            time.sleep(0.02)
        assert len(waiting) == runs, len(waiting)
        started = time.time()
        assert ok(e.c.call("GET", "/auth/me", token=token))["id"]
        ok(e.c.call("GET", "/sync/status", token=token))
        assert time.time() - started < 1.0, time.time() - started
        for p in pending:
            fails(p.result(), 504, "Google did not answer within 2 seconds.")
    history = ok(e.c.call("GET", "/llm/history?limit=100", token=token))
    assert len(history) == runs and {r["status"] for r in history} == {"error"}
    # Runs that ended together still each have their own place in the order.
    assert len({r["createdAt"] for r in history}) == runs


def test_runs_beyond_the_in_flight_cap_are_refused(e):
    with e.running("in-flight", "--llm-max-in-flight", "2") as c:
        token, _ = e.w.sign_in()
        key, _ = e.save_key(token, "openai", client=c)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            slow = [pool.submit(execute, e, token, "openai", "[[slow]]", client=c) for _ in range(2)]
            # Both slow runs are in flight once the fake provider has seen them (a fixed sleep was too
            # short on a loaded machine).
            deadline = time.time() + 10
            while time.time() < deadline and sum(
                    r["method"] == "POST" and "[[slow]]" in json.dumps(r.get("body")) and
                    key in r["headers"].get("authorization", "") for r in e.fake.requests()) < 2:
                time.sleep(0.02)
            fails(execute(e, token, "openai", client=c), 503, "try again in a moment")
            for s in slow:
                fails(s.result(), 504)
        ok(execute(e, token, "openai", client=c))


def test_a_stop_ends_runs_waiting_on_a_provider_before_its_deadline(e):
    # The provider would answer after SLOW seconds, the run's own limit is longer still: the stop's
    # deadline is what ends it, early enough that its answer is still written.
    service = e.instance("stopping", "--llm-timeout-seconds", "30", "--shutdown-timeout-seconds", "3")
    try:
        c = Client(service.port)
        token, _ = e.w.sign_in()
        key, _ = e.save_key(token, "openai", client=c)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            run = pool.submit(execute, e, token, "openai", "[[slow]]", client=c)
            deadline = time.time() + 5
            while time.time() < deadline and not any(
                    r["method"] == "POST" and key in r["headers"].get("authorization", "") for r in e.fake.requests()):
                time.sleep(0.02)
            stopped_at = time.time()
            service.proc.send_signal(signal.SIGTERM)
            fails(run.result(), 503, "The service is stopping. Try again in a moment.")
            assert time.time() - stopped_at < 3, time.time() - stopped_at
        assert service.proc.wait(10) == 0
    finally:
        service.stop()
    history = ok(e.c.call("GET", "/llm/history", token=token))
    assert [r["status"] for r in history] == ["error"], history


def test_ai_requests_are_rate_limited_per_user(e):
    with e.running("llm-rate", "--llm-runs-per-user-per-minute", "3") as c:
        token, _ = e.w.sign_in()
        e.save_key(token, "openai", client=c)
        ok(execute(e, token, "openai", client=c))
        ok(c.call("POST", "/llm/generate", {"description": "A status update"}, token=token))
        fails(execute(e, token, "openai", client=c), 429)
        fails(c.call("POST", "/llm/enhance", {"promptContent": "Write well", "enhanceType": "improve"}, token=token), 429)
        other, _ = e.w.sign_in()
        e.save_key(other, "openai", client=c)


def test_enhance_and_generate_use_the_first_provider_with_a_valid_key(e):
    token, _ = e.w.sign_in()
    fails(e.c.call("POST", "/llm/generate", {"description": "A weekly report"}, token=token), 422,
          "Add a working API key in Settings")
    e.save_key(token, "openai", "refused")  # first in the catalogue, but not valid
    anthropic_key, _ = e.save_key(token, "anthropic")
    e.save_key(token, "google")
    content = "  Tell me about {{topic}} and use @{signature}.  "
    result = ok(e.c.call("POST", "/llm/enhance", {"promptContent": content, "enhanceType": "improve"}, token=token))
    assert result == {"enhancedPrompt": reply_for("claude-3-5-sonnet-latest").strip()}
    sent = [r for r in e.fake.requests() if r["headers"].get("x-api-key") == anthropic_key and r["method"] == "POST"]
    asked = sent[-1]["body"]["messages"][0]["content"]
    assert sent[-1]["body"]["model"] == "claude-3-5-sonnet-latest"
    assert content in asked and "{{name}}" in asked and "@{name}" in asked
    ok(e.c.call("POST", "/llm/enhance", {"promptContent": content, "enhanceType": "custom",
                                         "customInstruction": "  Make it formal  "}, token=token))
    asked = [r for r in e.fake.requests() if r["headers"].get("x-api-key") == anthropic_key][-1]["body"]
    assert "Make it formal" in asked["messages"][0]["content"]

    titled = ok(e.c.call("POST", "/llm/generate", {"description": "A weekly report [[title:Weekly report]]"},
                         token=token))
    assert titled == {"generatedPrompt": GENERATED_BODY, "suggestedTitle": "Weekly report"}
    untitled = ok(e.c.call("POST", "/llm/generate", {"description": "A weekly report"}, token=token))
    assert untitled == {"generatedPrompt": reply_for("claude-3-5-sonnet-latest").strip(), "suggestedTitle": ""}
    fails(e.c.call("POST", "/llm/enhance", {"promptContent": "x [[malformed]]", "enhanceType": "improve"},
                   token=token), 502, "Anthropic sent an answer that could not be read.")
    assert ok(e.c.call("GET", "/llm/history", token=token)) == []  # neither is recorded

    for path, body in [
        ("/llm/enhance", {"promptContent": "Fine text", "enhanceType": "shorter"}),
        ("/llm/enhance", {"promptContent": "Fine text"}),
        ("/llm/enhance", {"promptContent": "Fine text", "enhanceType": "custom"}),
        ("/llm/enhance", {"promptContent": "Fine text", "enhanceType": "custom", "customInstruction": "   "}),
        ("/llm/enhance", {"promptContent": "Fine text", "enhanceType": "custom", "customInstruction": "x" * 2001}),
        ("/llm/enhance", {"promptContent": "  ", "enhanceType": "improve"}),
        ("/llm/generate", {"description": ""}),
        ("/llm/generate", {"description": "d" * 2001}),
        ("/llm/generate", {"description": ["a"]}),
    ]:
        fails(e.c.call("POST", path, body, token=token), 422)


def test_the_server_key_is_one_for_all_instances(e):
    token, _ = e.w.sign_in()
    e.save_key(token, "openai")
    key_file = os.path.join(e.root, "secret.key")
    assert os.stat(key_file).st_mode & 0o777 == 0o600
    # Another instance (or a restart) with the same key file opens the stored keys.
    with e.running("same-key") as c:
        ok(execute(e, token, "openai", client=c))
    # The same key given through the environment does too.
    with environment(QUILLORA_SECRET_KEY=open(key_file).read().strip()), \
            e.running("env-key", "--secret-key-file", os.path.join(e.root, "unused", "none.key")) as c:
        ok(execute(e, token, "openai", client=c))
    # Another key stops the start, saying why.
    other = os.path.join(e.root, "other.key")
    try:
        e.instance("other-key", "--secret-key-file", other).stop()
        raise AssertionError("a start with another server key went on")
    except AssertionError as stopped:
        assert "server key" in str(stopped) and "secret-key-file" in str(stopped), stopped
    assert os.stat(other).st_mode & 0o777 == 0o600
    r = subprocess.run([e.binary, "--secret-key", "00" * 32], capture_output=True, text=True, timeout=10)
    assert r.returncode == 2 and "QUILLORA_SECRET_KEY" in r.stderr, r.stderr


def test_keys_stay_out_of_logs_and_database(e):
    token, _ = e.w.sign_in()
    key, _ = e.save_key(token, "openai", "run-broken")  # the fake echoes this key in its error
    fails(execute(e, token, "openai"), 502)
    time.sleep(0.3)
    logs = ""
    for name in os.listdir(e.root):
        if name.endswith(".log"):
            logs += open(os.path.join(e.root, name), errors="replace").read()
    if e.backend == "sqlite":
        stored = b""
        for suffix in ("", "-wal"):
            path = os.path.join(e.root, "service.db" + suffix)
            if os.path.exists(path):
                stored += open(path, "rb").read()
    else:
        stored = subprocess.run([f"{PG_BIN}/pg_dump", "-h", "127.0.0.1", "-p", str(e.pg.port), "-U", "quillora",
                                 "postgres"], check=True, capture_output=True).stdout
    assert b"provider-key-check" in stored and key[-4:].encode() in stored  # the real data, hints included
    for k in e.keys_used:
        assert k not in logs, k
        assert k.encode() not in stored, k


# ================================================================ /sync

def sync_prompt(local_id, updated, **over):
    record = {"id": "", "localId": local_id, "title": f"Prompt {local_id}", "content": "Text of {{x}}",
              "tags": [], "category": None, "optionalBlocks": [], "isPinned": False, "usageCount": 0,
              "lastUsedAt": None, "createdAt": iso(1_700_000_000_000), "updatedAt": iso(updated),
              "deletedAt": None, "syncVersion": 1}
    record.update(over)
    return record


def sync_snippet(local_id, updated, **over):
    record = {"id": "", "localId": local_id, "name": f"snippet-{local_id}", "content": "Snippet text",
              "description": None, "category": None, "isPinned": False, "usageCount": 0,
              "createdAt": iso(1_700_000_000_000), "updatedAt": iso(updated), "deletedAt": None, "syncVersion": 1}
    record.update(over)
    return record


def push(e, token, prompts, snippets=(), device="device-a", client=None, **over):
    body = {"deviceId": device, "deviceName": "Linux PC", "deviceType": "linux", "appVersion": "0.6.0",
            "lastSyncAt": None, "prompts": prompts, "snippets": list(snippets)}
    body.update(over)
    return (client or e.c).call("POST", "/sync/push", body, token=token)


def pull(e, token, device="device-a", last=None):
    return ok(e.c.call("POST", "/sync/pull", {"deviceId": device, "lastSyncAt": last}, token=token))


def without_server_fields(record):
    return {k: v for k, v in record.items() if k not in ("id", "syncVersion")}


def test_sync_routes_need_sign_in(e):
    for method, path in [("POST", "/sync/push"), ("POST", "/sync/pull"), ("POST", "/sync/resolve-conflict"),
                         ("GET", "/sync/devices"), ("GET", "/sync/status")]:
        fails(e.c.call(method, path, {}), 401)
    fails(e.c.call("GET", "/sync/push"), 405)
    fails(e.c.call("GET", "/sync/else"), 404)


def test_push_then_pull_gives_back_every_field(e):
    token, _ = e.w.sign_in()
    t = 1_710_000_000_123
    prompts = [
        sync_prompt("p-2", t + 5, createdAt=iso(t - 1000), title="Caf\u00e9 \u4e2d\u6587 \U0001F600",
                    content="Line one\n\tLine two \"quoted\" \\ {{var}} @{snip}", tags=["a", "b c", "\u00e9"],
                    category="Writing", isPinned=True, usageCount=9_007_199_254_740_991, lastUsedAt=iso(t + 1),
                    optionalBlocks=[{"title": "Tone", "content": "Be brief", "defaultEnabled": False},
                                    {"title": "More", "content": "{{x}}"}]),
        sync_prompt("p-1", t, createdAt=iso(t - 2000), content=""),
        sync_prompt("p-3", t, createdAt=iso(t - 500), category=None, lastUsedAt=None),
    ]
    snippets = [sync_snippet("s-1", t, description="Used often", category="Mail", isPinned=True, usageCount=3),
                sync_snippet("s-2", t + 1, description=None)]
    answer = ok(push(e, token, prompts, snippets))
    assert ISO.match(answer["syncedAt"])
    assert answer["applied"] == {"prompts": 3, "snippets": 2} and answer["kept"] == {"prompts": 0, "snippets": 0}
    pulled = pull(e, token, last=answer["syncedAt"])
    assert ISO.match(pulled["syncedAt"])
    # Oldest first; the server's own id beside the unchanged localId.
    assert [p["localId"] for p in pulled["prompts"]] == ["p-1", "p-2", "p-3"]
    by_id = {p["localId"]: p for p in prompts}
    for p in pulled["prompts"]:
        assert isinstance(p["id"], str) and p["id"] and p["deletedAt"] is None
        assert without_server_fields(p) == without_server_fields(by_id[p["localId"]]), p
    assert [without_server_fields(s) for s in pulled["snippets"]] == [without_server_fields(s) for s in snippets]
    # A repeated push changes nothing.
    again = ok(push(e, token, prompts, snippets))
    assert again["applied"] == {"prompts": 0, "snippets": 0} and again["kept"] == {"prompts": 3, "snippets": 2}
    assert [p["id"] for p in pull(e, token)["prompts"]] == [p["id"] for p in pulled["prompts"]]


def test_pull_answers_the_whole_live_library_whatever_last_sync_says(e):
    token, _ = e.w.sign_in()
    first = ok(push(e, token, [sync_prompt("from-a", 1_700_000_000_000)], device="a"))
    ok(push(e, token, [sync_prompt("from-b", 1_700_000_000_000)], device="b"))
    mine = ok(push(e, token, [], device="a"))
    for last in (None, first["syncedAt"], mine["syncedAt"], "2999-01-01T00:00:00.000Z"):
        assert {p["localId"] for p in pull(e, token, "a", last)["prompts"]} == {"from-a", "from-b"}
    fails(e.c.call("POST", "/sync/pull", {"deviceId": "a", "lastSyncAt": "yesterday"}, token=token), 422)
    fails(e.c.call("POST", "/sync/pull", {"deviceId": "", "lastSyncAt": None}, token=token), 422)


LAST_WRITER = [
    # stored updatedAt, stored deleted, pushed updatedAt, pushed deleted, applied, pulled title (None: not pulled)
    (1000, False, 999, False, 0, "stored"),
    (1000, False, 1000, False, 0, "stored"),
    (1000, False, 1001, False, 1, "pushed"),
    (1000, False, 1001, True, 1, None),
    (1000, False, 1000, True, 0, "stored"),
    (1000, False, 999, True, 0, "stored"),
    (1000, True, 1001, False, 1, "pushed"),
    (1000, True, 1000, False, 0, None),
    (None, False, 1000, True, 1, None),
]


def test_last_writer_wins_on_updated_at(e):
    token, _ = e.w.sign_in()
    base = 1_700_000_000_000
    stored, pushed = [], []
    for i, (s_at, s_del, p_at, p_del, _, _) in enumerate(LAST_WRITER):
        if s_at is not None:
            stored.append(sync_prompt(f"r{i}", base + s_at, title="stored",
                                      deletedAt=iso(base + s_at) if s_del else None))
        pushed.append(sync_prompt(f"r{i}", base + p_at, title="pushed", deletedAt=iso(base + p_at) if p_del else None))
    ok(push(e, token, stored, device="first"))
    # One at a time, so each case's count shows; then all at once, which must change nothing more.
    for i, record in enumerate(pushed):
        answer = ok(push(e, token, [record], device="second"))
        assert answer["applied"]["prompts"] == LAST_WRITER[i][4], (i, answer)
    assert ok(push(e, token, pushed, device="second"))["applied"]["prompts"] == 0
    pulled = {p["localId"]: p for p in pull(e, token)["prompts"]}
    for i, case in enumerate(LAST_WRITER):
        title = case[5]
        if title is None:
            assert f"r{i}" not in pulled, (i, case)
        else:
            assert pulled[f"r{i}"]["title"] == title, (i, case)
            expected_at = case[0] if title == "stored" else case[2]
            assert pulled[f"r{i}"]["updatedAt"] == iso(base + expected_at), (i, case)
    status = ok(e.c.call("GET", "/sync/status", token=token))
    assert status["promptCount"] == len(pulled)


def test_concurrent_pushes_end_at_the_newest_version(e):
    token, _ = e.w.sign_in()
    ids = [f"shared-{i}" for i in range(20)]
    newest = {i: 0 for i in ids}
    lock = threading.Lock()
    base = 1_700_000_000_000

    def device(n):
        rnd = random.Random(n)
        for _ in range(8):
            batch = []
            for i in ids:
                at = base + rnd.randrange(1_000_000)
                batch.append(sync_prompt(i, at, title=f"v{at}"))
                with lock:
                    newest[i] = max(newest[i], at)
            ok(push(e, token, batch, device=f"device-{n}"))

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(device, range(8)))
    pulled = {p["localId"]: p for p in pull(e, token)["prompts"]}
    for i in ids:
        assert pulled[i]["updatedAt"] == iso(newest[i]) and pulled[i]["title"] == f"v{newest[i]}", i


def bad_push_cases():
    t = 1_700_000_000_000
    many = [{"localId": f"m{i}", "title": "", "content": "", "createdAt": iso(t), "updatedAt": iso(t)}
            for i in range(50_001)]
    return [
        # what changes in the body, words the error must hold
        ({"deviceId": ""}, ["deviceId"]),
        ({"deviceId": "d" * 101}, ["deviceId"]),
        ({"deviceId": 7}, ["deviceId"]),
        ({"deviceName": None}, ["deviceName"]),
        ({"lastSyncAt": "2024-01-01T00:00:00Z"}, ["lastSyncAt"]),
        ({"prompts": "all"}, ["prompts"]),
        ({"prompts": many}, ["50000"]),
        ({"prompts": [sync_prompt("", t)]}, ["Prompt 2", "localId"]),
        ({"prompts": [sync_prompt("bad-time", t, updatedAt="2024-01-01T00:00:00Z")]}, ["bad-time", "updatedAt"]),
        ({"prompts": [sync_prompt("bad-date", t, createdAt="2024-02-30T00:00:00.000Z")]}, ["bad-date", "createdAt"]),
        ({"prompts": [sync_prompt("no-time", t, updatedAt=None)]}, ["no-time", "updatedAt"]),
        ({"prompts": [sync_prompt("epoch", t, updatedAt=t)]}, ["epoch", "updatedAt"]),
        ({"prompts": [sync_prompt("big", t, content="x" * (1024 * 1024 + 1))]}, ["big", "content", "1 MiB"]),
        ({"prompts": [sync_prompt("long-title", t, title="t" * 1001)]}, ["long-title", "title", "1000"]),
        ({"prompts": [sync_prompt("tags", t, tags=["x"] * 201)]}, ["tags", "200"]),
        ({"prompts": [sync_prompt("tag", t, tags=["x" * 1001])]}, ["'tag'", "tag"]),
        ({"prompts": [sync_prompt("cat", t, category="c" * 1001)]}, ["cat", "category"]),
        ({"prompts": [sync_prompt("blocks", t, optionalBlocks=[{"title": "b", "content": "c"}] * 201)]},
         ["blocks", "optionalBlocks"]),
        ({"prompts": [sync_prompt("block", t, optionalBlocks=[{"title": "b"}])]}, ["block", "optional block"]),
        ({"prompts": [sync_prompt("pin", t, isPinned="yes")]}, ["pin", "isPinned"]),
        ({"prompts": [sync_prompt("uses", t, usageCount=-1)]}, ["uses", "usageCount"]),
        ({"prompts": [sync_prompt("nul", t, content="a\u0000b")]}, ["nul", "content"]),
        ({"snippets": [sync_snippet("sn", t, name=None)]}, ["Snippet 'sn'", "name"]),
        ({"snippets": [sync_snippet("desc", t, description="d" * (1024 * 1024 + 1))]}, ["desc", "description"]),
    ]


def test_a_bad_record_stores_nothing(e):
    token, _ = e.w.sign_in()
    t = 1_700_000_000_000
    good = [sync_prompt("good-1", t)]
    for over, words in bad_push_cases():
        over = dict(over)
        prompts = over.pop("prompts", [])
        prompts = good + prompts if isinstance(prompts, list) else prompts
        snippets = [sync_snippet("good-s", t)] + over.pop("snippets", [])
        error = fails(push(e, token, prompts, snippets, **over), 422)
        for word in words:
            assert word in error, (words, error)
    fails(push(e, token, good + [7]), 422, "Prompt 2: must be an object")
    fails(e.c.call("POST", "/sync/push", raw='{"deviceId": "d", "prompts": [{"localId": "x"', token=token), 400)
    fails(e.c.call("POST", "/sync/push", raw="[]", token=token), 422)
    status = ok(e.c.call("GET", "/sync/status", token=token))
    assert (status["promptCount"], status["snippetCount"], status["deviceCount"]) == (0, 0, 0), status


def test_a_large_library_pushes_and_pulls(e):
    token, _ = e.w.sign_in()
    t = 1_700_000_000_000
    prompts = [sync_prompt(f"big-{i:05d}", t + i, content=f"{i} " + "word " * 410) for i in range(2500)]
    body = json.dumps({"deviceId": "d", "deviceName": "Linux PC", "deviceType": "linux", "appVersion": "0.6.0",
                       "lastSyncAt": None, "prompts": prompts, "snippets": []})
    assert len(body) > 5 * 1024 * 1024
    answer = ok(e.c.call("POST", "/sync/push", raw=body, token=token))
    assert answer["applied"]["prompts"] == 2500
    pulled = pull(e, token)["prompts"]
    assert [without_server_fields(p) for p in pulled] == [without_server_fields(p) for p in prompts]
    # Only a push whose token is good gets the larger limit; without one it is refused unread.
    fails(e.c.call("POST", "/sync/push", raw=body), 401)
    fails(e.c.call("POST", "/sync/push", raw=body, token="not-a-token"), 401)
    fails(e.c.call("POST", "/sync/pull", raw=body, token=token), 413)
    with e.running("sync-cap", "--max-sync-body-bytes", "4000000") as c:
        fails(c.call("POST", "/sync/push", raw=body, token=token), 413)


# A shape no push has, then text that is not JSON: a 422 naming the shape shows it was refused where it
# appeared, before the parser reached the end.
EARLY_SHAPES = [
    # body up to the shape, words the error holds
    ('[[[[', ["JSON object"]),
    ('{"deviceId": "d", "prompts": {', ["prompts", "must be a list"]),
    ('{"deviceId": "d", "prompts": [[[[', ["Prompt 1", "must be an object"]),
    ('{"prompts": [{}, {}, ', ["Prompt 1", "localId"]),
    ('{"prompts": [{"localId": "t", "tags": [[', ["'t'", "tags"]),
    ('{"prompts": [{"localId": "t", "tags": [' + '"x",' * 201, ["'t'", "tags", "200"]),
    ('{"prompts": [{"localId": "b", "optionalBlocks": [[', ["'b'", "optional block"]),
    ('{"prompts": [{"localId": "b", "optionalBlocks": [' + '{},' * 201, ["'b'", "optionalBlocks", "200"]),
    ('{"prompts": [{"localId": "b", "optionalBlocks": [{"title": [', ["'b'", "title"]),
    ('{"prompts": [{"localId": "o", "title": {', ["'o'", "title"]),
    ('{"prompts": [{"localId": "u", "extra": [[[', ["'u'", "extra"]),
    ('{"snippets": [{"localId": "s", "tags": [', ["Snippet 's'", "tags"]),
    ('{"deviceName": [', ["deviceName"]),
    ('{"anything": {"a": [[[', ["anything"]),
    ('{"deviceName": "' + "a" * (7 << 20) + '"', ["text over 1 MiB"]),
]


def test_push_shapes_are_refused_where_they_appear(e):
    token, _ = e.w.sign_in()
    for start, words in EARLY_SHAPES:
        error = fails(e.c.call("POST", "/sync/push", raw=start + "<<< not JSON", token=token), 422)
        for word in words:
            assert word in error, (start[:60], words, error)
    resolution = '{"localId": "c", "resolution": "keep_local", "mergedPrompt": {"localId": "c", "tags": [[<<<'
    assert "tags" in fails(e.c.call("POST", "/sync/resolve-conflict", raw=resolution, token=token), 422)
    # Fields a record does not have are left out, whatever scalar they hold.
    t = 1_700_000_000_000
    ok(push(e, token, [sync_prompt("extra", t, note="kept nowhere", rank=3, flag=None)]))
    assert "note" not in pull(e, token)["prompts"][0]
    status = ok(e.c.call("GET", "/sync/status", token=token))
    assert status["promptCount"] == 1, status


def test_a_library_over_its_cap_stores_nothing(e):
    with e.running("library-cap", "--max-sync-library-bytes", "32768", "--max-team-library-bytes", "8192") as c:
        token, _ = e.w.sign_in()
        t = 1_700_000_000_000
        first = [sync_prompt(f"p{i}", t, content="x" * 5000) for i in range(5)]
        ok(push(e, token, first, client=c))
        before = pull(e, token)
        # Two more 5 KB prompts pass 32 KiB: refused, naming the cap, and none of the push is stored.
        more = [sync_prompt("p0", t + 1, title="changed", content="x" * 5000), sync_prompt("p5", t, content="y" * 5000),
                sync_prompt("p6", t, content="z" * 5000)]
        error = fails(push(e, token, more, [sync_snippet("s", t)], device="other", client=c), 413)
        assert "32 KiB" in error, error
        after = pull(e, token)
        assert (after["prompts"], after["snippets"]) == (before["prompts"], before["snippets"])
        assert [d["deviceId"] for d in ok(c.call("GET", "/sync/devices", token=token))] == ["device-a"]
        # Making records smaller or deleting them is always possible; the room it frees can be used.
        ok(push(e, token, [sync_prompt("p1", t + 1, content="short"), sync_prompt("p2", t + 1, deletedAt=iso(t + 1),
                                                                                   content="")], client=c))
        ok(push(e, token, more[1:2], client=c))
        big = {"localId": "p3", "resolution": "keep_local", "mergedPrompt": sync_prompt("p3", t + 1, content="w" * 30000)}
        assert "32 KiB" in fails(c.call("POST", "/sync/resolve-conflict", big, token=token), 413)
        # A team library has a cap of its own.
        team = ok(c.call("POST", "/teams", {"name": "Capped"}, token=token))["id"]
        body = {"title": "Big one", "content": "c" * 3000}
        made = [ok(c.call("POST", f"/teams/{team}/prompts", body, token=token))["id"] for _ in range(2)]
        assert "8 KiB" in fails(c.call("POST", f"/teams/{team}/prompts", body, token=token), 413)
        assert ok(c.call("GET", f"/teams/{team}", token=token))["promptCount"] == 2
        ok(c.call("DELETE", f"/teams/{team}/prompts/{made[0]}", token=token))
        ok(c.call("POST", f"/teams/{team}/prompts", body, token=token))


def test_pulls_and_team_lists_come_in_pieces(e):
    token, _ = e.w.sign_in()
    t = 1_700_000_000_000
    # Records of every size, many sharing one createdAt, past several pieces of a megabyte.
    prompts = ([sync_prompt(f"huge-{i}", t, createdAt=iso(t + 1), content=f"{i}" + "h" * 900_000) for i in range(4)] +
               [sync_prompt(f"p-{i:04d}", t, createdAt=iso(t + i % 3), content=f"{i} \u00e9\"\n" * 200, tags=[f"t{i}"])
                for i in range(1500)] +
               [sync_prompt("gone", t, deletedAt=iso(t))])
    snippets = [sync_snippet(f"s-{i:03d}", t, content="s" * 2000) for i in range(600)]
    ok(e.c.call("POST", "/sync/push", raw=json.dumps({"deviceId": "d", "deviceName": "Linux PC", "deviceType": "linux",
                                                      "appVersion": "0.6.0", "lastSyncAt": None, "prompts": prompts,
                                                      "snippets": snippets}), token=token))
    status, body, headers = e.c.call("POST", "/sync/pull", {"deviceId": "d", "lastSyncAt": None}, token=token)
    assert status == 200 and headers.get("Transfer-Encoding") == "chunked", headers
    pulled = body["data"]
    live = sorted((p for p in prompts if p["deletedAt"] is None), key=lambda p: (p["createdAt"], p["localId"]))
    assert [without_server_fields(p) for p in pulled["prompts"]] == [without_server_fields(p) for p in live]
    assert [without_server_fields(s) for s in pulled["snippets"]] == [without_server_fields(s) for s in snippets]
    assert ISO.match(pulled["syncedAt"])
    # A small library is one answer with its length, as before.
    small, _ = e.w.sign_in()
    ok(push(e, small, [sync_prompt("one", t)]))
    status, body, headers = e.c.call("POST", "/sync/pull", {"deviceId": "d", "lastSyncAt": None}, token=small)
    assert "Content-Length" in headers and [p["localId"] for p in body["data"]["prompts"]] == ["one"]
    # Team lists: one kept whole between requests (under 4 MB) and one read in pages each time.
    for count in (3, 12):
        team = ok(e.c.call("POST", "/teams", {"name": f"Pieces {count}"}, token=token))["id"]
        published = [ok(e.c.call("POST", f"/teams/{team}/prompts", {"title": f"Big {i}", "content": f"{i} " + "q" * 400_000,
                                                                 "tags": ["a"], "category": "C"}, token=token))
                     for i in range(count)]
        for _ in range(2):
            status, body, headers = e.c.call("GET", f"/teams/{team}/prompts", token=token)
            assert status == 200 and headers.get("Transfer-Encoding") == "chunked", (count, headers)
            listed = body["data"]
            assert [p["id"] for p in listed] == [p["id"] for p in published[::-1]]
            assert [p["content"] for p in listed] == [p["content"] for p in published[::-1]]
            assert all(p["authorEmail"] and p["createdAt"] for p in listed)


def test_the_sqlite_log_stays_short_under_pushes_and_its_files_are_private(e):
    if e.backend != "sqlite":
        return
    db = e.db_args[1]
    users = [e.w.sign_in()[0] for _ in range(4)]
    largest = 0
    done = threading.Event()

    def watch():
        nonlocal largest
        while not done.is_set():
            with contextlib.suppress(OSError):
                largest = max(largest, os.path.getsize(db + "-wal"))
            time.sleep(0.005)

    def pushes(token):
        # The whole library every time, every record changed: about 100 MB through the log in all.
        for round_ in range(8):
            prompts = [sync_prompt(f"wal-{i:04d}", 1_700_000_000_000 + round_, content=f"{round_} " + "word " * 400)
                       for i in range(1000)]
            assert ok(push(e, token, prompts))["applied"]["prompts"] == 1000

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            list(pool.map(pushes, users))
    finally:
        done.set()
        watcher.join()
    # Emptied past 16 MiB, but a reader that outlasts the wait leaves the log to grow for two seconds.
    assert 0 < largest < 64 << 20, largest
    for suffix in ("", "-wal", "-shm"):
        assert os.stat(db + suffix).st_mode & 0o777 == 0o600, suffix


def test_users_do_not_see_each_other(e):
    a, _ = e.w.sign_in()
    b, _ = e.w.sign_in()
    t = 1_700_000_000_000
    ok(push(e, a, [sync_prompt("same-id", t, title="A's")], [sync_snippet("s", t)]))
    nothing = pull(e, b)
    assert nothing["prompts"] == [] and nothing["snippets"] == []
    ok(push(e, b, [sync_prompt("same-id", t + 5, title="B's")]))
    assert [p["title"] for p in pull(e, a)["prompts"]] == ["A's"]
    assert [p["title"] for p in pull(e, b)["prompts"]] == ["B's"]
    assert ok(e.c.call("GET", "/sync/status", token=b))["snippetCount"] == 0
    assert [d["deviceId"] for d in ok(e.c.call("GET", "/sync/devices", token=b))] == ["device-a"]


def test_conflict_resolution_keeps_the_local_copy(e):
    token, _ = e.w.sign_in()
    t = 1_700_000_000_000
    ok(push(e, token, [sync_prompt("c1", t + 100, title="remote"), sync_prompt("c2", t, title="remote")]))
    # Older than the stored copy: stored 1 ms after it, so every device takes it.
    r = ok(e.c.call("POST", "/sync/resolve-conflict", {"localId": "c1", "resolution": "keep_local",
                                                       "mergedPrompt": sync_prompt("c1", t, title="local")},
                    token=token))
    assert r["updatedAt"] == iso(t + 101)
    # Newer: its own time; an empty localId in the record takes the conflict's.
    r = ok(e.c.call("POST", "/sync/resolve-conflict", {"localId": "c2", "resolution": "keep_local",
                                                       "mergedPrompt": sync_prompt("", t + 50, title="local 2")},
                    token=token))
    assert r["updatedAt"] == iso(t + 50)
    ok(e.c.call("POST", "/sync/resolve-conflict", {"localId": "c1", "resolution": "keep_remote"}, token=token))
    pulled = {p["localId"]: (p["title"], p["updatedAt"]) for p in pull(e, token)["prompts"]}
    assert pulled == {"c1": ("local", iso(t + 101)), "c2": ("local 2", iso(t + 50))}
    for body in [{"localId": "c1", "resolution": "merge"}, {"localId": "c1", "resolution": "keep_local"},
                 {"localId": "", "resolution": "keep_remote"},
                 {"localId": "c1", "resolution": "keep_local", "mergedPrompt": sync_prompt("c9", t)},
                 {"localId": "c1", "resolution": "keep_local", "mergedPrompt": sync_prompt("c1", t, title=None)}]:
        fails(e.c.call("POST", "/sync/resolve-conflict", body, token=token), 422)


def test_devices_and_status(e):
    token, _ = e.w.sign_in()
    assert ok(e.c.call("GET", "/sync/status", token=token)) == {"lastSyncAt": None, "promptCount": 0,
                                                                "snippetCount": 0, "deviceCount": 0}
    t = 1_700_000_000_000
    ok(push(e, token, [sync_prompt("a", t), sync_prompt("gone", t, deletedAt=iso(t))], [sync_snippet("s", t)],
            device="laptop", deviceName="Linux PC", appVersion="0.5.0"))
    time.sleep(0.01)
    last = ok(push(e, token, [], device="desktop", deviceName="Windows PC", deviceType="windows"))
    devices = ok(e.c.call("GET", "/sync/devices", token=token))
    assert [d["deviceId"] for d in devices] == ["desktop", "laptop"]
    assert devices[0] == {"deviceId": "desktop", "deviceName": "Windows PC", "deviceType": "windows",
                          "appVersion": "0.6.0", "lastSyncAt": last["syncedAt"]}
    assert devices[1]["appVersion"] == "0.5.0"
    assert ok(e.c.call("GET", "/sync/status", token=token)) == {"lastSyncAt": last["syncedAt"], "promptCount": 1,
                                                                "snippetCount": 1, "deviceCount": 2}


def test_syncs_are_rate_limited_per_user(e):
    with e.running("sync-rate", "--syncs-per-user-per-minute", "2") as c:
        token, _ = e.w.sign_in()
        ok(push(e, token, [], client=c))
        ok(c.call("POST", "/sync/pull", {"deviceId": "d", "lastSyncAt": None}, token=token))
        fails(push(e, token, [], client=c), 429)
        # Counted before the body: a push over the budget is refused without being read.
        s, reply = head_only(c.port, "POST", "/sync/push", token)
        s.close()
        assert reply.startswith(b"HTTP/1.1 429"), reply[:80]
        ok(c.call("GET", "/sync/status", token=token))


# ================================================================ /teams

TEAM_KEYS = {"team", "teams", "members", "member", "prompts", "prompt"}


def team_call(e, method, path, body=None, token=None):
    reply = e.c.call(method, path, body, token=token)
    status, payload, _ = reply
    if payload is not None:
        # The page takes the first truthy key among these before `data`: only `data` is sent.
        assert not TEAM_KEYS & set(payload), payload
    return reply


class TeamFixture:
    def __init__(self, e):
        self.e = e
        self.tokens = {}
        self.ids = {}
        for role in ("owner", "admin", "member", "author", "outsider"):
            address = e.w.address(role)
            self.tokens[role], user = e.w.sign_in(address)
            self.ids[role] = user["id"]
            setattr(self, f"{role}_email", address)
        self.tokens["anonymous"] = None
        self.team = ok(team_call(e, "POST", "/teams", {"name": "Role table"}, self.tokens["owner"]))["id"]
        for role, as_role in (("admin", "admin"), ("member", "member"), ("author", "member")):
            ok(team_call(e, "POST", f"/teams/{self.team}/members",
                         {"email": getattr(self, f"{role}_email"), "role": as_role}, self.tokens["owner"]))

    def new_member(self, role="member"):
        return ok(team_call(self.e, "POST", f"/teams/{self.team}/members", {"email": self.e.w.address(), "role": role},
                            self.tokens["owner"]))["userId"]

    def authors_prompt(self):
        return ok(team_call(self.e, "POST", f"/teams/{self.team}/prompts", {"title": "By the author",
                                                                            "content": "Some text"},
                            self.tokens["author"]))["id"]


CALLERS = ("owner", "admin", "member", "author", "outsider", "anonymous")


def everyone(member_status, outsider=404):
    return dict(owner=member_status, admin=member_status, member=member_status, author=member_status,
                outsider=outsider, anonymous=401)


def managers(status_for_managers, others=403):
    return dict(owner=status_for_managers, admin=status_for_managers, member=others, author=others, outsider=404,
                anonymous=401)


ROLE_TABLE = [
    # what, method, path (fixture -> text), body (fixture -> JSON), expected status per caller
    ("list teams", "GET", lambda f: "/teams", None, everyone(200, outsider=200)),
    ("read the team", "GET", lambda f: f"/teams/{f.team}", None, everyone(200)),
    ("list members", "GET", lambda f: f"/teams/{f.team}/members", None, everyone(200)),
    ("add a member", "POST", lambda f: f"/teams/{f.team}/members",
     lambda f: {"email": f.e.w.address(), "role": "member"}, managers(200)),
    ("add an admin", "POST", lambda f: f"/teams/{f.team}/members",
     lambda f: {"email": f.e.w.address(), "role": "admin"}, managers(200)),
    ("make a member admin", "PATCH", lambda f: f"/teams/{f.team}/members/{f.new_member()}",
     lambda f: {"role": "admin"}, dict(managers(403), owner=200)),
    ("make an admin member", "PATCH", lambda f: f"/teams/{f.team}/members/{f.new_member('admin')}",
     lambda f: {"role": "member"}, dict(managers(403), owner=200)),
    ("remove a member", "DELETE", lambda f: f"/teams/{f.team}/members/{f.new_member()}", None, managers(200)),
    ("remove an admin", "DELETE", lambda f: f"/teams/{f.team}/members/{f.new_member('admin')}", None, managers(200)),
    ("change the owner's role", "PATCH", lambda f: f"/teams/{f.team}/members/{f.ids['owner']}",
     lambda f: {"role": "admin"}, managers(403)),
    ("remove the owner", "DELETE", lambda f: f"/teams/{f.team}/members/{f.ids['owner']}", None, managers(403)),
    ("list prompts", "GET", lambda f: f"/teams/{f.team}/prompts", None, everyone(200)),
    ("publish", "POST", lambda f: f"/teams/{f.team}/prompts",
     lambda f: {"title": "Shared", "content": "Shared text", "tags": ["t"], "category": None, "optionalBlocks": []},
     everyone(200)),
    ("delete the author's prompt", "DELETE", lambda f: f"/teams/{f.team}/prompts/{f.authors_prompt()}", None,
     dict(managers(200), author=200)),
]


def test_team_role_table(e):
    f = TeamFixture(e)
    failures = []
    for what, method, path, body, expected in ROLE_TABLE:
        for caller in CALLERS:
            status = team_call(e, method, path(f), body(f) if body else None, f.tokens[caller])[0]
            if status != expected[caller]:
                failures.append(f"{what} by {caller}: {status}, expected {expected[caller]}")
    assert not failures, "\n".join(failures)
    # The owner is still the owner, and nobody is made one.
    members = {m["userId"]: m["role"] for m in ok(team_call(e, "GET", f"/teams/{f.team}/members",
                                                            token=f.tokens["admin"]))}
    assert members[f.ids["owner"]] == "owner" and list(members.values()).count("owner") == 1
    fails(team_call(e, "PATCH", f"/teams/{f.team}/members/{f.ids['member']}", {"role": "owner"}, f.tokens["owner"]), 422)
    fails(team_call(e, "POST", f"/teams/{f.team}/members", {"email": e.w.address(), "role": "owner"},
                    f.tokens["owner"]), 422)
    # An admin may remove themselves, and is then outside.
    ok(team_call(e, "DELETE", f"/teams/{f.team}/members/{f.ids['admin']}", token=f.tokens["admin"]))
    fails(team_call(e, "GET", f"/teams/{f.team}", token=f.tokens["admin"]), 404)


def test_team_life(e):
    owner_address = e.w.address("lead")
    owner, owner_user = e.w.sign_in(owner_address)
    first = ok(team_call(e, "POST", "/teams", {"name": "  Marketing  "}, owner))
    assert first == {"id": first["id"], "name": "Marketing", "myRole": "owner", "memberCount": 1, "promptCount": 0}
    second = ok(team_call(e, "POST", "/teams", {"name": "Sales"}, owner))
    # An address without an account is added; its first sign-in finds the team.
    newcomer = e.w.address("newcomer")
    added = ok(team_call(e, "POST", f"/teams/{first['id']}/members", {"email": "  " + newcomer.upper(), "role": "admin"},
                         owner))
    assert added["email"] == newcomer and added["displayName"] == "" and added["role"] == "admin"
    fails(team_call(e, "POST", f"/teams/{first['id']}/members", {"email": newcomer}, owner), 409)
    newcomer_token, newcomer_user = e.w.sign_in(newcomer)
    assert newcomer_user["id"] == added["userId"]
    third = ok(team_call(e, "POST", "/teams", {"name": "Own team"}, newcomer_token))
    ok(team_call(e, "POST", f"/teams/{second['id']}/members", {"email": newcomer}, owner))
    # Joining order: Marketing (added), Own team (created), Sales (added last).
    mine = ok(team_call(e, "GET", "/teams", token=newcomer_token))
    assert [(t["id"], t["myRole"]) for t in mine] == [(first["id"], "admin"), (third["id"], "owner"),
                                                      (second["id"], "member")]
    ok(e.c.call("PATCH", "/auth/me", {"displayName": "New Comer"}, token=newcomer_token))
    members = ok(team_call(e, "GET", f"/teams/{first['id']}/members", token=owner))
    assert members == [{"userId": owner_user["id"], "email": owner_address, "displayName": "", "role": "owner"},
                       {"userId": added["userId"], "email": newcomer, "displayName": "New Comer", "role": "admin"}]
    # Prompts: newest first, with their author; kept when the author leaves.
    ids = []
    for i in range(3):
        body = {"title": f"  Prompt {i}  ", "content": f"Content {i} {{{{x}}}}", "tags": ["team", "team"],
                "category": "Ops" if i else None,
                "optionalBlocks": [{"title": "Extra", "content": "More", "defaultEnabled": False}]}
        ids.append(ok(team_call(e, "POST", f"/teams/{first['id']}/prompts", body, newcomer_token))["id"])
    listed = ok(team_call(e, "GET", f"/teams/{first['id']}/prompts", token=owner))
    assert [p["id"] for p in listed] == ids[::-1]
    assert listed[-1] == {"id": ids[0], "title": "Prompt 0", "content": "Content 0 {{x}}", "tags": ["team", "team"],
                          "category": None, "optionalBlocks": [{"title": "Extra", "content": "More",
                                                                "defaultEnabled": False}],
                          "authorId": added["userId"], "authorDisplayName": "New Comer", "authorEmail": newcomer,
                          "createdAt": listed[-1]["createdAt"]}
    ok(team_call(e, "DELETE", f"/teams/{first['id']}/members/{added['userId']}", token=owner))
    assert [p["id"] for p in ok(team_call(e, "GET", f"/teams/{first['id']}/prompts", token=owner))] == ids[::-1]
    ok(team_call(e, "DELETE", f"/teams/{first['id']}/prompts/{ids[1]}", token=owner))
    # The list follows deletions and renamed authors at once.
    ok(e.c.call("PATCH", "/auth/me", {"displayName": "Renamed"}, token=newcomer_token))
    listed = ok(team_call(e, "GET", f"/teams/{first['id']}/prompts", token=owner))
    assert [(p["id"], p["authorDisplayName"]) for p in listed] == [(ids[2], "Renamed"), (ids[0], "Renamed")]
    team = ok(team_call(e, "GET", f"/teams/{first['id']}", token=owner))
    assert (team["memberCount"], team["promptCount"]) == (1, 2)
    fails(team_call(e, "DELETE", f"/teams/{first['id']}/prompts/{ids[1]}", token=owner), 404)


def test_team_input_is_checked(e):
    token, _ = e.w.sign_in()
    team = ok(team_call(e, "POST", "/teams", {"name": "Checked"}, token))["id"]
    for body in [{"name": "   "}, {"name": "n" * 101}, {"name": 3}, {}, {"name": "Two\nlines"}]:
        fails(team_call(e, "POST", "/teams", body, token), 422)
    assert ok(team_call(e, "POST", "/teams", {"name": "n" * 100}, token))["name"] == "n" * 100
    for body in [{"email": "not-an-address"}, {"email": ""}, {"email": "a@b.co", "role": "boss"},
                 {"email": "a@b.co", "role": 1}]:
        fails(team_call(e, "POST", f"/teams/{team}/members", body, token), 422)
    for body in [{"title": "  ", "content": "Text"}, {"title": "Title", "content": " \n "},
                 {"title": "t" * 1001, "content": "Text"}, {"title": "Title", "content": "Text", "tags": "a"},
                 {"title": "Title", "content": "Text", "optionalBlocks": [{"title": 1}]}]:
        fails(team_call(e, "POST", f"/teams/{team}/prompts", body, token), 422)
    for path in ["/teams/not-a-uuid", "/teams/00000000-0000-4000-8000-000000000000/members",
                 f"/teams/{team}/members/x'--", f"/teams/{team}/prompts/nope", f"/teams/{team}/else"]:
        method = "DELETE" if path.count("/") == 4 and "else" not in path else "GET"
        fails(team_call(e, method, path, token=token), 404)
    fails(team_call(e, "PUT", f"/teams/{team}", {}, token), 405)


def test_a_team_library_has_a_cap(e):
    with e.running("team-cap", "--team-prompts-max", "3") as c:
        token, _ = e.w.sign_in()
        team = ok(c.call("POST", "/teams", {"name": "Small"}, token=token))["id"]
        body = {"title": "T", "content": "C"}
        made = [ok(c.call("POST", f"/teams/{team}/prompts", body, token=token))["id"] for _ in range(3)]
        fails(c.call("POST", f"/teams/{team}/prompts", body, token=token), 409, "full")
        ok(c.call("DELETE", f"/teams/{team}/prompts/{made[0]}", token=token))
        ok(c.call("POST", f"/teams/{team}/prompts", body, token=token))
        assert ok(c.call("GET", f"/teams/{team}", token=token))["promptCount"] == 3


def test_parallel_deletes_of_one_team_prompt_count_it_once(e):
    token, _ = e.w.sign_in()
    team = ok(team_call(e, "POST", "/teams", {"name": "Racing deletes"}, token))["id"]
    ids = [ok(team_call(e, "POST", f"/teams/{team}/prompts", {"title": f"T{i}", "content": "C"}, token))["id"]
           for i in range(4)]
    for round_, victim in enumerate(ids[:3]):
        barrier = threading.Barrier(16)

        def delete(_):
            barrier.wait()
            return e.c.call("DELETE", f"/teams/{team}/prompts/{victim}", token=token)[0]

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            statuses = sorted(pool.map(delete, range(16)))
        assert statuses == [200] + [404] * 15, statuses
        assert ok(team_call(e, "GET", f"/teams/{team}", token=token))["promptCount"] == 3 - round_
    assert [p["id"] for p in ok(team_call(e, "GET", f"/teams/{team}/prompts", token=token))] == ids[3:]
