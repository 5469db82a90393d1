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
 * A transient message at the window's foot; a new message replaces the text without restarting. It
 * never takes a click: what lies beneath stays usable, so whether the pointer rests on a failure is
 * told by the pointer's place, not by the toast's own hover.
 */
export function Toast({ message, duration, failure = false, onClose }: ToastProps) {
  const [shown, setShown] = useState(true);
  const box = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  // A failure whose time is up while the pointer rests on it goes when the pointer leaves.
  const pointerOn = useRef(false);
  const timeUp = useRef(false);
  const life = failure ? Math.max(duration ?? 0, FAILURE_MS) : (duration ?? 800);

  useEffect(() => {
    let closed = false;
    const close = () => {
      if (closed) return;
      closed = true;
      setShown(false);
      onCloseRef.current();
    };
    const timer = window.setTimeout(() => {
      timeUp.current = true;
      if (!pointerOn.current) close();
    }, life);
    const follow = (event: MouseEvent) => {
      const r = box.current?.getBoundingClientRect();
      pointerOn.current = !!r && event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top && event.clientY <= r.bottom;
      if (!pointerOn.current && timeUp.current) close();
    };
    const left = () => {
      pointerOn.current = false;
      if (timeUp.current) close();
    };
    if (failure) {
      window.addEventListener("mousemove", follow);
      document.documentElement.addEventListener("mouseleave", left);
    }
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("mousemove", follow);
      document.documentElement.removeEventListener("mouseleave", left);
    };
  }, [life, failure]);

  if (!shown) return null;
  return (
    <div className="toast-container">
      <div ref={box} className={failure ? "toast toast-failure" : "toast"} role={failure ? "alert" : "status"}>
        {message}
      </div>
    </div>
  );
}
