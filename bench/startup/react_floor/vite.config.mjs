// Built with the page's own tools (run from frontend/), so React is the very copy the app ships.
const modules = new URL("../../../frontend/node_modules/", import.meta.url).pathname;

export default {
  root: new URL(".", import.meta.url).pathname,
  base: "/",
  logLevel: "warn",
  resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: `${modules}$1$2` }] },
  build: { modulePreload: false, reportCompressedSize: false, emptyOutDir: true },
};
