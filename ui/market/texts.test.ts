import { describe, expect, it } from 'vitest';
import { en, id } from './texts';

const stems: Record<string, string[]> = {
  'market.col.': ['date', 'time', 'open', 'high', 'low', 'close', 'tickvol'],
  'market.holiday.': [
    'newYear', 'mlk', 'presidents', 'goodFriday', 'memorial', 'juneteenth', 'independence', 'labor', 'thanksgiving',
    'dayAfterThanksgiving', 'christmasEve', 'christmas', 'newYearsEve', 'easterMonday', 'labourDay', 'boxingDay',
  ],
  'settings.mt5.status.': ['connected', 'waiting', 'closed', 'off'],
  'settings.mt5.ago.': ['now', 'min', 'hour', 'day'],
  'status.': ['connected', 'checking', 'error', 'off'],
  'chart.ohlc.': ['open', 'high', 'low', 'close'],
};

describe('market texts', () => {
  it.each(Object.entries(stems))('every value of the stem %s names a text in both languages', (stem, values) => {
    for (const value of values) {
      expect(en[stem + value], stem + value).toBeTruthy();
      expect(id[stem + value], stem + value).toBeTruthy();
    }
  });

  const fill = (text: string, vars: Record<string, string | number>) => text.replace(/\{(\w+)\}/g, (whole, name) => String(vars[name] ?? whole));

  it.each([['en', en], ['id', id]] as const)('fills the last-candle line without braces left (%s)', (_language, table) => {
    const ago = fill(table['settings.mt5.ago.min'], { n: 5 });
    const line = fill(table['settings.mt5.lastValue'], { tf: 'H1', time: '10:00', ago });
    expect(line).not.toMatch(/[{}]/);
    expect(line).toContain(ago);
  });

  it('shows the header cells with their angle brackets as MetaTrader writes them', () => {
    for (const table of [en, id]) expect(table['market.errHeader']).toContain('<DATE> <TIME> <OPEN> <HIGH> <LOW> <CLOSE>');
  });
});
