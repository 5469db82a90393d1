import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The shell embeds exactly three files: index.html, one module script and one style sheet.
// Everything else (images, fonts) is inlined, and nothing is split into extra chunks.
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
        codeSplitting: false,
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
