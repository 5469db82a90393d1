import { useEffect, useRef, useState } from "react";

/** How long a failure stays at least: long enough to read a sentence. */
const FAILURE_MS = 4000;

export interface ToastProps {
  message: string;
  /** Milliseconds until the toast removes itself. */
  duration?: number;
  /**
   * A failure: it stays `duration` (at least four seconds) and then until the pointer leaves it, and
   * does not fade while it shows.
   */
  failure?: boolean;
  onClose: () => void;
}

/**
 * A transient message at the window's foot; a new message replaces the text without restarting. A
 * failure also goes on a click, so it never keeps the pointer from what lies beneath it.
 */
export function Toast({ message, duration, failure = false, onClose }: ToastProps) {
  const [shown, setShown] = useState(true);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  // A failure whose time is up while the pointer is over it goes when the pointer leaves.
  const hovered = useRef(false);
  const timeUp = useRef(false);
  const life = failure ? Math.max(duration ?? 0, FAILURE_MS) : (duration ?? 800);

  const close = () => {
    setShown(false);
    onCloseRef.current();
  };

  useEffect(() => {
    const timer = window.setTimeout(() => {
      timeUp.current = true;
      if (!hovered.current) close();
    }, life);
    return () => window.clearTimeout(timer);
  }, [life]);

  if (!shown) return null;
  return (
    <div className="toast-container">
      <div
        className={failure ? "toast toast-failure" : "toast"}
        role={failure ? "alert" : "status"}
        onMouseEnter={() => (hovered.current = true)}
        onMouseLeave={() => {
          hovered.current = false;
          if (timeUp.current) close();
        }}
        onClick={failure ? close : undefined}
      >
        {message}
      </div>
    </div>
  );
}
