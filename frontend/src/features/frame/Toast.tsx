import { useEffect, useRef, useState } from "react";

export interface ToastProps {
  message: string;
  /** Milliseconds until the toast removes itself. */
  duration?: number;
  onClose: () => void;
}

/** A transient message in the top-right corner; a new message replaces the text without restarting. */
export function Toast({ message, duration = 800, onClose }: ToastProps) {
  const [shown, setShown] = useState(true);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const timer = window.setTimeout(() => {
      setShown(false);
      onCloseRef.current();
    }, duration);
    return () => window.clearTimeout(timer);
  }, [duration]);

  if (!shown) return null;
  return (
    <div className="toast-container">
      <div className="toast">{message}</div>
    </div>
  );
}
