import { translate } from '../i18n/translate';
import { invoke } from '../bridge';

/** The version built into the interface; the same as the core's (checked by a test against app_info). */
export const appVersion = '1.9.0';

/** "Version 1.9.0" in the current language. */
export function versionLabel(): string {
  return translate('app.version', { version: appVersion });
}

export interface AppInfo {
  version: string;
  env: string;
}

/** Which build is running: {version, env}; env is "production", "test" or "development". */
export function appInfo(): Promise<AppInfo> {
  return invoke<AppInfo>('app_info');
}
