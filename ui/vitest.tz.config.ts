// Runs the suites whose results depend on the computer's time zone. The zone
// comes from TZ, which must be set before Node starts; `localTime.test.ts`
// runs this config once per zone it covers.
import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  test: {
    include: ['**/*.zones.ts'],
    exclude: ['dist/**', 'node_modules/**'],
    environment: 'node',
    // The entry hands the text tables to the look-up; tests load them the same way.
    setupFiles: ['app/texts.ts'],
  },
});
