// The page's side of the shell bridge. The shell injects one raw channel before any page script:
// `post(text)` answers with the command's JSON result text or rejects with an error text, and the
// shell calls `receive(text)` with `{"event", "payload"}` for events the page listens to.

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
  if (!ipc) throw new Error("The shell bridge is not available");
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

/** Runs a shell command; rejects with the shell's error text. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let reply: unknown;
  try {
    reply = await channel().post(JSON.stringify({ cmd, args }));
  } catch (error) {
    throw errorText(error);
  }
  return (typeof reply === "string" && reply !== "" ? JSON.parse(reply) : null) as T;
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
