// Benchmarks of the interface's data paths. Run one with
//   npx vitest bench --run --config bench/vitest.config.ts <name>
// (VANTORELL_TEST_PROGRAM points at the core to import through). They print
// their figures; nothing here passes or fails on speed.
import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  test: {
    benchmark: { include: ['**/*.bench.ts'] },
    environment: 'node',
    // Interface code run here looks texts up; the tables are handed in as the
    // interface's root does.
    setupFiles: ['../ui/app/texts.ts'],
    testTimeout: 0,
    hookTimeout: 120000,
  },
});
