import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The shell embeds what this writes: index.html, the small entry script, the start-up module it loads,
// one style sheet, and a module per view loaded after the first screen (src/lazyViews.ts). Images and
// fonts are inlined.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        // An all-ASCII script is kept by the webview one byte per character instead of two.
        charset: "ascii",
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // The suite shares the machine with the GUI tests CTest runs beside it: a slow test is not a wrong one.
    testTimeout: 30_000,
  },
});
