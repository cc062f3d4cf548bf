import { describe, expect, it } from 'vitest';
import { popoverPlacement } from './placement';
import { resolveSettingsSection, settingsLink, settingsSectionList, settingsSections } from '../settingsSections';
import { elapsedSeconds } from '../timing';

describe('pop-over placement', () => {
  const panel = { width: 300, height: 200 };
  it.each([
    ['below the anchor', { top: 100, bottom: 130, left: 50 }, { top: 136, left: 50 }],
    ['above when it would pass the bottom margin', { top: 600, bottom: 630, left: 50 }, { top: 394, left: 50 }],
    ['never above 8 px from the top', { top: 150, bottom: 600, left: 50 }, { top: 8, left: 50 }],
    ['left of the right margin', { top: 100, bottom: 130, left: 900 }, { top: 136, left: 692 }],
  ])('%s', (_, anchor, expected) => {
    expect(popoverPlacement(anchor, panel, 1000, 800)).toEqual(expected);
  });

  it('stays below when it just fits', () => {
    // 130 + 6 + 200 = 336 = 344 - 8
    expect(popoverPlacement({ top: 100, bottom: 130, left: 0 }, panel, 1000, 344).top).toBe(136);
  });
});

describe('settings sections', () => {
  it('lists seven sections in three groups, in order', () => {
    expect(settingsSections.map((g) => g.sections.length)).toEqual([2, 3, 2]);
    expect(settingsSectionList.map((s) => s.id)).toEqual(['trading', 'display', 'data', 'mt5', 'ai', 'account', 'about']);
    expect(settingsLink('mt5')).toBe('/settings?section=mt5');
  });

  it.each([
    ['display', 'about', 'mt5', 'display'],
    ['foo', null, 'mt5', 'mt5'],
    ['foo', null, null, 'trading'],
    [null, 'about', 'mt5', 'about'],
    [null, 'other', 'bogus', 'trading'],
  ] as const)('query %s, focus %s, remembered %s gives %s', (query, focus, remembered, expected) => {
    expect(resolveSettingsSection(query, focus, remembered)).toBe(expected);
  });
});

describe('elapsed time', () => {
  it.each([
    [2900, 2],
    [999, 0],
    [1000, 1],
    [-5000, 0],
  ])('%i ms after the start reads %i s', (ms, seconds) => {
    expect(elapsedSeconds(10_000, 10_000 + ms)).toBe(seconds);
  });
});
