// A journal set to the dark theme at 125 % is shown that way from the
// window's first frame after a restart: the screen never shows the toolkit's
// light background while the page loads.
import { rmSync } from 'node:fs';
import { afterAll, expect, test } from 'vitest';
import { watchScreen } from './desktop';
import { journalHome, keepScreenshot, openWindow, storeSettings } from './window';

const home = journalHome();
afterAll(() => rmSync(home, { recursive: true, force: true }));

const luminance = (line: string) => {
  const [, r, g, b] = line.split(' ').map(Number);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

test('the stored dark theme and zoom are in effect from the first frame after a restart', async () => {
  const first = await openWindow({ home });
  await first.session.waitFor(`document.querySelector('button[type=submit]')`);
  await storeSettings(first.session, { theme: 'dark', ui_zoom: '1.25' });
  await first.close();

  // Watching a part of the screen the window covers, from before it opens.
  const screen = await watchScreen(600, 400, 32, 32);
  const second = await openWindow({ home });
  try {
    const look = await second.session.waitFor<{ theme: string; width: number }>(
      `document.documentElement.dataset.theme && { theme: document.documentElement.dataset.theme, width: window.innerWidth }`,
    );
    expect(look).toEqual({ theme: 'dark', width: 1440 / 1.25 });
    await second.session.waitFor(`document.querySelector('button[type=submit]') && document.fonts.status === 'loaded'`);
    await keepScreenshot(second.session, 'restart-dark');
  } finally {
    await screen.stop();
    await second.close();
  }
  // Before the window the screen shows its empty pattern; from the first
  // frame on, only the dark page.
  const light = screen.lines.filter((line) => luminance(line) > 200);
  expect(light).toEqual([]);
  expect(screen.lines.some((line) => luminance(line) < 40)).toBe(true);
});
