#!/usr/bin/env python3
"""API tests of quillora-service.

Runs the real server on 127.0.0.1 against SQLite or a throw-away PostgreSQL
cluster started here, with a real SMTP server on loopback (aiosmtpd) that
receives the sign-in mail. pytest with the fixtures of conftest.py.

    python3 -m pytest service/tests/api_test.py --binary build/service/quillora-service --backend sqlite|postgres
"""
import concurrent.futures
import http.client
import json
import os
import random
import re
import shutil
import socket
import ssl
import subprocess
import signal
import sqlite3
import threading
import time
import urllib.parse

import pytest

from harness import (PG_BIN, RANK_REFRESH, REQUEST_TIMEOUT, SLOW_MAIL_SECONDS, Client, Service, SlowMailSink, World,
                     fails, head_only, ok)


@pytest.fixture(scope="module")
def w(setup):
    """The service on the backend under test, and a world of users on it."""
    service = Service(setup.binary, setup.root, setup.db_args, setup.sink.port)
    world = World(Client(service.port), setup.sink, service)
    world.setup = setup
    yield world
    service.stop()
    setup.report_stderr(service)


def test_storage_unit_tests_on_postgres(setup):
    """The storage cases of the unit tests, on a database of their own (before the service starts)."""
    if setup.backend != "postgres" or not setup.unit_tests:
        pytest.skip("they run with --unit-tests on PostgreSQL")
    pg = setup.pg
    subprocess.run([f"{PG_BIN}/createdb", "-h", "127.0.0.1", "-p", str(pg.port), "-U", "quillora", "unit"],
                   check=True)
    env = dict(os.environ, QUILLORA_TEST_DATABASE_URL=f"postgresql://quillora@127.0.0.1:{pg.port}/unit")
    result = subprocess.run([setup.unit_tests, "--gtest_filter=*/postgres", "--gtest_brief=1"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert result.returncode == 0 and "SKIPPED" not in result.stdout, result.stdout


# ---------------------------------------------------------------- server and envelope

def test_envelope_on_every_outcome(w):
    fails(w.c.call("GET", "/nope"), 404)
    reply = w.c.call("DELETE", "/app-config")
    fails(reply, 405)
    assert reply[2]["Allow"] == "GET, HEAD", reply[2]
    fails(w.c.call("GET", "/auth/me"), 401)
    fails(w.c.call("POST", "/auth/verify-code", raw="{not json"), 400)
    fails(w.c.call("POST", "/auth/request-code", raw='{"email":"a@b.co"}',
                   headers={"Content-Type": "text/plain"}), 415)
    fails(w.c.call("POST", "/auth/request-code", raw="[1,2]"), 422)
    fails(w.c.call("POST", "/auth/request-code", raw="x" * 600_000), 413)


def test_expect_continue_gets_its_go_ahead(w):
    body = json.dumps({"email": "not-an-address"}).encode()
    with socket.create_connection(("127.0.0.1", w.service.port), timeout=5) as s:
        s.sendall(b"POST /auth/request-code HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                  b"Expect: 100-continue\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n")
        assert s.recv(100).startswith(b"HTTP/1.1 100 Continue\r\n\r\n")
        s.sendall(body)
        reply = s.recv(4096)
    assert reply.startswith(b"HTTP/1.1 422"), reply[:60]


def test_cors_preflight_for_the_desktop_origin(w):
    status, body, headers = w.c.call("OPTIONS", "/community/vote", headers={
        "Origin": "quillora://localhost", "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization,content-type"})
    assert status == 200 and body["success"] is True
    assert headers["Access-Control-Allow-Origin"] == "quillora://localhost"
    assert "Authorization" in headers["Access-Control-Allow-Headers"]
    assert "Content-Type" in headers["Access-Control-Allow-Headers"]
    assert "DELETE" in headers["Access-Control-Allow-Methods"]
    _, _, headers = w.c.call("GET", "/app-config", headers={"Origin": "quillora://localhost"})
    assert headers["Access-Control-Allow-Origin"] == "quillora://localhost"
    status, _, headers = w.c.call("OPTIONS", "/community/vote", headers={"Origin": "https://evil.example"})
    assert status == 403 and "Access-Control-Allow-Origin" not in headers


# ---------------------------------------------------------------- app config

def write_config(w, doc):
    tmp = w.service.config_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(doc, f)
    os.replace(tmp, w.service.config_path)


def config_after_change(w, check):
    deadline = time.time() + 5
    while time.time() < deadline:
        data = ok(w.c.call("GET", "/app-config"))
        if check(data):
            return data
        time.sleep(0.2)
    raise AssertionError(f"config not re-read: {data}")


def test_app_config_from_the_operator_file(w):
    data = ok(w.c.call("GET", "/app-config"))
    assert set(data["flags"]) == {"communityVotingEnabled", "updatesEnabled", "communityEnabled",
                                  "communityPublishEnabled", "syncEnabled"}
    assert data["assets"] == {"updateIllustration": None}
    write_config(w, {"latestVersion": "0.7.0", "releaseNotesUrl": "https://quillora.app/notes",
                     "flags": {"syncEnabled": True}})
    data = config_after_change(w, lambda d: d["latestVersion"] == "0.7.0")
    # A file that names one flag still answers all five.
    assert data["flags"]["syncEnabled"] is True and data["flags"]["updatesEnabled"] is True
    assert data["releaseNotesUrl"] == "https://quillora.app/notes"
    # Plain http links are refused and the last good file stays in force.
    write_config(w, {"latestVersion": "0.8.0", "updateUrl": "http://quillora.app/download"})
    time.sleep(1.5)
    assert ok(w.c.call("GET", "/app-config"))["latestVersion"] == "0.7.0"
    write_config(w, {"latestVersion": "0.8.0", "assets": {"updateIllustration": "https://cdn.quillora.app/u.png"}})
    data = config_after_change(w, lambda d: d["latestVersion"] == "0.8.0")
    assert data["assets"]["updateIllustration"] == "https://cdn.quillora.app/u.png"


# ---------------------------------------------------------------- sign-in

def test_sign_in_end_to_end_through_smtp(w):
    address = w.address("Mixed")
    token, user = w.sign_in("  " + address.upper() + " ")
    assert user["maskedEmail"] == address[0].lower() + "***@example.com"
    assert user["displayName"] is None and isinstance(user["id"], str)
    me = ok(w.c.call("GET", "/auth/me", token=token))
    assert me == user
    me = ok(w.c.call("PATCH", "/auth/me", {"displayName": "  Ana Lima  "}, token=token))
    assert me["displayName"] == "Ana Lima" and me["id"] == user["id"]
    assert ok(w.c.call("GET", "/auth/me", token=token))["displayName"] == "Ana Lima"
    assert ok(w.c.call("PATCH", "/auth/me", {"displayName": None}, token=token))["displayName"] is None
    fails(w.c.call("PATCH", "/auth/me", {"displayName": "x" * 51}, token=token), 422)
    fails(w.c.call("PATCH", "/auth/me", {"displayName": 5}, token=token), 422)
    # Signing in again with the same address is the same account.
    token2, user2 = w.sign_in(address)
    assert user2["id"] == user["id"] and token2 != token


def test_same_answer_for_every_well_formed_address(w):
    token, _ = w.sign_in()
    known = w.c.call("POST", "/auth/request-code", {"email": w.address()})
    unknown = w.c.call("POST", "/auth/request-code", {"email": w.address("nobody")})
    assert known[:2] == unknown[:2] == (200, {"success": True, "data": None})
    for bad in ["", "plain", "a@b", "a b@c.de", "@x.io"]:
        fails(w.c.call("POST", "/auth/request-code", {"email": bad}), 422)


def test_logout_revokes_the_token(w):
    token, _ = w.sign_in()
    ok(w.c.call("GET", "/auth/me", token=token))
    ok(w.c.call("POST", "/auth/logout", {}, token=token))
    fails(w.c.call("GET", "/auth/me", token=token), 401)
    fails(w.c.call("POST", "/community/publish", {"title": "abc", "content": "0123456789"}, token=token), 401)
    fails(w.c.call("GET", "/auth/me", token="made-up-token"), 401)
    fails(w.c.call("GET", "/auth/me", headers={"Authorization": "Basic abc"}), 401)


def test_sixth_try_fails_even_with_the_right_code(w):
    address = w.address()
    before = w.sink.count()
    ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    code = w.sink.code_for(address, before)
    wrong = f"{(int(code) + 1) % 1000000:06d}"
    for _ in range(5):
        fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": wrong}), 401,
              "Invalid or expired code")
    fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": code}), 401)


def test_sixth_code_request_within_the_hour_is_refused(w):
    address = w.address()
    for _ in range(5):
        ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    fails(w.c.call("POST", "/auth/request-code", {"email": address}), 429)
    # Capital letters and blanks do not make it another address.
    fails(w.c.call("POST", "/auth/request-code", {"email": " " + address.upper()}), 429)
    ok(w.c.call("POST", "/auth/request-code", {"email": w.address()}))


def test_code_requests_are_limited_per_client(w):
    # Its own instance with a small per-client budget, behind a pretend balancer.
    limited = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="per-client",
                      extra=["--codes-per-client-per-hour", "3", "--trust-forwarded-for", "true"])
    try:
        c = Client(limited.port)
        behind = {"X-Forwarded-For": "198.51.100.7, 203.0.113.9"}
        for _ in range(3):
            ok(c.call("POST", "/auth/request-code", {"email": w.address()}, headers=behind))
        fails(c.call("POST", "/auth/request-code", {"email": w.address()}, headers=behind), 429)
        # The balancer's own entry (the last) is the client: another client still has its budget,
        # whatever the first entry claims.
        other = {"X-Forwarded-For": "198.51.100.7, 203.0.113.10"}
        ok(c.call("POST", "/auth/request-code", {"email": w.address()}, headers=other))
    finally:
        limited.stop()


SIGN_IN_LIMITS = ["--trust-forwarded-for", "true", "--code-max-attempts", "2", "--codes-per-address-per-hour", "2",
                  "--codes-per-address-all-clients-per-hour", "4", "--code-tries-per-client-per-hour", "5",
                  "--code-tries-per-address-per-hour", "3"]
SIGN_IN_STEPS = [
    # (client, action, address, status): "ask" for a code, "guess" a wrong one, or try the "code of" a
    # client's latest request. The person (P) asks first; others asking add codes and cancel none.
    ("P", "ask", "victim", 200),
    ("A", "ask", "victim", 200),
    ("A", "ask", "victim", 200),
    ("A", "ask", "victim", 429),           # A's budget for this mailbox is spent...
    ("B", "ask", "victim", 200),           # ...not B's; the fourth code is the mailbox's ceiling
    ("C", "ask", "victim", 429),
    # A tries its own code (two tries), then, that code dead, the address's shared budget (three).
    ("A", "guess", "victim", 401),
    ("A", "guess", "victim", 401),
    ("A", "guess", "victim", 401),
    ("D", "guess", "victim", 401),
    ("E", "guess", "victim", 401),
    ("F", "guess", "victim", 429),
    ("F", "code of P", "victim", 429),     # spent even for the right code, from a client that did not ask
    # The person's own code kept its own tries through all of that.
    ("P", "guess", "victim", 401),
    ("P", "code of P", "victim", 200),
    # Tries per client over every address: D has made one, five is the limit. An address with an
    # account and one without answer alike.
    ("D", "guess", "known", 401),
    ("D", "guess", "unknown", 401),
    ("D", "guess", "known", 401),
    ("D", "guess", "unknown", 401),
    ("D", "guess", "spare", 429),
    ("G", "guess", "spare", 401),
    # A person whose address changed between asking and typing signs in on the shared budget.
    ("P", "ask", "mover", 200),
    ("Q", "code of P", "mover", 200),
]


def wrong_code(taken):
    while (code := f"{random.randrange(10**6):06d}") in taken:
        pass
    return code


def test_others_neither_cancel_nor_spend_a_persons_sign_in(w):
    limited = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="sign-in-limits", extra=SIGN_IN_LIMITS)
    try:
        c = Client(limited.port)
        net = random.randrange(250)  # client addresses no other run has counted
        addresses = {tag: w.address(tag) for tag in ("victim", "known", "unknown", "spare", "mover")}
        w.sign_in(addresses["known"])
        codes = {}  # (client, address tag) -> the code mailed for its latest request
        try_errors = {}  # status -> the error texts of code tries
        for i, (client, action, tag, expected) in enumerate(SIGN_IN_STEPS):
            headers = {"X-Forwarded-For": f"198.19.{net}.{ord(client)}"}
            address = addresses[tag]
            if action == "ask":
                before = w.sink.count()
                reply = c.call("POST", "/auth/request-code", {"email": address}, headers=headers)
                if reply[0] == 200:
                    codes[client, tag] = w.sink.code_for(address, before)
            else:
                code = codes[action.split()[-1], tag] if action.startswith("code of") else wrong_code(codes.values())
                reply = c.call("POST", "/auth/verify-code", {"email": address, "code": code}, headers=headers)
                if reply[0] != 200:
                    try_errors.setdefault(reply[0], set()).add(reply[1]["error"])
            assert reply[0] == expected, (i, client, action, tag, reply[:2])
        # Nothing tells an address with an account from one without, or one limit from the other.
        assert len(try_errors[401]) == 1 and len(try_errors[429]) == 1, try_errors
    finally:
        limited.stop()


