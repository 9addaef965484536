import { defineConfig } from 'vite';

// The page is packaged as exactly three files: index.html, one script module
// and one stylesheet under /assets/. The page's security policy allows no
// inline script, so nothing may be split off, preloaded or inlined.
export default defineConfig({
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    sourcemap: false,
    rolldownOptions: { output: { codeSplitting: false, assetFileNames: 'assets/index-[hash][extname]' } },
  },
  server: { host: '127.0.0.1', port: 1447, strictPort: true },
});
