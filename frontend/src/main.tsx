// The page's entry, kept small: it starts the library's first reads and shows the stored theme and
// corners, then loads the start-up code (start.tsx). The shell opens the database and answers while
// that code is parsed, so the first list does not wait for React's first render.
import { startFirstReads } from "./lib/data/firstReads";
import { applyRoundedCorners, applyStoredTheme } from "./lib/theme";
import "./styles.css";

startFirstReads();
applyStoredTheme();
applyRoundedCorners();
import("./start").catch((error: unknown) => console.error("Failed to load the page:", error));