def test_a_slow_mail_server_holds_up_only_sign_in(w):
    slow_sink = SlowMailSink()
    slow_sink.controller.start()
    # One worker thread: if mail ran there, every other request would wait for it.
    slow = Service(w.setup.binary, w.service.root, w.setup.db_args, slow_sink.port, name="slow-mail",
                   extra=["--worker-threads", "1"])
    try:
        c = Client(slow.port)
        address = w.address()
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            started = time.time()
            pending = pool.submit(c.call, "POST", "/auth/request-code", {"email": address})
            time.sleep(0.3)
            t = time.time()
            ok(c.call("GET", "/community/prompts?sort=new&limit=5"))
            ok(c.call("GET", "/community/categories"))
            assert time.time() - t < SLOW_MAIL_SECONDS / 2, time.time() - t
            ok(pending.result())
            assert time.time() - started >= SLOW_MAIL_SECONDS
        assert slow_sink.code_for(address, 0)
    finally:
        slow.stop()
        slow_sink.controller.stop()


def test_used_and_superseded_codes_fail(w):
    address = w.address()
    before = w.sink.count()
    ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    first = w.sink.code_for(address, before)
    before = w.sink.count()
    ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    second = w.sink.code_for(address, before)
    if first != second:
        fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": first}), 401)
    ok(w.c.call("POST", "/auth/verify-code", {"email": address, "code": second}))
    fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": second}), 401)
    fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": "12ab56"}), 422)


