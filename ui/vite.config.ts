/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { defineConfig, loadEnv } from 'vite';

// `npm run dev` serves the client with hot reload and passes its backend calls to a running
// `korvel-rental serve` named by KORVEL_SERVE (its address, e.g. http://127.0.0.1:8123). The
// bridge accepts only its own Host and Origin, so the proxy presents itself as that address.
function devServer(serve: string | undefined) {
  if (!serve) return undefined;
  const origin = new URL(serve).origin;
  return { proxy: { '/ipc': { target: origin, changeOrigin: true, headers: { origin } } } };
}

// The build is embedded into the program and served under a strict content security policy:
// no inline scripts, no module preload polyfill (it is injected inline), relative asset paths.
export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1600,
    target: 'es2022',
  },
  server: devServer(loadEnv(mode, '.', 'KORVEL_').KORVEL_SERVE),
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
}));
