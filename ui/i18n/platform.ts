// Words that differ per operating system (the paste shortcut, the file
// manager, the credential store, the data folder), offered to every text as
// placeholders. The kind is settled once at start from what the core reports
// about the system it runs on; the user agent alone cannot tell a Linux
// webview from a macOS one the way the texts need.
import { buildFlavours, interfaceFlavour, isFlavour, type Flavour } from './flavours';
import type { Language } from './types';

export type PlatformKind = 'windows' | 'macos' | 'linux';

export interface PlatformStrings {
  paste: string;
  fileManager: string;
  keychain: string;
  os: string;
  dataFolder: string;
  backupFolder: string;
  [name: string]: string;
}

/**
 * The kind for the system the core reports (`support_system`'s `os`, null when
 * unknown), falling back to the user agent: "Windows" anywhere means Windows,
 * a Linux desktop means Linux, everything else macOS.
 */
export function platformKindFrom(userAgent: string, coreOs: string | null): PlatformKind {
  if (coreOs?.startsWith('Linux')) return 'linux';
  if (coreOs?.startsWith('Windows')) return 'windows';
  if (/windows/i.test(userAgent)) return 'windows';
  if (coreOs === null && /linux/i.test(userAgent) && !/android/i.test(userAgent)) return 'linux';
  return 'macos';
}

// The Windows and macOS words are the names those systems give their parts in
// every language; the Linux ones are plain words and follow the language.
const linuxWords: Record<Language, Pick<PlatformStrings, 'fileManager' | 'keychain'>> = {
  en: { fileManager: 'Files', keychain: 'the system keyring' },
  id: { fileManager: 'Berkas', keychain: 'keyring sistem' },
};

export function platformStringsFor(kind: PlatformKind, flavour: Flavour, language: Language = 'en'): PlatformStrings {
  const { identifier, backupsFolder } = buildFlavours[flavour];
  switch (kind) {
    case 'windows':
      return {
        paste: 'Ctrl+V',
        fileManager: 'File Explorer',
        keychain: 'Windows Credential Manager',
        os: 'Windows',
        dataFolder: `AppData › Roaming › ${identifier}`,
        backupFolder: backupsFolder,
      };
    case 'macos':
      return {
        paste: '⌘V',
        fileManager: 'Finder',
        keychain: 'macOS Keychain',
        os: 'macOS',
        dataFolder: `Library › Application Support › ${identifier}`,
        backupFolder: backupsFolder,
      };
    case 'linux':
      // The core keeps the journal under the XDG data home (~/.local/share)
      // and its backups under Documents, like the other systems.
      return {
        paste: 'Ctrl+V',
        ...linuxWords[language],
        os: 'Linux',
        dataFolder: `.local › share › ${identifier}`,
        backupFolder: backupsFolder,
      };
  }
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

export let platformKind: PlatformKind = platformKindFrom(userAgent(), null);
export let buildFlavour: Flavour = interfaceFlavour;

const inEveryLanguage = (): Record<Language, PlatformStrings> => ({
  en: platformStringsFor(platformKind, buildFlavour, 'en'),
  id: platformStringsFor(platformKind, buildFlavour, 'id'),
});
let settled = inEveryLanguage();
/** The English set; texts take the set of their own language (`platformStringsIn`). */
export let platformStrings: PlatformStrings = settled.en;

export function platformStringsIn(language: Language): PlatformStrings {
  return settled[language];
}

/**
 * Fixes the platform strings from the core's reports: the system (`os` of
 * `support_system`) and the build (`env` of `app_info`). Either may be null
 * when its command failed, which keeps the guess made at load.
 */
export function settlePlatform(coreOs: string | null, env: string | null): void {
  platformKind = platformKindFrom(userAgent(), coreOs);
  if (isFlavour(env)) buildFlavour = env;
  settled = inEveryLanguage();
  platformStrings = settled.en;
}