def test_a_code_signs_in_once_even_when_sent_in_parallel(w):
    address = w.address()
    before = w.sink.count()
    ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    code = w.sink.code_for(address, before)
    barrier = threading.Barrier(5)

    def verify(_):
        barrier.wait()
        return w.c.call("POST", "/auth/verify-code", {"email": address, "code": code})[0]

    with concurrent.futures.ThreadPoolExecutor(5) as pool:
        statuses = sorted(pool.map(verify, range(5)))
    assert statuses == [200, 401, 401, 401, 401], statuses


def test_expired_code_fails(w):
    # A second instance on the same database, with one-second codes.
    quick = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="short-codes",
                    extra=["--code-ttl-seconds", "1"])
    try:
        c = Client(quick.port)
        address = w.address()
        before = w.sink.count()
        ok(c.call("POST", "/auth/request-code", {"email": address}))
        code = w.sink.code_for(address, before)
        time.sleep(1.3)
        fails(c.call("POST", "/auth/verify-code", {"email": address, "code": code}), 401)
        # The main instance shares the database and agrees.
        fails(w.c.call("POST", "/auth/verify-code", {"email": address, "code": code}), 401)
    finally:
        quick.stop()


def test_secrets_stay_out_of_the_logs(w):
    address = w.address("secret")
    before = w.sink.count()
    ok(w.c.call("POST", "/auth/request-code", {"email": address}))
    code = w.sink.code_for(address, before)
    token = ok(w.c.call("POST", "/auth/verify-code", {"email": address, "code": code}))["accessToken"]
    ok(w.c.call("GET", "/auth/me", token=token))
    time.sleep(0.2)
    logs = open(w.service.log_path).read() + open(w.service.err_path).read()
    assert '"path":"/auth/verify-code"' in logs
    for secret in (code, token, address):
        assert secret not in logs, secret


# ---------------------------------------------------------------- community

def test_publish_checks_and_details(w):
    token, user = w.sign_in()
    ok(w.c.call("PATCH", "/auth/me", {"displayName": "Bea"}, token=token))
    fails(w.c.call("POST", "/community/publish", {"title": "Fine title", "content": "long enough text"}), 401)
    fails(w.c.call("POST", "/community/publish", {"title": " ab ", "content": "long enough text"}, token=token),
          422, "Title must be at least 3 characters")
    fails(w.c.call("POST", "/community/publish", {"title": "Fine title", "content": "   short   "}, token=token),
          422, "Content must be at least 10 characters")
    fails(w.c.call("POST", "/community/publish", {"title": "Fine title", "content": 12}, token=token), 422)
    fails(w.c.call("POST", "/community/publish", {"title": "Fine title", "content": "long enough text",
                                                   "tags": "a,b"}, token=token), 422)
    content = "Line one of the prompt\n\n" + "word " * 100
    pid = w.publish(token, title="  Detailed prompt  ", content=content, tags=["a", " b ", ""],
                    category="Writing", optionalBlocks=[{"title": "Tone", "content": "Be brief", "defaultEnabled": False}])
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert d["id"] == pid and d["title"] == "Detailed prompt" and d["content"] == content
    assert d["tags"] == ["a", "b"] and d["category"] == "Writing"
    assert d["optionalBlocks"] == [{"title": "Tone", "content": "Be brief", "defaultEnabled": False}]
    assert (d["score"], d["upvotes"], d["downvotes"]) == (0, 0, 0)
    page = ok(w.c.call("GET", "/community/prompts?sort=new&limit=30"))
    card = next(p for p in page if p["id"] == pid)
    assert card["authorDisplayName"] == "Bea" and card["tags"] == ["a", "b"] and card["forks"] == 0
    assert card["contentPreview"].startswith("Line one of the prompt word word")
    assert len(card["contentPreview"]) == 200 and "\n" not in card["contentPreview"]
    fails(w.c.call("GET", "/community/prompts/not-an-id"), 404)
    fails(w.c.call("GET", "/community/prompts/00000000-0000-4000-8000-000000000000"), 404)
    assert "Writing" in ok(w.c.call("GET", "/community/categories"))


def test_vote_toggle_rule_and_totals(w):
    author, _ = w.sign_in()
    a, _ = w.sign_in()
    b, _ = w.sign_in()
    pid = w.publish(author)
    steps = [  # (voter, value, currentVote, upvotes, downvotes)
        (a, 1, 1, 1, 0),
        (a, 1, None, 0, 0),   # the same arrow again takes the vote back
        (a, -1, -1, 0, 1),
        (a, 1, 1, 1, 0),      # the other arrow switches it
        (b, 1, 1, 2, 0),
        (b, -1, -1, 1, 1),
        (b, 0, None, 1, 0),   # 0 takes the vote back
        (b, 0, None, 1, 0),   # ...and with none to take back changes nothing
    ]
    for voter, value, current, up, down in steps:
        r = ok(w.c.call("POST", "/community/vote", {"promptId": pid, "value": value}, token=voter))
        assert r == {"currentVote": current, "upvotes": up, "downvotes": down, "score": up - down}, r
    other = w.publish(author)
    votes = ok(w.c.call("GET", f"/community/me/votes?promptIds={pid},{other}", token=a))
    assert votes == {pid: 1}
    assert ok(w.c.call("GET", "/community/me/votes?promptIds=", token=a)) == {}
    fails(w.c.call("GET", "/community/me/votes?promptIds=x'--", token=a), 422)
    # Only the JSON integers -1, 0 and 1: nothing is read as one of them by conversion.
    for bad in ["2", "-2", "18446744073709551615", "18446744073709551617", "-9223372036854775809",
                "9223372036854775807", "4294967297", "1.0", "1e0", "0.5", '"1"', "true", "null", "[1]", "{}"]:
        raw = '{"promptId": "%s", "value": %s}' % (pid, bad)
        fails(w.c.call("POST", "/community/vote", raw=raw, token=a), 422, "Vote value")
    fails(w.c.call("POST", "/community/vote", {"promptId": pid}, token=a), 422, "Vote value")
    assert ok(w.c.call("GET", f"/community/me/votes?promptIds={pid}", token=a)) == {pid: 1}
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert (d["upvotes"], d["downvotes"]) == (1, 0), d
    fails(w.c.call("POST", "/community/vote", {"promptId": "' OR 1=1 --", "value": 1}, token=a), 422)
    fails(w.c.call("POST", "/community/vote", {"promptId": "00000000-0000-4000-8000-000000000000", "value": 1},
                   token=a), 404)
    fails(w.c.call("POST", "/community/vote", {"promptId": pid, "value": 1}), 401)


def test_concurrent_votes_keep_exact_totals(w):
    author, _ = w.sign_in()
    pid = w.publish(author)
    voters = [w.sign_in()[0] for _ in range(8)]

    def vote(t):
        for value in (1, -1, 1):
            ok(w.c.call("POST", "/community/vote", {"promptId": pid, "value": value}, token=t))

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(vote, voters))
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert (d["upvotes"], d["downvotes"], d["score"]) == (8, 0, 8), d


def test_fork_counts_once_per_user(w):
    author, _ = w.sign_in()
    a, _ = w.sign_in()
    b, _ = w.sign_in()
    pid = w.publish(author)
    assert ok(w.c.call("POST", "/community/fork", {"promptId": pid}, token=a)) == {"forks": 1}
    assert ok(w.c.call("POST", "/community/fork", {"promptId": pid}, token=a)) == {"forks": 1}
    assert ok(w.c.call("POST", "/community/fork", {"promptId": pid}, token=b)) == {"forks": 2}
    assert ok(w.c.call("GET", f"/community/prompts/{pid}"))["forks"] == 2
    fails(w.c.call("POST", "/community/fork", {"promptId": pid}), 401)


