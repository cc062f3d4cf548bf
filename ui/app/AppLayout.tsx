// The frame of the signed-in pages with what other subsystems bring to it:
// the MetaTrader sync and the rules' language while a signed-in page shows,
// the daily limits and the update dialog in the sidebar.
import { useEffect } from 'react';
import { useT } from '../i18n/I18nProvider';
import { DailyLimitsCard } from '../journal/rules/DailyLimitsCard';
import { relocalizeRules } from '../trades/rules';
import { useMt5AutoSync } from '../market/sync';
import { MainLayout } from '../shell/layout/MainLayout';
import type { NavItemDef } from '../shell/layout/nav';
import { UpdateDialog } from '../update/UpdateDialog';

export function AppLayout({ items }: { items: readonly NavItemDef[] }) {
  const { locale } = useT();
  useMt5AutoSync();
  // Built-in and catalogue rules follow the interface language.
  useEffect(() => {
    relocalizeRules(locale).catch((e: unknown) => console.error('Failed to relocalize rules', e));
  }, [locale]);
  return <MainLayout items={items} limits={<DailyLimitsCard />} UpdateDialog={UpdateDialog} />;
}
