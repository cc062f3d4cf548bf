// The support report: a few plain lines that identify the program, the
// computer's system, the language, the page and the error. It leaves only
// through the trader's own mail program or the clipboard and never holds
// journal data.
import { currentLocale, translate, type Language } from '../../i18n';
import { invoke } from '../../bridge';
import { openSitePage } from '../help';
import { appVersion } from '../version';

/** The support mailbox; the core's `support_email` writes to the same one. */
export const supportAddress = 'support@vantorell.com';

export interface SupportInfo {
  version: string;
  env: string;
  os: string;
  arch: string;
  locale: Language;
  page: string;
  error?: string;
}

export async function collectSupportInfo(page: string, error?: string): Promise<SupportInfo> {
  const [info, system] = await Promise.all([
    invoke<{ version: string; env: string }>('app_info').catch(() => null),
    invoke<{ os: string; arch: string }>('support_system').catch(() => null),
  ]);
  return {
    version: info?.version ?? appVersion,
    env: info?.env ?? 'production',
    os: system?.os ?? 'unknown system',
    arch: system?.arch ?? 'unknown',
    locale: currentLocale(),
    page,
    error,
  };
}

export function formatSupportReport(info: SupportInfo): string {
  const flavour = info.env === 'production' ? '' : info.env === 'test' ? ' (Test)' : ' (Dev)';
  return [
    `Vantorell ${info.version}${flavour}`,
    `${info.os} · ${info.arch}`,
    `Language: ${info.locale}`,
    `Page: ${info.page || '/'}`,
    (info.error ?? '').trim(),
  ]
    .filter((line) => line !== '')
    .join('\n');
}

export async function buildSupportReport(page: string, error?: string): Promise<string> {
  return formatSupportReport(await collectSupportInfo(page, error));
}

/** The e-mail text: three questions for the trader, then the report. The core clips it. */
export function supportEmailBody(report: string): string {
  return [
    translate('support.email.happened'),
    '',
    '',
    translate('support.email.expected'),
    '',
    '',
    translate('support.email.steps'),
    '',
    '',
    `— ${translate('support.email.details')} —`,
    report,
  ].join('\n');
}

export function emailSupport(report: string): Promise<void> {
  return invoke<void>('support_email', {
    subject: translate('support.email.subject'),
    body: supportEmailBody(report),
  });
}

export function copiedDetails(report: string): string {
  return `${supportAddress}\n\n${report}`;
}

/**
 * Writes text to the clipboard within the click that asked for it, also when
 * the text is still being built: WebKit refuses a write that comes after an
 * await, when the click no longer counts as the trader's.
 */
export function copyText(text: string | Promise<string>): Promise<void> {
  if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) {
    return Promise.resolve(text).then((t) => navigator.clipboard.writeText(t));
  }
  const blob = Promise.resolve(text).then((t) => new Blob([t], { type: 'text/plain' }));
  return navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
}

export function copySupportDetails(report: string | Promise<string>): Promise<void> {
  return copyText(Promise.resolve(report).then(copiedDetails));
}

export async function emailSupportReport(page: string, error?: string): Promise<void> {
  await emailSupport(await buildSupportReport(page, error));
}

export function copySupportReport(page: string, error?: string): Promise<void> {
  return copySupportDetails(buildSupportReport(page, error));
}

export function openSupportPage(language: Language = currentLocale()): Promise<void> {
  return openSitePage('support', language);
}
