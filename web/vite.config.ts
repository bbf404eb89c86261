/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { kavenoFonts } from './tools/fonts_plugin';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const pkg = JSON.parse(readFileSync(here('./package.json'), 'utf8')) as { version: string };

// The operator console lives outside the program; "/admin/*" leaves for it.
const adminConsoleUrl = process.env.KAVENO_ADMIN_CONSOLE_URL || 'https://admin.kaveno.app';

export default defineConfig({
  publicDir: '../assets',
  plugins: [kavenoFonts()],
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  define: {
    __KAVENO_ADMIN_CONSOLE_URL__: JSON.stringify(adminConsoleUrl),
    __KAVENO_APP_VERSION__: JSON.stringify('v' + pkg.version),
  },
  build: {
    // The host's policy allows scripts by file hash only; the polyfill would
    // add an inline script whose hash nobody computes.
    modulePreload: { polyfill: false },
    // Fonts are referenced by fixed paths that the fonts plugin emits itself.
    rollupOptions: {
      input: {
        index: here('./index.html'),
        'oauth-callback': here('./oauth-callback.html'),
      },
      external: (id) => id.startsWith('/fonts/'),
      // The libraries change less often than our code; one shared script that
      // the start page preloads next to the entry script.
      output: {
        manualChunks: (id) => (id.includes('/node_modules/') ? 'vendor' : undefined),
      },
    },
    target: 'es2020',
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
  },
});
