#!/usr/bin/env python3
"""A stand-in AI provider on loopback for tests and benchmarks.

It speaks the three public wire formats under one path prefix each, with their
model listings:

    /openai/v1/chat/completions      /openai/v1/models          (Authorization: Bearer <key>)
    /anthropic/v1/messages           /anthropic/v1/models       (x-api-key: <key>)
    /google/v1beta/models/<m>:generateContent  /google/v1beta/models  (x-goog-api-key: <key>)

so a service points its base URLs at http://127.0.0.1:<port>/<family>. Every
request is recorded (method, path, headers, body) for the test to read back:
FakeProvider.requests() in the same process, or GET /_fake/requests (DELETE
clears them) from another one.

It acts by key and by prompt. A key holding one of the words below acts so on
every call; with "run-" in front (e.g. "sk-run-refused-1") only runs do, and the
model listing that checks a key on save succeeds:

    refused    401 (Google: 400 API_KEY_INVALID, as it answers unknown keys)
    forbidden  403
    limited    429
    broken     500 whose body echoes the key
    sleepy     waits --slow-seconds before answering

A prompt holding one of these markers acts so:

    [[slow]]         waits --slow-seconds before answering
    [[malformed]]    200 with a body that is not JSON
    [[notext]]       200 with a well-formed answer holding no text
    [[title:Words]]  answers "TITLE: Words", an empty line and GENERATED_BODY
    [[echo]]         answers the prompt itself

and otherwise answers reply_for(model). Usage figures are USAGE[family].

    fake_provider.py [--port 0] [--delay-ms 0] [--slow-seconds 5] [--no-record] [--reuse-port]

prints "listening <port>" once it accepts connections. With --reuse-port several
copies share one port (benchmarks, where one Python process would be the
bottleneck). Standard library only.
"""
import argparse
import asyncio
import json
import re
import sys
import threading
import urllib.parse

USAGE = {"openai": (11, 22, 33), "anthropic": (12, 23, None), "google": (13, 24, 37)}
GENERATED_BODY = "Write a weekly report about {{topic}} for @{team}."
MODELS = {
    "openai": ["gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "gpt-4.1", "o3-mini"],
    "anthropic": ["claude-3-5-haiku-latest", "claude-3-5-sonnet-latest", "claude-3-7-sonnet-latest"],
    "google": ["gemini-2.0-flash", "gemini-1.5-flash", "gemini-1.5-pro"],
}
KEY_ACTIONS = ("refused", "forbidden", "limited", "broken", "sleepy")
REASONS = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           429: "Too Many Requests", 500: "Internal Server Error"}


def reply_for(model):
    """The answer to a plain prompt: blanks around it and a non-ASCII mark, to see it come back unchanged."""
    return f"  Answer from {model} \u2713\n\n"


def key_action(key, is_run):
    for action in KEY_ACTIONS:
        if f"run-{action}" in key:
            return action if is_run else None
    for action in KEY_ACTIONS:
        if action in key:
            return action
    return None


def family_error(family, status, message):
    if family == "google":
        body = {"error": {"code": status, "message": message, "status": "INVALID_ARGUMENT"}}
        if status == 400:
            body["error"]["details"] = [{"@type": "type.googleapis.com/google.rpc.ErrorInfo",
                                         "reason": "API_KEY_INVALID"}]
        return body
    if family == "anthropic":
        return {"type": "error", "error": {"type": "error", "message": message}}
    return {"error": {"message": message, "type": "invalid_request_error"}}


