import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['dist/**', 'node_modules/**'],
    environment: 'node',
    // The entry hands the text tables to the look-up; tests load them the same way.
    setupFiles: ['app/texts.ts'],
    testTimeout: 30000,
    // A poll waits for what it looks for as long as a busy machine needs;
    // it still fails, with its own message, well before the test's limit.
    expect: { poll: { timeout: 20000 } },
    hookTimeout: 60000,
  },
});
