import { useRef, useState, type ReactNode, type RefObject } from "react";
import { TOP_LAYER_ATTRIBUTE, useTopLayer } from "./Popover";

export interface TooltipProps {
  text: ReactNode;
  /** Extra classes of the wrapper. */
  className?: string;
  /** While true the tooltip is not shown (its control has something open). */
  hidden?: boolean;
  children: ReactNode;
}

/**
 * A hover text under its control, drawn in the top layer and centred on the control as far as the
 * window allows: near an edge it moves inwards instead of being cut off or widening the page.
 */
export function Tooltip({ text, className, hidden = false, children }: TooltipProps) {
  const [hover, setHover] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  return (
    <div
      ref={wrapper}
      className={className ? `tooltip-wrapper ${className}` : "tooltip-wrapper"}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      {children}
      {hover && !hidden && <TooltipText anchor={wrapper}>{text}</TooltipText>}
    </div>
  );
}

function TooltipText({ anchor, children }: { anchor: RefObject<HTMLDivElement | null>; children: ReactNode }) {
  const ref = useRef<HTMLSpanElement>(null);
  useTopLayer(ref, anchor, "center", 8);
  return (
    <span ref={ref} className="tooltip top-layer" role="tooltip" {...TOP_LAYER_ATTRIBUTE}>
      {children}
    </span>
  );
}
