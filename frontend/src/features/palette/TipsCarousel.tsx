import { useEffect, useState } from "react";
import { loadInAppShortcuts } from "../../lib/shortcuts";

const TIP_INTERVAL_MS = 4000;

function label(record: Record<string, string>, id: string, fallback: string): string {
  return record[id] || fallback;
}

/** The tips, with the key labels the user recorded for the in-app shortcuts. */
export function buildTips(): string[] {
  const record = loadInAppShortcuts();
  return [
    `${label(record, "new-prompt", "Ctrl+N")}: New prompt`,
    "Use {{var}} for dynamic fields",
    `${label(record, "pin-prompt", "Ctrl+P")}: Pin/Unpin`,
    `${label(record, "hide-window", "Escape")}: Hide window`,
    `${label(record, "edit-prompt", "Ctrl+E")}: Edit prompt`,
  ];
}

/** One tip at a time, the next every 4 s. */
export function TipsCarousel() {
  const [tips] = useState(buildTips);
  const [index, setIndex] = useState(0);
  useEffect(() => {
    const timer = window.setInterval(() => setIndex((i) => (i + 1) % tips.length), TIP_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [tips.length]);
  return (
    <div className="tips-carousel">
      <span className="tip-text" key={index}>
        {tips[index]}
      </span>
    </div>
  );
}
