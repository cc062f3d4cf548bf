// The three builds of the program. Each keeps its journal in its own data
// folder (named by the identifier) and its backups in its own folder under
// Documents, so a test run can never touch a trader's real journal.
export type Flavour = 'development' | 'test' | 'production';

export interface FlavourInfo {
  identifier: string;
  backupsFolder: string;
}

export const buildFlavours: Readonly<Record<Flavour, FlavourInfo>> = {
  development: { identifier: 'com.vantorell.journal.dev', backupsFolder: 'Vantorell Dev Backups' },
  test: { identifier: 'com.vantorell.journal.test', backupsFolder: 'Vantorell Test Backups' },
  production: { identifier: 'com.vantorell.journal', backupsFolder: 'Vantorell Backups' },
};

export function isFlavour(value: unknown): value is Flavour {
  return value === 'development' || value === 'test' || value === 'production';
}

const built = (import.meta as { env?: Record<string, string | undefined> }).env?.VITE_VANTORELL_FLAVOUR;

/**
 * The flavour the interface was built for. One interface bundle is embedded
 * in both the production and the test program, so start-up replaces this with
 * the `env` the core reports (see `settlePlatform`).
 */
export const interfaceFlavour: Flavour = isFlavour(built) ? built : 'production';
