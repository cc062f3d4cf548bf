// The frame of the sign-in pages: what Vantorell is on the left, the routed
// page in a narrow column on the right.
import { CandlestickChart, HardDrive, ListChecks, Images, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Outlet } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { Badge, Logo } from '../shell/kit';
import { versionLabel } from '../shell/version';
import { updateOpen, useUpdateCheck } from '../shell/updateStore';
import { LinkButton, SiteLink } from './controls';
import './auth.css';

/** The routed page, or the given content where no route decides (the switching screen). */
export function AuthLayout({ children }: { children?: ReactNode }) {
  return (
    <div className="va-layout">
      <AuthSidePanel />
      <main className="va-layout__main">
        <div className="va-layout__column">
          {children ?? <Outlet />}
        </div>
      </main>
    </div>
  );
}

const benefits: ReadonlyArray<readonly [key: string, icon: LucideIcon]> = [
  ['timeline', Images],
  ['checklist', ListChecks],
  ['candles', CandlestickChart],
  ['local', HardDrive],
];

// Open, close, high, low on a 0–100 scale, rising from lower left to upper right.
const sampleCandles: ReadonlyArray<readonly [number, number, number, number]> = [
  [8, 20, 23, 5], [20, 32, 36, 17], [32, 27, 34, 24], [27, 38, 41, 25], [38, 44, 47, 35], [44, 40, 46, 37],
  [40, 49, 52, 38], [49, 55, 58, 46], [55, 51, 57, 48], [51, 58, 60, 49], [58, 63, 66, 56], [63, 60, 65, 57],
  [60, 67, 69, 58], [67, 71, 74, 65], [71, 68, 73, 66], [68, 75, 77, 66], [75, 79, 82, 73], [79, 76, 81, 74],
  [76, 83, 85, 75], [83, 87, 89, 81], [87, 84, 88, 82], [84, 90, 92, 83], [90, 94, 96, 88], [94, 97, 99, 92],
];

const y = (value: number) => 92 - 0.78 * value;

function PreviewChart() {
  const slot = 100 / sampleCandles.length;
  return (
    <svg className="va-preview__chart" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden>
      {[20, 40, 60, 80].map((g) => (
        <line key={g} x1={0} x2={100} y1={g} y2={g} className="va-preview__grid" vectorEffect="non-scaling-stroke" />
      ))}
      {sampleCandles.map(([open, close, high, low], i) => {
        const x = slot * i + slot / 2;
        const tone = close >= open ? 'bull' : 'bear';
        return (
          <g key={i} className={`va-preview__candle--${tone}`}>
            <line x1={x} x2={x} y1={y(high)} y2={y(low)} vectorEffect="non-scaling-stroke" />
            <rect x={x - slot * 0.3} width={slot * 0.6} y={y(Math.max(open, close))} height={Math.max(0.8, 0.78 * Math.abs(close - open))} />
          </g>
        );
      })}
    </svg>
  );
}

export function AuthSidePanel() {
  const { t } = useT();
  const update = useUpdateCheck();
  return (
    <aside className="va-side">
      <Logo />
      <div className="va-side__pitch">
        <h2 className="va-side__headline">{t('auth.pitch')}</h2>
        <p className="va-side__text">{t('auth.pitchText')}</p>
      </div>
      <ul className="va-side__benefits">
        {benefits.map(([key, Icon]) => (
          <li key={key} className="va-side__benefit">
            <span className="va-side__icon">
              <Icon size={18} strokeWidth={1.75} aria-hidden />
            </span>
            <span>
              <strong>{t(`auth.benefit.${key}`)}</strong>
              <span className="va-side__benefit-text">{t(`auth.benefit.${key}Text`)}</span>
            </span>
          </li>
        ))}
      </ul>
      <div className="va-preview" aria-hidden>
        <div className="va-preview__head">
          <span className="va-preview__label">XAUUSD · H1</span>
          <Badge tone="bull">{t('auth.previewTrend')}</Badge>
        </div>
        <PreviewChart />
      </div>
      <div className="va-side__foot">
        {update && (
          <p className="va-side__update text-caption">
            {t('auth.updateAvailable', { version: update.version })}{' '}
            <LinkButton onClick={() => updateOpen(update.url).catch((e: unknown) => console.error('Could not open the download page', e))}>
              {t('auth.updateDownload')}
            </LinkButton>
          </p>
        )}
        <p className="va-side__links text-caption text-fg-muted">
          {!update && <span>{versionLabel()}</span>}
          <SiteLink page="terms">{t('auth.terms')}</SiteLink>
          <SiteLink page="privacy">{t('auth.privacy')}</SiteLink>
        </p>
      </div>
    </aside>
  );
}