def test_edit_and_delete_by_the_author_only(w):
    author, _ = w.sign_in()
    other, _ = w.sign_in()
    pid = w.publish(author, category="Coding", tags=["x"])
    ok(w.c.call("POST", "/community/vote", {"promptId": pid, "value": 1}, token=other))
    before = ok(w.c.call("GET", f"/community/prompts/{pid}"))

    fails(w.c.call("PATCH", f"/community/prompts/{pid}", {"title": "Hijacked"}, token=other), 403)
    fails(w.c.call("DELETE", f"/community/prompts/{pid}", token=other), 403)
    fails(w.c.call("PATCH", f"/community/prompts/{pid}", {"title": "Nope"}), 401)
    assert ok(w.c.call("GET", f"/community/prompts/{pid}")) == before

    assert ok(w.c.call("PATCH", f"/community/prompts/{pid}", {}, token=author)) == {"votesReset": False}
    r = ok(w.c.call("PATCH", f"/community/prompts/{pid}", {"title": " New title ", "tags": ["y", "z"],
                                                           "category": None}, token=author))
    assert r == {"votesReset": False}
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert (d["title"], d["tags"], d["category"], d["upvotes"]) == ("New title", ["y", "z"], None, 1)
    fails(w.c.call("PATCH", f"/community/prompts/{pid}", {"content": "tiny"}, token=author), 422)
    # Unchanged content is not a content change.
    r = ok(w.c.call("PATCH", f"/community/prompts/{pid}", {"content": d["content"]}, token=author))
    assert r == {"votesReset": False}
    r = ok(w.c.call("PATCH", f"/community/prompts/{pid}", {"content": "A completely different text"}, token=author))
    assert r == {"votesReset": True}
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert (d["upvotes"], d["downvotes"], d["score"]) == (0, 0, 0)
    assert ok(w.c.call("GET", f"/community/me/votes?promptIds={pid}", token=other)) == {}

    ok(w.c.call("DELETE", f"/community/prompts/{pid}", token=author))
    fails(w.c.call("GET", f"/community/prompts/{pid}"), 404)
    mine = ok(w.c.call("GET", "/community/me/prompts", token=author))
    assert [(p["id"], p["status"]) for p in mine] == [(pid, "removed")]
    assert {"title", "content", "tags", "category", "score", "upvotes", "downvotes", "forks"} <= set(mine[0])
    listed = ok(w.c.call("GET", "/community/prompts?sort=new&limit=50"))
    assert pid not in [p["id"] for p in listed]
    fails(w.c.call("POST", "/community/vote", {"promptId": pid, "value": 1}, token=other), 404)
    fails(w.c.call("PATCH", f"/community/prompts/{pid}", {"title": "Back again"}, token=author), 409)
    ok(w.c.call("DELETE", f"/community/prompts/{pid}", token=author))  # again: still fine


def test_the_authors_list_holds_every_prompt(w):
    author, _ = w.sign_in()
    other, _ = w.sign_in()
    w.publish(other)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:  # many share a millisecond
        ids = list(pool.map(lambda i: w.publish(author, title=f"Prompt number {i}"), range(1003)))
    ok(w.c.call("DELETE", f"/community/prompts/{ids[0]}", token=author))
    mine = ok(w.c.call("GET", "/community/me/prompts", token=author))
    assert len(mine) == 1003 and {p["id"] for p in mine} == set(ids)
    assert [p["createdAt"] for p in mine] == sorted((p["createdAt"] for p in mine), reverse=True)
    assert {p["status"] for p in mine} == {"active", "removed"}
    assert next(p for p in mine if p["id"] == ids[0])["status"] == "removed"


def test_search_and_filters(w):
    token, _ = w.sign_in()
    marker = f"zq{random.randrange(10**8)}"
    a = w.publish(token, title=f"Alpha {marker.upper()}", category="Search")
    b = w.publish(token, title="Beta prompt", content=f"Contains {marker} in the body text", category="Search")
    c = w.publish(token, title="Gamma prompt", tags=[marker], category="Other")

    def ids(query):
        return {p["id"] for p in ok(w.c.call("GET", "/community/prompts?" + urllib.parse.urlencode(query)))}

    assert ids({"q": marker, "sort": "new", "limit": 30}) == {a, b, c}
    assert ids({"q": marker, "sort": "new", "category": "Search", "limit": 30}) == {a, b}
    assert ids({"q": marker, "sort": "new", "tag": marker, "limit": 30}) == {c}
    # Blanks only: no filter at all.
    assert ids({"q": "   ", "sort": "new", "limit": 50}) == ids({"sort": "new", "limit": 50})
    fails(w.c.call("GET", "/community/prompts?sort=best"), 422)
    fails(w.c.call("GET", "/community/prompts?limit=ten"), 422)
    fails(w.c.call("GET", "/community/prompts?sort=top&cursor=bm90LWEtY3Vyc29y"), 422)
    fails(w.c.call("GET", "/community/prompts?sort=top&cursor=%27%20OR%201%3D1"), 422)
    _, body, _ = w.c.call("GET", "/community/prompts?sort=new&limit=2")
    assert body["hasMore"] is True and isinstance(body["cursor"], str)
    # A cursor belongs to its sort and filters.
    fails(w.c.call("GET", "/community/prompts?sort=top&limit=2&cursor=" + body["cursor"]), 422)


def test_sql_metacharacters_are_stored_as_text(w):
    token, _ = w.sign_in()
    nasty = "Robert'); DROP TABLE users; -- \" \\ %_ \u00e9\u4e2d"
    pid = w.publish(token, title=nasty[:100], content="x' OR '1'='1; " + nasty, tags=[nasty[:40], "%"],
                    category=nasty[:50], optionalBlocks=[{"title": nasty, "content": nasty}])
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert d["title"] == nasty[:100].strip() and d["content"] == "x' OR '1'='1; " + nasty
    assert d["tags"] == [nasty[:40].strip(), "%"] and d["category"] == nasty[:50].strip()
    assert d["optionalBlocks"] == [{"title": nasty, "content": nasty}]
    ok(w.c.call("PATCH", "/auth/me", {"displayName": nasty[:50]}, token=token))
    # LIKE wildcards in a search are plain characters.
    found = ok(w.c.call("GET", "/community/prompts?" + urllib.parse.urlencode({"q": "%_", "sort": "new"})))
    assert found and all("%_" in (p["title"] + p["contentPreview"] + json.dumps(p["tags"])) for p in found)
    assert ok(w.c.call("GET", "/auth/me", token=token))["id"]  # the users table is still there


def test_huge_strings_are_refused_cleanly(w):
    token, _ = w.sign_in()
    mb = "A" * (1 << 20)
    big_bodies = [
        ("POST", "/auth/request-code", {"email": mb + "@example.com"}),
        ("POST", "/auth/verify-code", {"email": "a@example.com", "code": mb}),
        ("PATCH", "/auth/me", {"displayName": mb}),
        ("POST", "/community/publish", {"title": mb, "content": "long enough text"}),
        ("POST", "/community/publish", {"title": "Fine", "content": mb}),
        ("POST", "/community/publish", {"title": "Fine", "content": "long enough text", "tags": [mb]}),
        ("POST", "/community/publish", {"title": "Fine", "content": "long enough text", "category": mb}),
        ("POST", "/community/publish", {"title": "Fine", "content": "long enough text",
                                        "optionalBlocks": [{"title": mb, "content": "x"}]}),
        ("POST", "/community/vote", {"promptId": mb, "value": 1}),
    ]
    for method, path, body in big_bodies:
        fails(w.c.call(method, path, body, token=token), 413)
    # Under the body limit but over the field limits.
    k = "B" * 100_000
    for field, body in [("title", {"title": k, "content": "long enough text"}),
                        ("content", {"title": "Fine title", "content": k}),
                        ("tag", {"title": "Fine title", "content": "long enough text", "tags": [k]}),
                        ("category", {"title": "Fine title", "content": "long enough text", "category": k})]:
        fails(w.c.call("POST", "/community/publish", body, token=token), 422)
    fails(w.c.call("PATCH", "/auth/me", {"displayName": k}, token=token), 422)
    fails(w.c.call("GET", "/community/prompts?q=" + "C" * 20000), 431)
    assert ok(w.c.call("GET", "/auth/me", token=token))["id"]


