// The controller's toast: one message at a time, each a new toast with its whole time.
import { useCallback, useEffect, useRef, useState } from "react";
import type { MessageKind } from "../communityFlows";

// How long the controller keeps a message before clearing it (a confirmation's toast fades after
// 0.8 s). A failure's toast stays at least 4 s and while the pointer is on it, and clears itself.
export const MESSAGE_MS = { confirmation: 1500, notice: 2000 } as const;

export interface Message {
  id: number;
  text: string;
  kind: MessageKind;
}

export function useMessages() {
  // Each message has its own id: a new one is a new toast with its whole time, and a clear scheduled
  // for an earlier message never removes a later one.
  const [toast, setToast] = useState<Message | null>(null);
  const timers = useRef(new Set<number>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);
  const lastToastId = useRef(0);
  const clearToast = useCallback((id?: number) => setToast((current) => (id === undefined || current?.id === id ? null : current)), []);
  /** Shows a message; confirmations and notices are cleared after their time, a failure's toast clears itself. */
  const show = useCallback(
    (text: string, kind: MessageKind) => {
      const id = ++lastToastId.current;
      setToast({ id, text, kind });
      if (kind === "failure") return;
      const timer = window.setTimeout(() => {
        timers.current.delete(timer);
        clearToast(id);
      }, MESSAGE_MS[kind]);
      timers.current.add(timer);
    },
    [clearToast],
  );
  return { toast, show, clearToast };
}
