import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

// The desktop window's journeys: one window at a time on one X server.
export default defineConfig({
  root,
  test: {
    include: ['**/*.window.test.ts'],
    environment: 'node',
    testTimeout: 90000,
    // A poll waits for what it looks for as long as a busy machine needs;
    // it still fails, with its own message, well before the test's limit.
    expect: { poll: { timeout: 20000 } },
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
