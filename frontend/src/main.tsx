// The page's entry, kept small: it starts the library's first reads and shows the stored theme and
// corners, then loads the start-up code (start.tsx). The shell opens the database and answers while
// that code is parsed, so the first list does not wait for React's first render.
// The tokens and the frame come first in the one style sheet: every view's rules follow them.
import "./lib/styles/tokens.css";
import "./lib/styles/frame.css";
import { startFirstReads } from "./lib/data/firstReads";
import { keepInstalledFonts } from "./lib/fonts";
import { applyRoundedCorners, applyStoredTheme } from "./lib/theme";

// First in the shell's queue: the answer must be in before the first screen is laid out.
keepInstalledFonts().catch((error: unknown) => console.error("Failed to read the installed fonts:", error));
startFirstReads();
applyStoredTheme();
applyRoundedCorners();
import("./start").catch((error: unknown) => console.error("Failed to load the page:", error));
