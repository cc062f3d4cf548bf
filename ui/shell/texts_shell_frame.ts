// Texts the shell's frame shows that belong to neighbouring subsystems'
// tables (the settings navigation and the journal gate's update check). They live here until those subsystems add their own.
import type { TextTable } from '../i18n/types';

export const en: TextTable = {
  'provider.title': 'AI Provider',
  'settings.about.check': 'Check for Updates',
  'settings.about.failedServer':
    'Couldn’t read the update information. This is a problem on our side, not your connection. Try again later.',
};

export const id: TextTable = {
  'provider.title': 'AI Provider',
  'settings.about.check': 'Cek Pembaruan',
  'settings.about.failedServer':
    'Tidak dapat membaca informasi pembaruan. Ini masalah di pihak kami, bukan koneksi Anda. Coba lagi nanti.',
};
