// The settings page: seven sections in three groups, each with a live status
// line, and the chosen section's body beside them. The section comes from the
// address, then from a "focus about" navigation, then from the last pick.
import { useEffect, useId, useState, type ComponentType } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { cx } from '../../shell/kit/cx';
import { PageHeader } from '../../shell/kit/PageHeader';
import { LiveDot } from '../../shell/layout/LiveDot';
import {
  resolveSettingsSection,
  settingsLink,
  settingsSectionList,
  settingsSections,
  type SettingsSectionId,
} from '../../shell/settingsSections';
import { AccountSection } from '../../account/AccountSection';
import { AiSection } from '../../ai/AiSection';
import { DataSection } from '../../backup/DataSection';
import { useAccount } from '../../account/AccountProvider';
import { Mt5Section } from '../../market/Mt5Section';
import { AboutSection } from '../../update/AboutSection';
import { DisplaySection } from '../../settings/DisplaySection';
import { TradingSection } from '../../settings/TradingSection';
import { useSectionStatuses } from './useSectionStatuses';
import '../../settings/settings.css';

const STORAGE_KEY = 'settings.section';

/**
 * The body of each section. Sections whose subsystem has not placed its body
 * here yet show their heading over an empty body.
 */
const sectionBodies: Partial<Record<SettingsSectionId, ComponentType>> = {
  trading: TradingSection,
  display: DisplaySection,
  mt5: Mt5Section,
  ai: AiSection,
  data: DataSectionHere,
  account: AccountSection,
  about: AboutSection,
};

function DataSectionHere() {
  const { account } = useAccount();
  return <DataSection signedIn={account !== null} />;
}

function rememberedSection(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

function rememberSection(id: SettingsSectionId): void {
  try {
    window.localStorage.setItem(STORAGE_KEY, id);
  } catch {
    // Only the next visit's starting section is lost.
  }
}

export function SettingsPage() {
  const { t } = useT();
  const location = useLocation();
  const navigate = useNavigate();
  const headingId = useId();

  const resolve = (): SettingsSectionId =>
    resolveSettingsSection(
      new URLSearchParams(location.search).get('section'),
      (location.state as { focus?: unknown } | null)?.focus,
      rememberedSection(),
    );
  const [selected, setSelected] = useState<SettingsSectionId>(resolve);

  // A new address or a new navigation entry (the sidebar's version link) picks again.
  useEffect(() => {
    setSelected(resolve());
  }, [location.key, location.search]);

  const statuses = useSectionStatuses(selected);
  const section = settingsSectionList.find((s) => s.id === selected)!;
  const Body = sectionBodies[selected];
  const SectionIcon = section.icon;

  const pick = (id: SettingsSectionId) => {
    setSelected(id);
    rememberSection(id);
    navigate(settingsLink(id), { replace: true });
  };

  return (
    <>
      <PageHeader title={t('nav.settings')} subtitle={t('settings.subtitle')} />
      <div className="st-page">
        <nav className="st-nav">
          {settingsSections.map((group) => (
            <div key={group.label} className="st-nav__group">
              <h2 className="st-nav__heading text-caption text-fg-muted">{t(group.label)}</h2>
              {group.sections.map((s) => {
                const on = s.id === selected;
                const status = statuses[s.id];
                const Icon = s.icon;
                return (
                  <button
                    key={s.id}
                    type="button"
                    className={cx('st-nav__item', on && 'st-nav__item--selected')}
                    aria-current={on ? 'page' : undefined}
                    onClick={() => pick(s.id)}
                  >
                    <span className={cx('st-nav__icon', on ? 'bg-accent-subtle text-accent' : 'bg-elevated text-fg-secondary')}>
                      <Icon size={16} strokeWidth={1.75} aria-hidden />
                    </span>
                    <span className="st-nav__words">
                      <span className={cx('st-nav__label', on && 'st-nav__label--selected')}>{t(s.label)}</span>
                      <span
                        className={cx(
                          'st-nav__status text-caption',
                          status?.tone === 'bull' ? 'text-bull' : status?.tone === 'attention' ? 'text-warn' : 'text-fg-muted',
                        )}
                        data-section-status={s.id}
                      >
                        {status?.tone === 'bull' && <LiveDot size={6} />}
                        <span className="st-nav__status-text">{status?.text ?? ''}</span>
                      </span>
                    </span>
                  </button>
                );
              })}
            </div>
          ))}
        </nav>
        <section className="st-area" aria-labelledby={headingId}>
          <header className="st-area__header">
            <span className="icon-box-lg bg-accent-subtle text-accent">
              <SectionIcon size={20} strokeWidth={1.75} aria-hidden />
            </span>
            <div>
              <h2 id={headingId} className="text-subtitle st-area__title">
                {t(section.label)}
              </h2>
              <p className="text-fg-secondary">{t(section.desc)}</p>
            </div>
          </header>
          <div key={selected} className="st-area__body">
            {Body && <Body />}
          </div>
        </section>
      </div>
    </>
  );
}
