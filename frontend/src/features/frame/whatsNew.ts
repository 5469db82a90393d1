// What changed in each version, and when to show it.

import { readStored, writeStored } from "../../lib/storage";

export interface WhatsNewFeature {
  icon: string;
  text: string;
}

export interface WhatsNewEntry {
  title: string;
  features: WhatsNewFeature[];
}

/** Host of the product's web service, as the 0.6.0 notes name it. */
export const SERVICE_HOST = "api.quillora.app";

export const whatsNewByVersion: Readonly<Record<string, WhatsNewEntry>> = {
  "0.6.0": {
    title: "What's New in v0.6.0",
    features: [
      { icon: "🍎", text: "Rounded window corners on macOS, like native apps" },
      { icon: "🔒", text: "Stronger encryption (AES-256) for your saved AI provider API keys" },
      { icon: "🚀", text: `New backend infrastructure at ${SERVICE_HOST}` },
      { icon: "🔑", text: "You may need to sign in again once after this update" },
      { icon: "🔧", text: "Stability improvements" },
    ],
  },
  "0.5.0": {
    title: "What's New in v0.5.0",
    features: [
      { icon: "📝", text: "Snippets \u2014 Create reusable text blocks referenced with @{name} in any prompt" },
      { icon: "🔗", text: "Live resolution \u2014 Update a snippet once, all prompts reflect instantly" },
      { icon: "📦", text: "Import/Export \u2014 Snippets included in backup files" },
      { icon: "🎨", text: "Redesigned interface \u2014 cleaner cards and buttons" },
      { icon: "✨", text: "Variable values highlighted in result preview" },
      { icon: "🔧", text: "Stability and window improvements" },
    ],
  },
};

/** Whether the running version has been read ("0.0.0" or empty until then). */
export function isVersionRead(version: string): boolean {
  return version !== "" && version !== "0.0.0";
}

/** Whether the what's-new overlay is due for a version: onboarding done, version not seen yet. */
export function shouldShowWhatsNew(version: string): boolean {
  if (!isVersionRead(version)) return false;
  const onboarded = readStored("hasSeenOnboarding");
  if (onboarded === null || onboarded === "") return false;
  return readStored("lastSeenVersion") !== version;
}

/** Remembers that the overlay of a version was seen. */
export function markWhatsNewSeen(version: string): void {
  writeStored("lastSeenVersion", version);
}
