// Texts of the account core: the error of every account command, the screen
// shown while the program switches to another account's journal, and the
// account section of the settings page.
import type { TextTable } from '../i18n/types';

export const en: TextTable = {
  'account.error.invalidCredentials': 'Email or password is incorrect. Check them, or reset your password.',
  'account.error.emailNotConfirmed': 'Confirm your email first — enter the code we sent you.',
  'account.error.emailTaken': 'An account already uses this email. Sign in instead.',
  'account.error.weakPassword': 'That password is too weak. Use at least 8 characters with a letter and a number.',
  'account.error.samePassword': 'Choose a password different from your current one.',
  'account.error.invalidCode': 'That code is wrong or has expired. Check the latest email, or send a new code.',
  'account.error.rateLimited': 'Too many attempts. Wait a minute, then try again.',
  'account.error.signUpClosed': 'New accounts are paused right now. Please try again later.',
  'account.error.invalidEmail': 'Enter a valid email address.',
  'account.error.emailUndeliverable': 'We couldn’t send an email to this address. Check it, or try another.',
  'account.error.signedOut': 'Your session ended. Sign in again.',
  'account.error.notConfigured': 'This build of Vantorell isn’t connected to an account server.',
  'account.error.offline': 'Can’t reach Vantorell’s servers. Check your internet connection.',
  'account.error.keychain': 'Vantorell couldn’t use {keychain}. Allow access when {os} asks, then try again.',
  'account.error.termsRequired': 'Agree to the Terms of Service and Privacy Policy to continue.',
  'account.error.timedOut': 'Signing in took too long. Try again.',
  'account.error.providerDisabled':
    'Google sign-in isn’t available right now. Use your email and password, or try again later.',
  'account.error.server': 'Something went wrong on our side. Please try again.',
  'auth.switching.title': 'Opening this account’s journal…',
  'auth.switching.signedInAs': 'Signed in as {email}',
  'auth.switching.notice':
    'Each account on this computer keeps its own journal. Vantorell restarts to open this one — the other account’s journal stays here, untouched.',
  'auth.switching.privacy': 'Journals stay on this computer. Signing in with the other account opens its journal again.',
  'settings.card.accountDetails': 'Account details',
  'settings.account.signedInWithEmail': '{email} · signed in with email',
  'settings.account.signOut': 'Sign Out',
  'settings.account.deleteTitle': 'Delete account',
  'settings.account.deleteDesc': 'Removes your account and erases this account’s data on this computer.',
  'settings.account.deleteButton': 'Delete Account',
  'settings.account.deleteDialogTitle': 'Delete your account?',
  'settings.account.deleteBody':
    'Your Vantorell account is deleted permanently. This account’s trades, screenshots, candles, settings, saved API keys and backups on this computer are erased. This can’t be undone.',
  'settings.account.deleteDataStays':
    'Want to keep your trades? Use Export CSV in Settings → Data & Storage first. Other accounts’ journals on this computer are not touched.',
};

export const id: TextTable = {
  'account.error.invalidCredentials': 'Email atau kata sandi salah. Periksa lagi, atau atur ulang kata sandi Anda.',
  'account.error.emailNotConfirmed': 'Konfirmasi email Anda dulu — masukkan kode yang kami kirim.',
  'account.error.emailTaken': 'Email ini sudah dipakai akun lain. Masuk saja.',
  'account.error.weakPassword': 'Kata sandi terlalu lemah. Pakai minimal 8 karakter dengan huruf dan angka.',
  'account.error.samePassword': 'Pilih kata sandi yang berbeda dari kata sandi Anda saat ini.',
  'account.error.invalidCode': 'Kode salah atau sudah kedaluwarsa. Periksa email terbaru, atau kirim kode baru.',
  'account.error.rateLimited': 'Terlalu banyak percobaan. Tunggu satu menit, lalu coba lagi.',
  'account.error.signUpClosed': 'Pendaftaran akun baru sedang dihentikan. Silakan coba lagi nanti.',
  'account.error.invalidEmail': 'Masukkan alamat email yang valid.',
  'account.error.emailUndeliverable': 'Kami tidak bisa mengirim email ke alamat ini. Periksa lagi, atau pakai alamat lain.',
  'account.error.signedOut': 'Sesi Anda berakhir. Silakan masuk lagi.',
  'account.error.notConfigured': 'Versi Vantorell ini tidak terhubung ke server akun.',
  'account.error.offline': 'Tidak bisa menghubungi server Vantorell. Periksa koneksi internet Anda.',
  'account.error.keychain': 'Vantorell tidak bisa memakai {keychain}. Izinkan akses saat {os} meminta, lalu coba lagi.',
  'account.error.termsRequired': 'Setujui Ketentuan Layanan dan Kebijakan Privasi untuk melanjutkan.',
  'account.error.timedOut': 'Proses masuk terlalu lama. Coba lagi.',
  'account.error.providerDisabled':
    'Masuk dengan Google sedang tidak tersedia. Pakai email dan kata sandi Anda, atau coba lagi nanti.',
  'account.error.server': 'Terjadi kesalahan di pihak kami. Silakan coba lagi.',
  'auth.switching.title': 'Membuka jurnal akun ini…',
  'auth.switching.signedInAs': 'Masuk sebagai {email}',
  'auth.switching.notice':
    'Setiap akun di komputer ini menyimpan jurnalnya sendiri. Vantorell dimulai ulang untuk membuka jurnal ini — jurnal akun lain tetap di sini, tidak tersentuh.',
  'auth.switching.privacy': 'Jurnal tetap di komputer ini. Masuk dengan akun lain akan membuka jurnalnya lagi.',
  'settings.card.accountDetails': 'Detail akun',
  'settings.account.signedInWithEmail': '{email} · masuk dengan email',
  'settings.account.signOut': 'Keluar',
  'settings.account.deleteTitle': 'Hapus akun',
  'settings.account.deleteDesc': 'Menghapus akun Anda dan data akun ini di komputer ini.',
  'settings.account.deleteButton': 'Hapus Akun',
  'settings.account.deleteDialogTitle': 'Hapus akun Anda?',
  'settings.account.deleteBody':
    'Akun Vantorell Anda dihapus permanen. Trade, screenshot, candle, pengaturan, API key tersimpan dan backup akun ini di komputer ini dihapus. Ini tidak bisa dibatalkan.',
  'settings.account.deleteDataStays':
    'Ingin menyimpan trade Anda? Pakai Ekspor CSV di Pengaturan → Data & Penyimpanan lebih dulu. Jurnal akun lain di komputer ini tidak tersentuh.',
};
