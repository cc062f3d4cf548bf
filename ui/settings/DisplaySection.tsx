// Language, formats and the look of the interface. Every choice is applied at
// once and stored without waiting; a failed store only costs the next start.
import { useEffect, useState } from 'react';
import { getSetting, setSetting } from '../db';
import { LanguageSelect } from '../shell/LanguageSelect';
import { useT } from '../i18n/I18nProvider';
import {
  applyFont,
  applyFontWeight,
  applyTheme,
  applyZoom,
  fontFamilies,
  fontLabels,
  fontWeights,
  isFontFamily,
  isFontWeight,
  isZoomLevel,
  themeOptions,
  zoomLevels,
  type FontFamily,
  type FontWeight,
  type Theme,
  type ZoomLevel,
} from '../shell/appearance';
import { formatDate, formatDecimal2 } from '../shell/format';
import { Card } from '../shell/kit/Card';
import { Select } from '../shell/kit/Field';
import { Segmented } from '../shell/kit/Segmented';
import { CardSkeleton } from '../shell/kit/Skeletons';
import { ReadOnlyField, SettingsRow } from '../shell/kit/SettingsRow';
import './settings.css';

function store(key: string, value: string): void {
  setSetting(key, value).catch((e: unknown) => console.error(`Failed to save ${key}`, e));
}

export function DisplaySection() {
  const { t } = useT();
  const [loaded, setLoaded] = useState(false);
  const [theme, setTheme] = useState<string>('system');
  const [font, setFont] = useState<FontFamily>('inter');
  const [zoom, setZoom] = useState<string>('1');
  const [weight, setWeight] = useState<string>('normal');

  useEffect(() => {
    let live = true;
    void Promise.allSettled([
      getSetting('theme'),
      getSetting('font_family'),
      getSetting('ui_zoom'),
      getSetting('font_weight'),
    ]).then(([storedTheme, storedFont, storedZoom, storedWeight]) => {
      if (!live) return;
      for (const r of [storedTheme, storedFont, storedZoom, storedWeight]) {
        if (r.status === 'rejected') console.error('Failed to load display settings', r.reason);
      }
      if (storedTheme.status === 'fulfilled' && storedTheme.value !== null) setTheme(storedTheme.value);
      if (storedFont.status === 'fulfilled' && isFontFamily(storedFont.value)) setFont(storedFont.value);
      if (storedZoom.status === 'fulfilled' && isZoomLevel(storedZoom.value)) setZoom(storedZoom.value);
      if (storedWeight.status === 'fulfilled' && isFontWeight(storedWeight.value)) setWeight(storedWeight.value);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);

  if (!loaded) return <CardSkeleton rows={5} />;

  return (
    <>
      <Card title={t('settings.card.region')} desc={t('settings.card.region.desc')}>
        <SettingsRow title={t('settings.language')} desc={t('settings.languageDesc')}>
          <LanguageSelect />
        </SettingsRow>
        <SettingsRow title={t('settings.numberFormat')} desc={t('settings.followsLanguage')}>
          <ReadOnlyField value={formatDecimal2(1234.56)} />
        </SettingsRow>
        <SettingsRow title={t('settings.dateFormat')} desc={t('settings.followsLanguage')}>
          <ReadOnlyField value={formatDate(new Date(2026, 9, 23))} />
        </SettingsRow>
        <SettingsRow title={t('settings.timeFormat')} desc={t('settings.timeFormatDesc')}>
          <ReadOnlyField value={t('settings.hour24')} />
        </SettingsRow>
      </Card>

      <Card title={t('settings.card.appearance')} desc={t('settings.card.appearance.desc')}>
        <SettingsRow title={t('settings.theme')}>
          <Segmented
            label={t('settings.theme')}
            options={themeOptions}
            value={theme as Theme}
            format={(o) => t(`settings.theme.${o}`)}
            onChange={(next) => {
              setTheme(next);
              applyTheme(next);
              store('theme', next);
            }}
          />
        </SettingsRow>
        <SettingsRow title={t('settings.font')} desc={t('settings.fontDesc')}>
          <Select
            aria-label={t('settings.font')}
            className={`font-stack-${font}`}
            value={font}
            onChange={(e) => {
              const next = e.target.value;
              if (!isFontFamily(next)) return;
              setFont(next);
              applyFont(next).catch((err: unknown) => console.error('Failed to apply font', err));
              store('font_family', next);
            }}
          >
            {fontFamilies.map((f) => (
              <option key={f} value={f} className={`font-stack-${f}`}>
                {f === 'inter' ? t('settings.fontDefault', { font: 'Inter' }) : fontLabels[f]}
              </option>
            ))}
          </Select>
        </SettingsRow>
        <SettingsRow title={t('settings.fontWeight')} desc={t('settings.fontWeightDesc')}>
          <Segmented
            label={t('settings.fontWeight')}
            options={fontWeights}
            value={weight as FontWeight}
            format={(o) => t(`settings.fontWeight.${o}`)}
            onChange={(next) => {
              setWeight(next);
              applyFontWeight(next);
              store('font_weight', next);
            }}
          />
        </SettingsRow>
        <SettingsRow title={t('settings.textSize')} desc={t('settings.textSizeDesc')}>
          <Segmented
            label={t('settings.textSize')}
            options={zoomLevels}
            value={zoom as ZoomLevel}
            format={(o) => t(`settings.textSize.${o}`)}
            onChange={(next) => {
              setZoom(next);
              // The zoom is stored even when the shell refuses it, so the next start tries again.
              applyZoom(next).catch((err: unknown) => console.error('Failed to apply zoom', err));
              store('ui_zoom', next);
            }}
          />
        </SettingsRow>
      </Card>
    </>
  );
}
