import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The host embeds dist/ into its executable and serves it under its own URL
// scheme, so paths stay absolute ("/assets/...") and no module preload
// polyfill is needed (WebKit supports it natively).
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  server: { port: 5174, strictPort: true },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