def test_slow_and_broken_clients_do_not_harm_others(w):
    slow = socket.create_connection(("127.0.0.1", w.service.port))
    slow.sendall(b"POST /community/publish HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n")
    garbage = socket.create_connection(("127.0.0.1", w.service.port))
    garbage.sendall(b"NOT HTTP AT ALL\r\n\r\n")
    started = time.time()
    latencies = []
    while time.time() - started < REQUEST_TIMEOUT - 0.5:
        t = time.time()
        ok(w.c.call("GET", "/app-config"))
        ok(w.c.call("GET", "/community/prompts?sort=new&limit=5"))
        latencies.append(time.time() - t)
    # Blocked behind the slow client they would wait the whole request timeout.
    assert max(latencies) < REQUEST_TIMEOUT / 2, max(latencies)
    slow.settimeout(REQUEST_TIMEOUT + 5)
    reply = b""
    while True:
        chunk = slow.recv(4096)
        if not chunk:
            break
        reply += chunk
    assert reply.startswith(b"HTTP/1.1 408"), reply[:100]
    assert json.loads(reply.split(b"\r\n\r\n", 1)[1])["success"] is False
    garbage.settimeout(5)
    assert garbage.recv(4096).startswith(b"HTTP/1.1 400")
    slow.close()
    garbage.close()


def test_paging_has_no_repeat_and_no_gap_under_concurrent_votes(w):
    category = f"Paging {random.randrange(10**8)}"
    authors = [w.sign_in()[0] for _ in range(5)]
    voters = [w.sign_in()[0] for _ in range(6)]
    ids = []
    for i in range(95):
        ids.append(w.publish(authors[i % 5], title=f"Paging prompt {i}", category=category))
    capped = ok(w.c.call("GET", "/community/prompts?" + urllib.parse.urlencode(
        {"sort": "new", "category": category, "limit": 500})))
    assert len(capped) == 50
    # Spread the scores so "top" and "trending" have something to order.
    for i, pid in enumerate(ids[:40]):
        for voter in voters[: i % 6]:
            ok(w.c.call("POST", "/community/vote", {"promptId": pid, "value": 1 if i % 3 else -1}, token=voter))
    time.sleep(RANK_REFRESH + 0.1)  # let the ranks refresh once

    stop = threading.Event()
    errors = []

    def keep_voting(voter):
        rnd = random.Random()
        while not stop.is_set():
            try:
                ok(w.c.call("POST", "/community/vote", {"promptId": rnd.choice(ids), "value": rnd.choice((1, -1))},
                            token=voter))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

    threads = [threading.Thread(target=keep_voting, args=(v,)) for v in voters]
    for t in threads:
        t.start()
    try:
        for sort in ("top", "new", "trending"):
            seen, cursor, sizes = [], None, []
            while True:
                query = {"sort": sort, "category": category, "limit": 30}
                if cursor:
                    query["cursor"] = cursor
                status, body, _ = w.c.call("GET", "/community/prompts?" + urllib.parse.urlencode(query))
                assert status == 200 and body["success"], body
                sizes.append(len(body["data"]))
                seen += [p["id"] for p in body["data"]]
                if not body["hasMore"]:
                    assert body["cursor"] is None
                    break
                cursor = body["cursor"]
                time.sleep(0.1)  # votes land between pages; the ranks may refresh once meanwhile
            assert sizes == [30, 30, 30, 5], (sort, sizes)
            assert len(seen) == len(set(seen)) == 95 and set(seen) == set(ids), sort
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert not errors, errors[:3]


def test_command_line_settings(w):
    help_text = subprocess.run([w.setup.binary, "--help"], capture_output=True, text=True)
    assert help_text.returncode == 0
    for name in ("--database-url", "QUILLORA_SMTP_PASSWORD", "--outbox-dir", "--tls-cert", "--app-config-file"):
        assert name in help_text.stdout, name
    for args, expected in [(["--port", "http"], "--port"), (["--listen", "0.0.0.0"], "plain HTTP"),
                           (["--nope", "1"], "unknown setting")]:
        r = subprocess.run([w.setup.binary] + args, capture_output=True, text=True, timeout=10)
        assert r.returncode == 2 and expected in r.stderr, (args, r.returncode, r.stderr)



# ---------------------------------------------------------------- one rule on every backend

def published_ids(w, query):
    return [p["id"] for p in ok(w.c.call("GET", "/community/prompts?" + urllib.parse.urlencode(query)))]


def test_search_and_tags_ignore_case_for_all_of_unicode(w):
    token, _ = w.sign_in()
    marker = f"m{random.randrange(10**8)}"
    pid = w.publish(token, title=f"AÇÃO RÁPIDA {marker}", content=f"Straße und Ελληνικά {marker} text",
                    tags=["AI", "Automação"], category="Unicode")
    other = w.publish(token, title=f"Other {marker}", tags=["aid"], category="Unicode")
    cases = [  # (query, expected)
        ({"q": f"ação rápida {marker}"}, [pid]),
        ({"q": "RÁPIDA " + marker.upper()}, [pid]),
        ({"q": "aç", "category": "Unicode"}, [pid]),
        ({"q": "STRASSE"}, [pid]),                       # full case folding
        ({"q": "ελληνικά"}, [pid]),
        ({"q": "Ａção"}, [pid]),                         # a full-width letter
        ({"q": "automação", "category": "Unicode"}, [pid]),  # tags are searched too
        ({"q": marker, "tag": "ai"}, [pid]),             # a whole tag, any case
        ({"q": marker, "tag": "AUTOMAÇÃO"}, [pid]),
        ({"q": marker, "tag": "a"}, []),                 # not a prefix of a tag
        ({"q": marker, "tag": "AID"}, [other]),
    ]
    for query, expected in cases:
        got = published_ids(w, dict(query, sort="new", limit=50))
        assert [i for i in got if i in (pid, other)] == expected, (query, got)
    # Edits keep the folded search in step with the text.
    ok(w.c.call("PATCH", f"/community/prompts/{pid}", {"title": f"Nova Versão {marker}", "tags": ["Bots"]}, token=token))
    assert published_ids(w, {"q": f"ação rápida {marker}", "sort": "new"}) == []
    assert published_ids(w, {"q": f"VERSÃO {marker}", "sort": "new"}) == [pid]
    assert published_ids(w, {"q": marker, "tag": "bots", "sort": "new"}) == [pid]


def test_category_ties_have_one_order(w):
    token, _ = w.sign_in()
    marker = f"T{random.randrange(10**8)}"
    # Code points, locale collation and bytes would each order these differently.
    names = [f"{marker} zeta", f"{marker} Beta", f"{marker} Ábaco", f"{marker} alpha", f"{marker} Alpha"]
    for name in names:
        w.publish(token, category=name)
    fresh = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="categories")  # nothing cached
    try:
        listed = [c for c in ok(Client(fresh.port).call("GET", "/community/categories")) if c.startswith(marker)]
    finally:
        fresh.stop()
    assert listed == [f"{marker} Alpha", f"{marker} alpha", f"{marker} Beta", f"{marker} zeta", f"{marker} Ábaco"], listed


