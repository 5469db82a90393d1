// Test support: the real SQL service (tests/tools/sql_stdio, the shell's own command handling and
// migrations) behind the page's bridge channel, on a fresh folder. Its path comes from
// QUILLORA_SQL_STDIO, which the CTest test `frontend.vitest` sets.

import { afterAll, beforeAll, beforeEach } from "vitest";
import type { ShellAnswer } from "../view.testutil";
import type { ExecuteResult, Row, SqlValue } from "./database";

// The few Node interfaces used here (the page's type set has no Node types).
interface ChildProcess {
  stdin: { write(text: string): void; end(): void };
  stdout: { setEncoding(encoding: string): void; on(event: "data", handler: (chunk: string) => void): void };
  stderr: { on(event: "data", handler: (chunk: unknown) => void): void };
  on(event: "exit", handler: (code: number | null) => void): void;
  kill(): void;
}
interface NodeModules {
  spawn(command: string, args: string[], options: { stdio: string[] }): ChildProcess;
  mkdtempSync(prefix: string): string;
  rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
  writeFileSync(path: string, text: string): void;
  existsSync(path: string): boolean;
  tmpdir(): string;
}

async function nodeModules(): Promise<NodeModules> {
  const load = (name: string) => import(/* @vite-ignore */ name) as Promise<Record<string, unknown>>;
  const [childProcess, fs, os] = await Promise.all([load("node:child_process"), load("node:fs"), load("node:os")]);
  return { ...childProcess, ...fs, ...os } as unknown as NodeModules;
}

export const SQL_STDIO_VARIABLE = "QUILLORA_SQL_STDIO";

function programPath(): string {
  const env = (globalThis as unknown as { process?: { env: Record<string, string | undefined> } }).process?.env;
  const path = env?.[SQL_STDIO_VARIABLE];
  if (!path)
    throw new Error(
      `${SQL_STDIO_VARIABLE} is not set. The data-layer tests run against the real SQL service: build the ` +
        "tests/tools/sql_stdio program and run the page tests through ctest (test frontend.vitest), " +
        `or set ${SQL_STDIO_VARIABLE} to that program's path.`,
    );
  return path;
}

export interface SqlService {
  /** The folder holding the database files. */
  folder: string;
  /** Every command the page sent, in order. */
  commands: string[];
  /** Runs a statement directly on the service, bypassing the data layer. */
  select(query: string, values?: SqlValue[]): Promise<Row[]>;
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
  fileExists(name: string): boolean;
  /** Loads the library (migrating a new file) and removes every prompt, snippet and recorded deletion. */
  empty(): Promise<void>;
  /**
   * Answers the page's other commands (dialogs, files), or a SQL command in its own way (say, after a
   * write of its own through `send`); a handler that returns undefined lets the command go on as usual.
   */
  onCommand: CommandHandler | null;
  /** Answers the page's other commands as `installFakeShell` does (JSON text, or a function giving it). */
  answerShell(answers: Record<string, ShellAnswer>): void;
  /** Makes this service the page's bridge channel again (another one took it over). */
  install(): void;
  /** Sends a command to the SQL service as the page would; answers its result's JSON text. */
  send(cmd: string, args: unknown): Promise<string>;
  stop(): void;
}

/** A stand-in for a shell command: the result (any JSON value), or a rejection with the error text. */
export type CommandHandler = (cmd: string, args: Record<string, unknown>) => Promise<unknown> | undefined;

export interface StartOptions {
  /** Put a plain file where the database folder should be, so every load fails. */
  brokenFolder?: boolean;
}

/** Starts the service and installs it as the page's bridge channel. */
export async function startSqlService(options: StartOptions = {}): Promise<SqlService> {
  const program = programPath();
  const node = await nodeModules();
  const root = node.mkdtempSync(`${node.tmpdir()}/quillora-data-`);
  const folder = `${root}/com.brackenmoore.quillora`;
  if (options.brokenFolder) node.writeFileSync(folder, "not a folder");

  const child = node.spawn(program, [folder], { stdio: ["pipe", "pipe", "pipe"] });
  const pending = new Map<number, { resolve: (text: string) => void; reject: (error: Error) => void }>();
  let nextId = 1;
  let buffered = "";
  let exited = false;
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffered += chunk;
    let newline: number;
    while ((newline = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, newline);
      buffered = buffered.slice(newline + 1);
      const answer = JSON.parse(line) as { id: number; ok: boolean; result?: unknown; error?: string };
      const waiter = pending.get(answer.id);
      pending.delete(answer.id);
      if (answer.ok) waiter?.resolve(JSON.stringify(answer.result ?? null));
      else waiter?.reject(new Error(answer.error));
    }
  });
  child.on("exit", (code) => {
    exited = true;
    for (const waiter of pending.values()) waiter.reject(new Error(`sql_stdio exited with ${code}`));
    pending.clear();
  });

  const send = (cmd: string, args: unknown): Promise<string> => {
    if (exited) return Promise.reject(new Error("sql_stdio is not running"));
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  };

  const commands: string[] = [];
  const db = "sqlite:quillora.db";
  const service: SqlService = {
    folder,
    commands,
    onCommand: null,
    send,
    select: async (query, values = []) => JSON.parse(await send("sql.select", { db, query, values })) as Row[],
    execute: async (query, values = []) => JSON.parse(await send("sql.execute", { db, query, values })) as ExecuteResult,
    fileExists: (name) => node.existsSync(`${folder}/${name}`),
    empty: async () => {
      await send("sql.load", { db });
      for (const query of ["DELETE FROM prompts", "DELETE FROM snippets", "DROP TABLE IF EXISTS sync_deletions"]) {
        await send("sql.execute", { db, query, values: [] });
      }
    },
    answerShell: (answers) => {
      service.onCommand = (cmd, args) => {
        if (!Object.hasOwn(answers, cmd)) return undefined;
        const answer = answers[cmd];
        return Promise.resolve(typeof answer === "function" ? answer(args) : answer).then((text) => JSON.parse(text) as unknown);
      };
    },
    install: () => {
      window.__quillora_ipc = { post };
    },
    stop: () => {
      service.onCommand = null;
      child.stdin.end();
      child.kill();
      node.rmSync(root, { recursive: true, force: true });
    },
  };
  const post = (text: string) => {
    const request = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
    commands.push(request.cmd);
    const handled = service.onCommand?.(request.cmd, request.args);
    if (handled) return handled.then((result) => JSON.stringify(result ?? null));
    if (!request.cmd.startsWith("sql.")) return Promise.reject(new Error(`Command ${request.cmd} is not available`));
    return send(request.cmd, request.args);
  };
  service.install();
  return service;
}

/**
 * For a test file whose page code reaches the library (a sync round reads the pending deletions): the
 * real SQL service as the page's channel, emptied before each test and answering the other commands
 * from `answers`. Answers the service of the running test.
 */
export function withSqlService(answers: Record<string, ShellAnswer>): () => SqlService {
  let service: SqlService | undefined;
  beforeAll(async () => {
    service = await startSqlService();
  });
  afterAll(() => service?.stop());
  beforeEach(async () => {
    await service!.empty();
    service!.answerShell(answers);
  });
  return () => service!;
}
