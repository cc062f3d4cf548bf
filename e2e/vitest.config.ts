import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  test: {
    include: ['**/*.e2e.test.ts'],
    environment: 'node',
    // Interface code run here looks texts up; the tables are handed in as the
    // interface's root does.
    setupFiles: ['../ui/app/texts.ts'],
    testTimeout: 60000,
    // A poll waits for what it looks for as long as a busy machine needs;
    // it still fails, with its own message, well before the test's limit.
    expect: { poll: { timeout: 20000 } },
    hookTimeout: 60000,
    // Each file starts its own core and browser; keep a small machine calm.
    fileParallelism: false,
  },
});