def test_nul_and_control_characters_are_refused(w):
    token, _ = w.sign_in()
    good = {"title": "Fine title", "content": "long enough text"}
    refused = [  # (method, path, body, words of the error)
        ("POST", "/community/publish", dict(good, content="Hi\u0000 rest of the text"), "content"),
        ("POST", "/community/publish", dict(good, title="Fine\u0000title"), "title"),
        ("POST", "/community/publish", dict(good, tags=["ok", "n\u0000l"]), "tags"),
        ("POST", "/community/publish", dict(good, optionalBlocks=[{"title": "t", "content": "a\u0000"}]), "optionalBlocks"),
        ("POST", "/community/publish", dict(good, content="Bell \u0007 in the text"), "control"),
        ("POST", "/community/publish", dict(good, content="Escape \u001b[31m red text"), "control"),
        ("POST", "/community/publish", dict(good, content="C1 \u009b control here"), "control"),
        ("POST", "/community/publish", dict(good, optionalBlocks=[{"title": "t", "content": "a\u0001b"}]), "control"),
        ("PATCH", "/auth/me", {"displayName": "Ana\u0000"}, "displayName"),
        ("POST", "/auth/request-code", {"email": "a\u0000@example.com"}, "email"),
    ]
    for method, path, body, words in refused:
        error = fails(w.c.call(method, path, body, token=token), 422)
        assert words in error, (path, body, error)
    pid = w.publish(token, title="Kept as typed", content="Tabs\tand\nline\r\nbreaks stay")
    assert ok(w.c.call("GET", f"/community/prompts/{pid}"))["content"] == "Tabs\tand\nline\r\nbreaks stay"
    fails(w.c.call("PATCH", f"/community/prompts/{pid}", {"content": "Now with\u0000 NUL inside"}, token=token), 422)
    assert ok(w.c.call("GET", f"/community/prompts/{pid}"))["content"] == "Tabs\tand\nline\r\nbreaks stay"
    fails(w.c.call("GET", "/community/prompts?q=a%00b"), 422)


def test_titles_of_unicode_blanks_are_too_short(w):
    token, _ = w.sign_in()
    for title in ["\u00a0" * 3, "\u200b" * 4, "\u3000ab\u3000", "\ufeffab\u2028", "\u2003" * 10]:
        fails(w.c.call("POST", "/community/publish", {"title": title, "content": "long enough text"}, token=token),
              422, "Title must be at least 3 characters")
    fails(w.c.call("POST", "/community/publish", {"title": "Fine title", "content": "\u00a0" * 5 + "short" + "\u2009" * 9},
                   token=token), 422, "Content must be at least 10 characters")
    pid = w.publish(token, title="\u00a0Trimmed\u200b", tags=["\u3000tag\u00a0", "\u200b"], category="\u2002Cat\u2002")
    d = ok(w.c.call("GET", f"/community/prompts/{pid}"))
    assert (d["title"], d["tags"], d["category"]) == ("Trimmed", ["tag"], "Cat"), d
    assert ok(w.c.call("PATCH", "/auth/me", {"displayName": "\u00a0\u00a0"}, token=token))["displayName"] is None


# ---------------------------------------------------------------- limits that cannot be walked around

def test_spellings_of_one_mailbox_share_its_code_budget(w):
    n = random.randrange(10**8)
    for base, variants in [
        (f"victim{n}@example.com", [f'"victim{n}"@example.com', f"victim{n}+1@example.com",
                                    f"VICTIM{n}@EXAMPLE.COM", f"victim{n}+other@Example.com"]),
        (f"joão{n}@example.com", [f"JOÃO{n}@example.com", f'"joão{n}"@example.com', f"joão{n}+x@example.com",
                                  f"JoÃo{n}+tag@EXAMPLE.COM"]),
    ]:
        for address in [base] + variants:
            status, body, _ = w.c.call("POST", "/auth/request-code", {"email": address})
            assert status in (200, 503), (address, status, body)  # counted, whether or not the sink takes the address
        fails(w.c.call("POST", "/auth/request-code", {"email": base}), 429)
    fails(w.c.call("POST", "/auth/request-code", {"email": f"victim{n}@[192.0.2.1]"}), 422)
    # Case variants of non-ASCII letters are one account.
    _, first = w.sign_in(f"MARÍA{n}@example.com")
    _, again = w.sign_in(f"maría{n}@example.com")
    assert first["id"] == again["id"] and first["maskedEmail"] == "m***@example.com"


def test_parallel_code_requests_leave_one_live_code(w):
    address = w.address("parallel")
    before = w.sink.count()
    barrier = threading.Barrier(4)

    def request(_):
        barrier.wait()
        return w.c.call("POST", "/auth/request-code", {"email": address})[0]

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert list(pool.map(request, range(4))) == [200] * 4
    deadline = time.time() + 10
    while w.sink.count() < before + 4 and time.time() < deadline:
        time.sleep(0.02)
    with w.sink.lock:
        codes = [re.search(r"code is (\d{6})", text).group(1) for rcpts, text in w.sink.messages[before:]
                 if address in rcpts]
    assert len(codes) == 4, codes
    signed_in = sum(w.c.call("POST", "/auth/verify-code", {"email": address, "code": code})[0] == 200
                    for code in codes)
    assert signed_in == 1, signed_in


def raw_request(port, head_lines, body=b""):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(("\r\n".join(head_lines) + "\r\n\r\n").encode() + body)
        s.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    return reply


def test_forwarded_for_counts_the_balancers_entry_and_ipv6_networks(w):
    limited = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="forwarded",
                      extra=["--codes-per-client-per-hour", "2", "--trust-forwarded-for", "true"])
    try:
        def ask(*forwarded_lines):
            body = json.dumps({"email": w.address()}).encode()
            reply = raw_request(limited.port, ["POST /auth/request-code HTTP/1.1", "Host: t",
                                               "Content-Type: application/json", f"Content-Length: {len(body)}",
                                               "Connection: close"] +
                                [f"X-Forwarded-For: {line}" for line in forwarded_lines], body)
            return int(reply.split(b" ", 2)[1])

        r = random.randrange(1, 65000)  # addresses no other test has counted
        balancer_saw, net_a, net_b = f"198.18.{r % 250}.{r // 250 % 250}", f"2001:db8:{r:x}:2", f"2001:db8:{r:x}:3"
        cases = [  # (the X-Forwarded-For lines of each request, statuses)
            # A client-sent line first, the balancer's own line after it: the client cannot pose as a new one.
            ([[f"10.9.{i}.1", balancer_saw] for i in range(3)], [200, 200, 429]),
            # One IPv6 /64 is one client; its neighbour network is another.
            ([[f"{net_a}::1"], [f"{net_a}:ffff::9"], [f"{net_a}::3"], [f"{net_b}::1"]], [200, 200, 429, 200]),
        ]
        for lines, expected in cases:
            assert [ask(*l) for l in lines] == expected, (lines, expected)
        time.sleep(0.5)  # the access log is written out every 200 ms
        clients = {json.loads(l)["client"] for l in open(limited.log_path) if '"/auth/request-code"' in l}
        assert {balancer_saw, f"{net_a}::1", f"{net_b}::1"} <= clients, clients
        assert not any(c.startswith("10.9.") for c in clients), clients
    finally:
        limited.stop()


