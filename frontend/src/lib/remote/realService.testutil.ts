// Test support: the real quillora-service on a free loopback port with a fresh data folder, its sign-in
import { APP_VERSION } from "../version.testutil";
// mail read from the outbox as a developer would. Its path comes from QUILLORA_SERVICE_BIN, which the
// CTest test `frontend.vitest` sets when the service is built.

interface ChildProcess {
  on(event: "exit", handler: (code: number | null) => void): void;
  kill(): void;
}
interface NodeModules {
  spawn(command: string, args: string[], options: { stdio: string }): ChildProcess;
  mkdtempSync(prefix: string): string;
  rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
  writeFileSync(path: string, text: string): void;
  readFileSync(path: string, encoding: string): string;
  readdirSync(path: string): string[];
  existsSync(path: string): boolean;
  tmpdir(): string;
  createServer(): { listen(port: number, host: string, done: () => void): void; address(): { port: number }; close(done: () => void): void };
}

async function nodeModules(): Promise<NodeModules> {
  const load = (name: string) => import(/* @vite-ignore */ name) as Promise<Record<string, unknown>>;
  const [childProcess, fs, os, net] = await Promise.all([load("node:child_process"), load("node:fs"), load("node:os"), load("node:net")]);
  return { ...childProcess, ...fs, ...os, ...net } as unknown as NodeModules;
}

/** The built service, or null when this build has none. */
export function serviceProgram(): string | null {
  const env = (globalThis as unknown as { process?: { env: Record<string, string | undefined> } }).process?.env;
  return env?.QUILLORA_SERVICE_BIN || null;
}

export interface RealService {
  baseUrl: string;
  /** The sign-in code of the newest mail in the outbox. */
  latestCode(): string;
  stop(): void;
}

async function freePort(node: NodeModules): Promise<number> {
  const server = node.createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise<void>((resolve) => server.close(resolve));
  return port;
}

export async function startRealService(program: string): Promise<RealService> {
  const node = await nodeModules();
  const root = node.mkdtempSync(`${node.tmpdir()}/quillora-service-`);
  const config = `${root}/app-config.json`;
  node.writeFileSync(config, JSON.stringify({ minAppVersion: "0.0.0", latestVersion: APP_VERSION }));
  const port = await freePort(node);
  const child = node.spawn(
    program,
    ["--listen", "127.0.0.1", "--port", String(port), "--data-dir", root, "--app-config-file", config, "--access-log", "off", "--io-threads", "1", "--worker-threads", "2"],
    { stdio: "ignore" },
  );
  let exited: number | null | undefined;
  child.on("exit", (code) => (exited = code));
  const baseUrl = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (exited !== undefined) throw new Error(`quillora-service exited with ${exited}`);
    try {
      await fetch(`${baseUrl}/app-config`);
      break;
    } catch {
      if (Date.now() > deadline) throw new Error("quillora-service did not answer");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  return {
    baseUrl,
    latestCode: () => {
      const outbox = `${root}/outbox`;
      const newest = node.readdirSync(outbox).sort().at(-1);
      const code = newest && /code is (\d{6})/.exec(node.readFileSync(`${outbox}/${newest}`, "utf8"))?.[1];
      if (!code) throw new Error("no sign-in mail in the outbox");
      return code;
    },
    stop: () => {
      child.kill();
      node.rmSync(root, { recursive: true, force: true });
    },
  };
}
