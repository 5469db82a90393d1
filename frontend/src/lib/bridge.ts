// The page's side of the shell bridge. The shell injects one raw channel before any page script:
// `post(text)` answers with the command's JSON result text or rejects with an error text, and the
// shell calls `receive(text)` with `{"event", "payload"}` for events the page listens to.
//
// Bytes (the answer of fs.read_file, a BLOB in a sql.select row) cross the channel as
// {"$bytes": "<base64>"}: a third of their size again, where a list of numbers took four times it.
// `invoke` hands them to its callers as a Uint8Array.

interface RawChannel {
  post(text: string): Promise<unknown>;
  receive?: (text: string) => void;
}

declare global {
  interface Window {
    __quillora_ipc?: RawChannel;
  }
}

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => Promise<void>;

const handlers = new Map<string, Map<number, EventHandler>>();

function channel(): RawChannel {
  const ipc = window.__quillora_ipc;
  // After a reload, the page before it may still run a little (a reply on its way). Through `window`
  // it would reach this document's channel and install its own `receive`, and this document would
  // never hear of an event again. A channel made in another document's realm is not ours.
  if (!ipc || Object.getPrototypeOf(ipc) !== Object.prototype) throw new Error("The shell bridge is not available");
  if (!ipc.receive) {
    ipc.receive = (text: string) => {
      const message = JSON.parse(text) as { event: string; payload: unknown };
      for (const handler of handlers.get(message.event)?.values() ?? []) handler(message.payload);
    };
  }
  return ipc;
}

/** The text of a failure: an Error's message, or the shell's error text as it came. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

const BYTES_MARK = '{"$bytes":"';

function isBytes(value: object): value is { $bytes: string } {
  const keys = Object.keys(value);
  return keys.length === 1 && keys[0] === "$bytes" && typeof (value as { $bytes: unknown }).$bytes === "string";
}

function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (native) return native.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** `value` with every {"$bytes": "<base64>"} in it replaced by its Uint8Array. */
function withBytes(value: unknown): unknown {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = withBytes(value[i]);
    return value;
  }
  if (value === null || typeof value !== "object") return value;
  if (isBytes(value)) return base64ToBytes(value.$bytes);
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record)) record[key] = withBytes(record[key]);
  return record;
}

/** Runs a shell command; rejects with the shell's error text. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let reply: unknown;
  try {
    reply = await channel().post(JSON.stringify({ cmd, args }));
  } catch (error) {
    throw errorText(error);
  }
  if (typeof reply !== "string" || reply === "") return null as T;
  const value: unknown = JSON.parse(reply);
  // Only an answer that carries bytes is walked: the mark cannot come from inside a text value, whose
  // quotation marks the JSON text escapes.
  return (reply.includes(BYTES_MARK) ? withBytes(value) : value) as T;
}

/** Subscribes to a shell event; the returned function ends the subscription. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const id = await invoke<number>("event.listen", { event });
  let forEvent = handlers.get(event);
  if (!forEvent) handlers.set(event, (forEvent = new Map()));
  forEvent.set(id, handler as EventHandler);
  return async () => {
    forEvent.delete(id);
    await invoke("event.unlisten", { event, id });
  };
}