def test_no_body_is_read_before_the_token_is_checked(w):
    token, _ = w.sign_in()
    revoked, _ = w.sign_in()
    ok(w.c.call("POST", "/auth/logout", {}, token=revoked))
    routes = [("PATCH", "/auth/me"), ("POST", "/community/publish"), ("POST", "/sync/push"), ("POST", "/teams"),
              ("POST", "/llm/execute")]
    for method, path in routes:
        for bad in (None, "made-up-token", revoked):
            started = time.time()
            s, reply = head_only(w.service.port, method, path, bad)
            s.close()
            # Answered without a byte of the 50 MB body, and the connection closed after it.
            assert reply.startswith(b"HTTP/1.1 401"), (method, path, bad, reply[:80])
            assert b"connection: close" in reply.lower(), reply[:300]
            assert time.time() - started < 4, (method, path)
    # A good token gets its route's limit: the push waits for its body, the others refuse at once.
    s, reply = head_only(w.service.port, "POST", "/sync/push", token, length=1000, wait=0.5)
    assert reply == b"", reply[:80]
    s.sendall(b"{" + b" " * 998 + b"}")
    s.settimeout(5)
    assert s.recv(65536).startswith(b"HTTP/1.1 422")
    s.close()
    for path, length in (("/sync/push", 64 * 1024 * 1024 + 1), ("/community/publish", 524_289)):
        s, reply = head_only(w.service.port, "POST", path, token, length=length)
        s.close()
        assert reply.startswith(b"HTTP/1.1 413"), (path, reply[:80])
    # Routes nobody signs in for keep a small body (64 KiB).
    for size, status in ((60_000, 422), (70_000, 413)):
        body = json.dumps({"email": "a@example.com", "code": "1" * size})
        fails(w.c.call("POST", "/auth/verify-code", raw=body), status)