class FakeProvider:
    def __init__(self, port=0, delay_ms=0, slow_seconds=5, record=True, reuse_port=False):
        self.port = port
        self.reuse_port = reuse_port
        self.delay = delay_ms / 1000
        self.slow = slow_seconds
        self.record = record
        self._requests = []
        self._lock = threading.Lock()
        self._loop = None
        self._thread = None
        self._server = None

    # ------------------------------------------------------------ life

    def start(self):
        ready = threading.Event()

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            self._server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, "127.0.0.1", self.port, backlog=1024, reuse_port=self.reuse_port))
            self.port = self._server.sockets[0].getsockname()[1]
            ready.set()
            self._loop.run_forever()
            self._server.close()
            # Answers still waiting (slow ones) end with the fake.
            waiting = asyncio.all_tasks(self._loop)
            for task in waiting:
                task.cancel()
            self._loop.run_until_complete(asyncio.gather(*waiting, return_exceptions=True))
            self._loop.run_until_complete(self._server.wait_closed())
            self._loop.close()

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()
        ready.wait(10)
        return self

    def stop(self):
        if self._loop:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(10)

    def base_url(self, family):
        return f"http://127.0.0.1:{self.port}/{family}"

    def requests(self):
        with self._lock:
            return list(self._requests)

    def clear(self):
        with self._lock:
            self._requests.clear()

    # ------------------------------------------------------------ HTTP

    async def _serve(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                method, target, _ = line.decode("latin-1").split(" ", 2)
                headers = {}
                while True:
                    h = await reader.readline()
                    if h in (b"\r\n", b"\n", b""):
                        break
                    name, _, value = h.decode("latin-1").partition(":")
                    headers[name.strip().lower()] = value.strip()
                length = int(headers.get("content-length", "0"))
                raw = await reader.readexactly(length) if length else b""
                status, body = await self._answer(method, target, headers, raw)
                data = body if isinstance(body, bytes) else json.dumps(body).encode()
                writer.write(f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}\r\nContent-Type: application/json\r\n"
                             f"Content-Length: {len(data)}\r\n\r\n".encode() + data)
                await writer.drain()
                if headers.get("connection", "").lower() == "close":
                    break
        except (ConnectionError, asyncio.IncompleteReadError, ValueError):
            pass
        finally:
            writer.close()

    async def _answer(self, method, target, headers, raw):
        path = urllib.parse.urlsplit(target).path
        if path == "/_fake/requests":
            if method == "DELETE":
                self.clear()
                return 200, {"cleared": True}
            return 200, self.requests()
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = raw.decode("utf-8", "replace")
        if self.record:
            with self._lock:
                self._requests.append({"method": method, "path": target, "headers": headers, "body": body})

        family, _, rest = path.lstrip("/").partition("/")
        if family not in MODELS:
            return 404, {"error": "no such family"}
        key = {"openai": headers.get("authorization", "").removeprefix("Bearer "),
               "anthropic": headers.get("x-api-key", ""),
               "google": headers.get("x-goog-api-key", "")}[family]
        listing = method == "GET" and rest in ("v1/models", "v1beta/models")
        run = method == "POST" and (
            (family == "openai" and rest == "v1/chat/completions") or
            (family == "anthropic" and rest == "v1/messages") or
            (family == "google" and re.fullmatch(r"v1beta/models/[^/:]+:generateContent", rest)))
        if not listing and not run:
            return 404, family_error(family, 404, "not found")
        if not key:
            return 401, family_error(family, 401, "no API key")

        action = key_action(key, run)
        if action == "sleepy":
            await asyncio.sleep(self.slow)
        elif action == "refused":
            status = 400 if family == "google" else 401
            return status, family_error(family, status, "API key not valid")
        elif action == "forbidden":
            return 403, family_error(family, 403, "permission denied")
        elif action == "limited":
            return 429, family_error(family, 429, "rate limit reached")
        elif action == "broken":
            return 500, family_error(family, 500, f"internal failure while serving key {key}")

        if listing:
            names = MODELS[family]
            if family == "google":
                return 200, {"models": [{"name": f"models/{m}"} for m in names]}
            return 200, {"object": "list", "data": [{"id": m, "object": "model", "type": "model"} for m in names]}

        model, prompt = self._model_and_prompt(family, rest, body)
        if self.delay:
            await asyncio.sleep(self.delay)
        if "[[slow]]" in prompt:
            await asyncio.sleep(self.slow)
        if "[[malformed]]" in prompt:
            return 200, b'{"choices": [ {"message": '
        title = re.search(r"\[\[title:([^\]]*)\]\]", prompt)
        if "[[notext]]" in prompt:
            text = None
        elif title:
            text = f"TITLE: {title.group(1)}\n\n{GENERATED_BODY}"
        elif "[[echo]]" in prompt:
            text = prompt
        else:
            text = reply_for(model)
        return 200, self._completion(family, model, text)

    @staticmethod
    def _model_and_prompt(family, rest, body):
        body = body if isinstance(body, dict) else {}
        if family == "google":
            model = rest.split("/")[2].split(":")[0]
            parts = (body.get("contents") or [{}])[0].get("parts") or [{}]
            return model, parts[0].get("text", "")
        messages = body.get("messages") or [{}]
        return body.get("model", ""), messages[0].get("content", "")

    @staticmethod
    def _completion(family, model, text):
        inp, out, total = USAGE[family]
        if family == "openai":
            return {"id": "chatcmpl-fake", "object": "chat.completion", "model": model,
                    "choices": [{"index": 0, "message": {"role": "assistant", "content": text},
                                 "finish_reason": "stop"}],
                    "usage": {"prompt_tokens": inp, "completion_tokens": out, "total_tokens": total}}
        if family == "anthropic":
            return {"id": "msg_fake", "type": "message", "role": "assistant", "model": model,
                    "content": [] if text is None else [{"type": "text", "text": text}],
                    "stop_reason": "end_turn", "usage": {"input_tokens": inp, "output_tokens": out}}
        candidate = {"content": {"role": "model", "parts": [] if text is None else [{"text": text}]},
                     "finishReason": "STOP" if text is not None else "SAFETY"}
        return {"candidates": [candidate],
                "usageMetadata": {"promptTokenCount": inp, "candidatesTokenCount": out, "totalTokenCount": total}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0, help="added to every run")
    parser.add_argument("--slow-seconds", type=float, default=5)
    parser.add_argument("--no-record", action="store_true", help="keep no requests (long benchmarks)")
    parser.add_argument("--reuse-port", action="store_true", help="share the port with other copies")
    args = parser.parse_args()
    fake = FakeProvider(args.port, args.delay_ms, args.slow_seconds, not args.no_record, args.reuse_port).start()
    print(f"listening {fake.port}", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    fake.stop()


if __name__ == "__main__":
    sys.exit(main())
