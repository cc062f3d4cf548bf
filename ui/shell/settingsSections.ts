// The sections of the settings page, their groups, labels and icons, and the
// rule that picks the section to show.
import { Database, Info, SlidersHorizontal, Sparkles, Target, TrendingUp, CircleUserRound, type LucideIcon } from 'lucide-react';

export type SettingsSectionId = 'trading' | 'display' | 'data' | 'mt5' | 'ai' | 'account' | 'about';

export interface SettingsSection {
  id: SettingsSectionId;
  /** Text keys. */
  label: string;
  desc: string;
  icon: LucideIcon;
}

export interface SettingsSectionGroup {
  label: string;
  sections: readonly SettingsSection[];
}

export const settingsSections: readonly SettingsSectionGroup[] = [
  {
    label: 'settings.group.preferences',
    sections: [
      { id: 'trading', label: 'settings.trading', desc: 'settings.section.trading', icon: Target },
      { id: 'display', label: 'settings.display', desc: 'settings.section.display', icon: SlidersHorizontal },
    ],
  },
  {
    label: 'settings.group.connections',
    sections: [
      { id: 'data', label: 'settings.dataStorage', desc: 'settings.section.data', icon: Database },
      { id: 'mt5', label: 'settings.mt5', desc: 'settings.section.mt5', icon: TrendingUp },
      { id: 'ai', label: 'provider.title', desc: 'settings.section.ai', icon: Sparkles },
    ],
  },
  {
    label: 'settings.group.account',
    sections: [
      { id: 'account', label: 'settings.account', desc: 'settings.section.account', icon: CircleUserRound },
      { id: 'about', label: 'settings.nav.about', desc: 'settings.section.about', icon: Info },
    ],
  },
];

export const settingsSectionList: readonly SettingsSection[] = settingsSections.flatMap((g) => g.sections);

export function isSettingsSectionId(value: unknown): value is SettingsSectionId {
  return settingsSectionList.some((s) => s.id === value);
}

export function settingsLink(id: SettingsSectionId): string {
  return `/settings?section=${id}`;
}

/** The query's section, else About when asked to focus it, else the remembered one, else Trading. */
export function resolveSettingsSection(query: string | null | undefined, focus: unknown, remembered: string | null | undefined): SettingsSectionId {
  if (isSettingsSectionId(query)) return query;
  if (focus === 'about') return 'about';
  if (isSettingsSectionId(remembered)) return remembered;
  return 'trading';
}