def idle_connection(port, source="127.0.0.1"):
    """A keep-alive connection that made one request and now waits."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5, source_address=(source, 0))
    conn.request("GET", "/app-config", headers={"Content-Type": "application/json"})
    assert conn.getresponse().read()
    return conn


def closed_by_server(conn):
    conn.sock.settimeout(3)
    try:
        return conn.sock.recv(1) == b""
    except (ConnectionResetError, socket.timeout):
        return False


def served(conn):
    try:
        conn.request("GET", "/app-config", headers={"Content-Type": "application/json"})
        res = conn.getresponse()
        return res.status == 200 and json.loads(res.read())["success"] is True
    except (OSError, http.client.HTTPException):
        return False


def test_connections_are_capped_per_client_and_overall(w):
    capped = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="capped",
                     extra=["--max-connections", "5", "--max-connections-per-client", "3"])
    try:
        # Per client: a fourth connection from one address is closed at once; another address is served.
        mine = [idle_connection(capped.port) for _ in range(3)]
        s = socket.create_connection(("127.0.0.1", capped.port), timeout=3)
        s.sendall(b"GET /app-config HTTP/1.1\r\nHost: t\r\n\r\n")
        try:
            assert s.recv(100) == b""
        except ConnectionResetError:
            pass
        s.close()
        other = idle_connection(capped.port, "127.0.0.2")
        assert all(served(c) for c in mine)
        # Overall: at the cap a new client is served and the connection idle the longest makes room.
        for c in [other] + mine[1:]:  # mine[0] is left the longest idle
            time.sleep(0.05)
            assert served(c)
        fifth = idle_connection(capped.port, "127.0.0.3")
        newest = idle_connection(capped.port, "127.0.0.4")
        assert closed_by_server(mine[0])
        assert [served(c) for c in mine[1:] + [other, fifth, newest]] == [True] * 5
        # With every connection inside a request, nobody idle can make room: the newcomer is closed.
        for c in mine[1:] + [other, fifth, newest]:
            c.sock.sendall(b"GET /app-config HTTP/1.1\r\n")
        time.sleep(0.2)
        s = socket.create_connection(("127.0.0.1", capped.port), timeout=3, source_address=("127.0.0.5", 0))
        try:
            assert s.recv(100) == b""
        except ConnectionResetError:
            pass
        s.close()
        for c in mine + [other, fifth, newest]:
            c.close()
    finally:
        capped.stop()


# ---------------------------------------------------------------- HTTP details and hostile requests

def test_head_answers_like_get_without_a_body(w):
    conn = http.client.HTTPConnection("127.0.0.1", w.service.port, timeout=10)
    cases = [("/app-config", 200), ("/community/categories", 200), ("/auth/request-code", 405), ("/nope", 404)]
    for path, status in cases:
        conn.request("GET" if status == 200 else "POST", path, body=None if status == 200 else "{}",
                     headers={"Content-Type": "application/json"})
        res = conn.getresponse()
        get_length = len(res.read())
        conn.request("HEAD", path)
        res = conn.getresponse()
        assert res.status == status and res.read() == b"", (path, res.status)
        if status != 405:
            assert int(res.getheader("Content-Length")) == get_length, (path, res.getheader("Content-Length"))
    # The same keep-alive connection still frames answers right.
    conn.request("GET", "/app-config", headers={"Content-Type": "application/json"})
    assert json.loads(conn.getresponse().read())["success"] is True
    conn.close()


def test_trailers_count_against_the_header_limit(w):
    def chunked(trailer):
        return raw_request(w.service.port, ["POST /auth/request-code HTTP/1.1", "Host: t",
                                            "Content-Type: application/json", "Transfer-Encoding: chunked"],
                           b"10\r\n{\"email\":\"x@y\"} \r\n0\r\n" + trailer + b"\r\n")

    assert chunked(b"X-Note: fine\r\n").startswith(b"HTTP/1.1 422"), "a small trailer is fine"
    for size in (20 * 1024, 64 * 1024, 70 * 1024):
        for trailer in (b"X-Big: " + b"v" * size + b"\r\n", b"X-" + b"n" * size + b": v\r\n",
                        b"".join(b"X-%d: %s\r\n" % (i, b"v" * 1000) for i in range(size // 1000))):
            reply = chunked(trailer)
            assert reply.startswith((b"HTTP/1.1 431", b"HTTP/1.1 400")), (size, reply[:80])
    ok(w.c.call("GET", "/app-config"))
    assert w.service.proc.poll() is None


def fuzz_cases(rnd):
    """Request texts: valid ones, and the same with lines, sizes, chunks and trailers broken."""
    body = b'{"email":"fuzz@example.com"}'

    def size():  # lengths around every limit the server has
        return rnd.choice((1, 100, 4096, 16 * 1024 - 40, 16 * 1024 + 40, 32 * 1024, 65533, 65535, 70000))

    starts = [b"GET /app-config HTTP/1.1", b"POST /auth/request-code HTTP/1.1", b"HEAD /community/prompts HTTP/1.1",
              b"PATCH /community/prompts/00000000-0000-4000-8000-000000000000 HTTP/1.0", b"OPTIONS * HTTP/1.1",
              b"GET /community/prompts?q=%00%ff&sort=top HTTP/1.1", b"G\x00T / HTTP/1.1", b"GET / HTTP/9.9",
              b"\xff\xfe / HTTP/1.1", b"GET /\r HTTP/1.1", b""]
    while True:
        headers = [b"Host: t", b"Content-Type: application/json", b"Connection: keep-alive", b"Expect: 100-continue",
                   b"Content-Length: 10", b"Content-Length: -1", b"Content-Length: 99999999999999999999",
                   b"Transfer-Encoding: chunked", b"Transfer-Encoding: chunked", b"Transfer-Encoding: gzip, chunked",
                   b"X-Forwarded-For: ::1, x", b"Authorization: Bearer " + b"t" * size(), b" folded: line",
                   b"NoColon", b"X-" + b"h" * size() + b": v", b"Origin: quillora://localhost", b": empty"]
        chunks = [b"%x\r\n" % len(body) + body + b"\r\n", b"ffffffffffffffffff\r\n", b"5;ext=\"q\"\r\nabcde\r\n",
                  b"3\r\nabcdef\r\n", b"z\r\n", b"5" + b";e" * (size() // 2) + b"\r\n12345\r\n"]
        trailers = [b"", b"X-T: " + b"t" * size() + b"\r\n", b"X-" + b"n" * size() + b": v\r\n",
                    b"Trailer: x\r\n" * (size() // 12), b"bad trailer\r\n"]
        start = rnd.choice(starts + [b"GET /" + b"a" * size() + b" HTTP/1.1"])
        text = b"\r\n".join([start] + rnd.sample(headers, rnd.randrange(0, 6))) + b"\r\n\r\n"
        if b"chunked" in text:
            text += b"".join(rnd.choice(chunks) for _ in range(rnd.randrange(0, 3)))
            text += b"0\r\n" + rnd.choice(trailers) + b"\r\n"
        else:
            text += body
        if rnd.random() < 0.4:  # and some bytes broken at random
            data = bytearray(text)
            for _ in range(rnd.randrange(1, 6)):
                op, at = rnd.randrange(4), rnd.randrange(len(data) + 1)
                if op == 0 and data:
                    del data[at % len(data)]
                elif op == 1:
                    data[at:at] = bytes([rnd.randrange(256)])
                elif op == 2:
                    data[at:at] = rnd.choice([b"\r\n", b"\r\n\r\n", b":", b"0\r\n", b"\x00"]) * rnd.randrange(1, 4)
                else:
                    data = data[:at]
            text = bytes(data)
        yield text * rnd.choice((1, 1, 1, 2))  # sometimes pipelined twice


def test_request_parser_fuzz(w):
    """A generated corpus of requests for a bounded time: every connection is answered or closed, and the
    server goes on."""
    if w.setup.backend != "sqlite" or w.setup.pg_locale != "C":
        return  # the parser is the same on every backend: once is enough
    seed = int(os.environ.get("QUILLORA_FUZZ_SEED", random.randrange(10**9)))
    budget = float(os.environ.get("QUILLORA_FUZZ_SECONDS", "8"))
    rnd = random.Random(seed)
    started, count = time.time(), 0
    cases = fuzz_cases(rnd)
    try:
        while time.time() - started < budget:
            data = next(cases)
            with socket.create_connection(("127.0.0.1", w.service.port), timeout=REQUEST_TIMEOUT + 5) as s:
                try:
                    s.sendall(data)
                    s.shutdown(socket.SHUT_WR)
                    reply = s.recv(65536)
                except (ConnectionResetError, BrokenPipeError):
                    reply = b""
            assert reply == b"" or reply.startswith((b"HTTP/1.1 ", b"HTTP/1.0 ")), reply[:80]
            count += 1
            assert w.service.proc.poll() is None, "the server died"
    except Exception:
        print(f"fuzz seed {seed}, case {count}: {data[:300]!r}")
        raise
    ok(w.c.call("GET", "/app-config"))
    print(f"      {count} fuzzed requests (seed {seed})")


def test_an_unread_log_pipe_never_stops_the_server(w):
    read_end, write_end = os.pipe()  # nobody reads it
    stuck = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="unread-log",
                    extra=["--access-log", "-", "--shutdown-timeout-seconds", "5"], stdout=write_end)
    os.close(write_end)
    try:
        conn = http.client.HTTPConnection("127.0.0.1", stuck.port, timeout=5)
        for i in range(1500):  # far more lines than a pipe holds
            conn.request("GET", f"/app-config?n={i}", headers={"Content-Type": "application/json"})
            assert conn.getresponse().read(), i
        conn.close()
        ok(Client(stuck.port).call("GET", "/community/prompts?sort=new&limit=5"))  # new connections too
        started = time.time()
        stuck.proc.send_signal(signal.SIGTERM)
        assert stuck.proc.wait(10) == 0
        assert time.time() - started < 8
    finally:
        if stuck.proc.poll() is None:
            stuck.stop()
        else:
            stuck.err.close()
        os.close(read_end)


def test_shutdown_answers_requests_in_flight(w):
    if w.setup.backend != "sqlite":
        return  # the write lock is SQLite's; the shutdown path is the same on both
    voter, _ = w.sign_in()
    pid = w.publish(w.sign_in()[0])
    server = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="stopping",
                     extra=["--shutdown-timeout-seconds", "8"])
    idle = socket.create_connection(("127.0.0.1", server.port), timeout=5)  # a keep-alive connection, left idle
    idle.sendall(b"GET /app-config HTTP/1.1\r\nHost: t\r\n\r\n")
    assert idle.recv(65536).startswith(b"HTTP/1.1 200")
    db = sqlite3.connect(w.setup.db_args[1], isolation_level=None, timeout=10)
    try:
        db.execute("BEGIN IMMEDIATE")  # the vote waits for this write lock
        vote = json.dumps({"promptId": pid, "value": 1}).encode()
        in_flight = socket.create_connection(("127.0.0.1", server.port), timeout=15)
        in_flight.sendall(b"POST /community/vote HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                          b"Authorization: Bearer " + voter.encode() + b"\r\nContent-Length: %d\r\n\r\n" % len(vote) + vote)
        time.sleep(0.3)  # the vote reaches the database and waits there
        server.proc.send_signal(signal.SIGTERM)
        # No new connections, and the idle one is closed at once...
        deadline = time.time() + 5
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", server.port), timeout=1).close()
            except ConnectionRefusedError:
                break
            except ConnectionResetError:
                pass  # taken by the kernel as the listener closed
            time.sleep(0.05)
        else:
            raise AssertionError("still accepting connections")
        idle.settimeout(2)
        assert idle.recv(100) == b""
        db.execute("ROLLBACK")  # ...and the vote in flight commits and is answered.
        reply = b""
        while chunk := in_flight.recv(65536):
            reply += chunk
        in_flight.close()
        head, body = reply.split(b"\r\n\r\n", 1)
        assert head.startswith(b"HTTP/1.1 200") and b"Connection: close" in head, head
        assert json.loads(body)["data"]["currentVote"] == 1, body
        assert server.proc.wait(10) == 0
    finally:
        db.close()
        idle.close()
        if server.proc.poll() is None:
            server.stop()
        else:
            server.err.close()
    # Exactly one vote exists: a retry would have taken it back.
    assert ok(w.c.call("GET", f"/community/me/votes?promptIds={pid}", token=voter)) == {pid: 1}
    assert ok(w.c.call("GET", f"/community/prompts/{pid}"))["upvotes"] == 1


# ---------------------------------------------------------------- HTTPS

def test_https_with_a_certificate(w):
    if not shutil.which("openssl"):
        raise AssertionError("openssl is needed to make a test certificate")
    cert = os.path.join(w.service.root, "cert.pem")
    key = os.path.join(w.service.root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    tls = Service(w.setup.binary, w.service.root, w.setup.db_args, w.sink.port, name="tls",
                  extra=["--tls-cert", cert, "--tls-key", key])
    try:
        ctx = ssl.create_default_context(cafile=cert)
        ctx.check_hostname = False
        conn = http.client.HTTPSConnection("127.0.0.1", tls.port, context=ctx, timeout=10)
        conn.request("GET", "/app-config", headers={"Content-Type": "application/json"})
        res = conn.getresponse()
        body = json.loads(res.read())
        assert res.status == 200 and body["success"] is True
        conn.close()
    finally:
        tls.stop()
