// The first calls of a start leave while the bulk of the interface's code is
// still arriving, instead of waiting until all of it has been evaluated.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { openSession, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => s.close());

it('sends the journal load and the session read before the largest script of the interface has arrived', async () => {
  await s.page.reload();
  await s.page.getByRole('heading', { level: 1 }).waitFor();
  const entries = await s.page.evaluate(() =>
    performance.getEntriesByType('resource').map((e) => {
      const r = e as PerformanceResourceTiming;
      return { name: r.name, start: r.startTime, end: r.responseEnd, size: r.decodedBodySize };
    }),
  );
  const scripts = entries.filter((e) => new URL(e.name).pathname.endsWith('.js'));
  const largest = scripts.reduce((a, b) => (b.size > a.size ? b : a));
  for (const command of ['plugin%3Asql%7Cload', 'auth_session']) {
    const call = entries.find((e) => e.name.endsWith(`/ipc/${command}`));
    expect(call, command).toBeDefined();
    expect(call!.start, command).toBeLessThan(largest.end);
  }
});
