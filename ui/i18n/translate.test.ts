import { afterEach, describe, expect, it } from 'vitest';
import { platformKindFrom, platformStrings, platformStringsFor, settlePlatform } from './platform';
import { currentLocale, setCurrentLocale, translate, translateIn, translatePlural, translatePluralIn } from './translate';

afterEach(() => {
  setCurrentLocale('en');
  settlePlatform(null, null);
});

describe('look-up', () => {
  it('fills placeholders with plain numbers and leaves unknown ones as written', () => {
    expect(translatePluralIn('en', 'pairs.tradeCount', 1)).toBe('1 trade');
    expect(translatePluralIn('en', 'pairs.tradeCount', 0)).toBe('0 trades');
    expect(translatePluralIn('en', 'pairs.tradeCount', 1234)).toBe('1234 trades');
    expect(translatePluralIn('en', 'pairs.tradeCount', 1.5)).toBe('1.5 trades');
    expect(translatePluralIn('en', 'pairs.tradeCount', -1)).toBe('-1 trades');
    expect(translatePluralIn('en', 'pairs.tradeCount', 2, { count: 'two' })).toBe('two trades');
    expect(translateIn('en', 'app.version')).toBe('Version {version}');
    expect(translateIn('id', 'sidebar.updateDetail', { version: '2.0.0' })).toBe('Versi 2.0.0 siap diunduh');
    expect(translateIn('en', 'sidebar.updateDetail', { version: '2.0.0' })).toBe('Version 2.0.0 is ready');
  });

  it('never fills a placeholder that arrives inside a value', () => {
    expect(translateIn('en', 'app.version', { version: '{paste}' })).toBe('Version {paste}');
  });

  it('follows the module-level language at call time', () => {
    expect(currentLocale()).toBe('en');
    expect(translate('common.cancel')).toBe('Cancel');
    setCurrentLocale('id');
    expect(translate('common.cancel')).toBe('Batal');
    expect(translatePlural('pairs.shotCount', 3)).toBe('3 screenshot');
  });

  it('returns a key that no table holds', () => {
    expect(translateIn('id', 'no.such.key')).toBe('no.such.key');
  });
});

describe('platform strings', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux 6.1.0-18-amd64', 'linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Linux 6.1.0', 'linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', null, 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', null, 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/140', null, 'linux'],
    ['Mozilla/5.0 (Linux; Android 14)', null, 'macos'],
  ] as const)('%s with core os %s is %s', (ua, os, kind) => {
    expect(platformKindFrom(ua, os)).toBe(kind);
  });

  it('names the Linux paste key, keyring and data folder of the build the core reports', () => {
    settlePlatform('Linux 6.1.0-18-amd64', 'production');
    expect(platformStrings).toEqual(platformStringsFor('linux', 'production'));
    expect(platformStrings.paste).toBe('Ctrl+V');
    expect(platformStrings.keychain).toBe('the system keyring');
    expect(platformStrings.os).toBe('Linux');
    expect(platformStrings.dataFolder).toBe('.local › share › com.vantorell.journal');
    expect(platformStrings.backupFolder).toBe('Vantorell Backups');
    settlePlatform('Linux 6.1.0', 'test');
    expect(platformStrings.dataFolder).toBe('.local › share › com.vantorell.journal.test');
    expect(platformStrings.backupFolder).toBe('Vantorell Test Backups');
  });

  it.each([
    ['en', 'provider.savedInKeychain', 'Saved in the system keyring'],
    ['id', 'provider.savedInKeychain', 'Tersimpan di keyring sistem'],
    ['en', 'journal.showInFinder', 'Show in Files'],
    ['id', 'journal.showInFinder', 'Tampilkan di Berkas'],
    ['id', 'account.error.keychain', 'Vantorell tidak bisa memakai keyring sistem. Izinkan akses saat Linux meminta, lalu coba lagi.'],
  ] as const)('words the Linux parts in the language of the text (%s %s)', (language, key, text) => {
    settlePlatform('Linux 6.1.0', 'production');
    expect(translateIn(language, key)).toBe(text);
    setCurrentLocale(language);
    expect(translate(key)).toBe(text);
  });

  it('names the Windows and macOS parts alike in every language', () => {
    settlePlatform('Windows 10.0.22631', 'production');
    expect(translateIn('id', 'provider.savedInKeychain')).toBe('Tersimpan di Windows Credential Manager');
    settlePlatform(null, null);
  });

  it('keeps the Windows and macOS wording', () => {
    expect(platformStringsFor('windows', 'production')).toMatchObject({
      paste: 'Ctrl+V',
      fileManager: 'File Explorer',
      keychain: 'Windows Credential Manager',
      dataFolder: 'AppData › Roaming › com.vantorell.journal',
    });
    expect(platformStringsFor('macos', 'development')).toMatchObject({
      paste: '⌘V',
      keychain: 'macOS Keychain',
      dataFolder: 'Library › Application Support › com.vantorell.journal.dev',
      backupFolder: 'Vantorell Dev Backups',
    });
  });
});
