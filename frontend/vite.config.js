import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The build's output folder comes from the command line (the CMake build puts
// it in its own tree); `dist/` otherwise.
export default defineConfig({
  plugins: [react()],
  publicDir: 'public',
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Keeps the two tiny cyrillic-ext subsets inside the style sheet.
    assetsInlineLimit: 4096,
    // The shell serves the files; nothing reads source maps in the window.
    sourcemap: false,
    // The skin preview's chunk (three.js, about 520 kB) loads on demand from
    // the program's memory, not over a network: its size costs nothing.
    chunkSizeWarningLimit: 1024,
    rolldownOptions: {
      // The plugin timing table a slow (loaded) machine prints says nothing
      // about the page.
      checks: { bundlerTimings: false },
    },
  },
  css: {
    preprocessorOptions: {
      scss: {
        // Bootstrap 5.3's SCSS still uses @import and the global functions.
        quietDeps: true,
        silenceDeprecations: ['import', 'global-builtin', 'color-functions', 'if-function'],
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}', 'bridge/**/*.test.js'],
    restoreMocks: true,
    // A case's outcome must not hang on the machine's load: compiling the
    // style sheet or rendering the whole page can take seconds when other
    // builds run beside the tests. A real hang still fails, after a minute.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
