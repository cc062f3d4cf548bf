// The test harness itself: stopping a core must end however the core ended,
// or every suite that loses its core hangs until the runner's timeout.
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { startCore } from './core';

describe('stopping a test core', () => {
  it.each(['SIGTERM', 'SIGKILL'] as const)('resolves for a core already ended by %s', async (signal) => {
    const core = await startCore();
    const ended = new Promise((done) => core.process.once('exit', done));
    core.process.kill(signal);
    await ended;
    await core.stop();
    expect(existsSync(core.home)).toBe(false);
  }, 10_000);

  it('ends a running core and removes its home', async () => {
    const core = await startCore();
    await core.stop();
    expect(core.process.signalCode ?? core.process.exitCode).not.toBeNull();
    expect(existsSync(core.home)).toBe(false);
  });
});
