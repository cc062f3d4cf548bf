import { describe, expect, it } from 'vitest';
import { translateIn } from '../../i18n';
import { backupDate, sectionStatusEntries, type LiveStatus, type StatusData } from './statusEntries';

const data: StatusData = {
  defaultPair: null,
  defaultTimeframe: null,
  theme: null,
  backupAt: null,
  mt5On: false,
  aiKind: null,
  appVersion: '1.9.0',
};
const live: LiveStatus = {
  languageLabel: 'English',
  mt5State: null,
  aiConnected: false,
  updateVersion: null,
  signedIn: true,
};
const texts = {
  t: (key: string, vars?: Record<string, string | number>) => translateIn('en', key, vars),
  formatDate: (d: Date) => d.toISOString().slice(0, 10),
  providerLabel: (kind: string) => (kind === 'local' ? 'Local' : kind),
};
const entries = (d: Partial<StatusData> = {}, l: Partial<LiveStatus> = {}) =>
  sectionStatusEntries({ ...data, ...d }, { ...live, ...l }, texts);

describe('backupDate', () => {
  it.each([
    ['{"at":"2026-03-01T10:00:00.000Z","file":"x"}', '2026-03-01T10:00:00.000Z'],
    [null, null],
    ['not json', null],
    ['{}', null],
    ['null', null],
    ['[]', null],
    ['"2026-03-01"', null],
    ['{"at":"x"}', null],
    ['{"at":""}', null],
    ['{"at":5}', null],
  ])('%s → %s', (stored, iso) => {
    expect(backupDate(stored)?.toISOString() ?? null).toBe(iso);
  });
});

describe('section status lines', () => {
  it.each([
    [{}, 'Last used pair · H1'],
    [{ defaultPair: 'last', defaultTimeframe: 'M15' }, 'Last used pair · M15'],
    [{ defaultPair: 'ALL' }, 'All pairs · H1'],
    [{ defaultPair: 'EURUSD', defaultTimeframe: 'D1' }, 'EURUSD · D1'],
  ])('trading %o', (d, text) => {
    expect(entries(d).trading).toEqual({ text });
  });

  it.each([
    ['light', 'English · Light'],
    ['dark', 'English · Dark'],
    ['system', 'English · System'],
    ['blue', 'English · System'],
    [null, 'English · System'],
  ])('display with theme %s', (theme, text) => {
    expect(entries({ theme }).display).toEqual({ text });
  });

  it('data: the backup date, else no backup', () => {
    expect(entries({ backupAt: new Date('2026-03-01T10:00:00Z') }).data).toEqual({ text: 'Backed up 2026-03-01' });
    expect(entries().data).toEqual({ text: 'No backup yet' });
  });

  it.each([
    [false, 'connected', { text: 'Not connected' }],
    [true, 'connected', { text: 'Connected', tone: 'bull' }],
    [true, 'closed', { text: 'MT5 closed' }],
    [true, 'stale', { text: 'Waiting for MT5…' }],
    [true, null, { text: 'Waiting for MT5…' }],
  ])('mt5 on=%s state=%s', (mt5On, mt5State, entry) => {
    expect(entries({ mt5On }, { mt5State }).mt5).toEqual(entry);
  });

  it.each([
    [null, false, { text: 'Not set up' }],
    ['local', true, { text: 'Local · Connected', tone: 'bull' }],
    ['local', false, { text: 'Local' }],
  ])('ai kind=%s connected=%s', (aiKind, aiConnected, entry) => {
    expect(entries({ aiKind }, { aiConnected }).ai).toEqual(entry);
  });

  it('account: only a signed-out trader gets a line', () => {
    expect(entries({}, { signedIn: false }).account).toEqual({ text: 'Not signed in' });
    expect(entries().account).toBeUndefined();
  });

  it.each([
    [{}, {}, { text: 'Version 1.9.0' }],
    [{ appVersion: null }, {}, { text: '—' }],
    [{}, { updateVersion: '2.0.0' }, { text: 'Update 2.0.0 available', tone: 'attention' }],
  ])('about %o %o', (d, l, entry) => {
    expect(entries(d, l).about).toEqual(entry);
  });
});
