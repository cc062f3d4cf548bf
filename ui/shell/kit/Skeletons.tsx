// Loading placeholders shaped like the page that is coming. Only the status
// text is readable to assistive technology; the blocks are decoration.
import type { CSSProperties, ReactNode } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { cx } from './cx';
import { logoMark } from './Logo';
import './kit.css';

export function SkeletonBlock({ className, style }: { className?: string; style?: CSSProperties }) {
  return <div aria-hidden className={cx('vk-skel', 'animate-pulse', className)} style={style} />;
}

function Rows({ rows, fields = true }: { rows: number; fields?: boolean }) {
  return (
    <div className="vk-skel-rows">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="vk-skel-row">
          <SkeletonBlock className={cx('vk-skel--bar', i % 2 === 0 ? 'vk-skel--third' : 'vk-skel--two-fifths')} />
          {fields && <SkeletonBlock className="vk-skel--field" />}
        </div>
      ))}
    </div>
  );
}

export function CardSkeleton({ rows = 3 }: { rows?: number }) {
  return (
    <div className="vk-card" aria-hidden>
      <SkeletonBlock className="vk-skel--title" />
      <Rows rows={rows} />
    </div>
  );
}

function Main({ children }: { children: ReactNode }) {
  return <div className="vk-card vk-skel-main">{children}</div>;
}

function Side({ width }: { width: number }) {
  return (
    <div className="vk-skel-side" style={{ width }}>
      <CardSkeleton rows={3} />
      <CardSkeleton rows={3} />
    </div>
  );
}

function SmallCards() {
  return (
    <div className="vk-skel-cols">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="vk-card vk-skel-small">
          <SkeletonBlock className="vk-skel--bar vk-skel--third" />
          <SkeletonBlock className="vk-skel--value" />
        </div>
      ))}
    </div>
  );
}

const Block = ({ height }: { height: number }) => <SkeletonBlock style={{ height }} />;

export type SkeletonLayout =
  | 'dashboard'
  | 'timeline'
  | 'journal'
  | 'trade'
  | 'rules'
  | 'market'
  | 'patterns'
  | 'analysis'
  | 'chat'
  | 'settings'
  | 'auth'
  | 'welcome';

const bodies: Record<SkeletonLayout, () => ReactNode> = {
  dashboard: () => (
    <>
      <SmallCards />
      <SkeletonBlock className="vk-skel--band" />
      <div className="vk-skel-cols">
        <Main>
          <Block height={280} />
        </Main>
        <Side width={400} />
      </div>
    </>
  ),
  timeline: () => (
    <>
      <SkeletonBlock className="vk-skel--field vk-skel--wide" />
      <div className="vk-skel-cols">
        <Main>
          <Block height={420} />
        </Main>
        <Side width={380} />
      </div>
    </>
  ),
  journal: () => (
    <>
      <SmallCards />
      <div className="vk-card vk-skel-table">
        {Array.from({ length: 6 }, (_, r) => (
          <div key={r} className="vk-skel-cols">
            {Array.from({ length: 5 }, (_, c) => (
              <SkeletonBlock key={c} className="vk-skel--bar vk-skel--grow" />
            ))}
          </div>
        ))}
      </div>
    </>
  ),
  trade: () => (
    <div className="vk-skel-cols">
      <Main>
        <Block height={360} />
      </Main>
      <Side width={500} />
    </div>
  ),
  rules: () => (
    <div className="vk-skel-cols">
      <Main>
        <Rows rows={7} />
      </Main>
      <Side width={420} />
    </div>
  ),
  market: () => (
    <div className="vk-skel-cols">
      <Main>
        <Rows rows={6} />
      </Main>
      <Side width={380} />
    </div>
  ),
  patterns: () => (
    <div className="vk-skel-cols">
      <Side width={330} />
      <Main>
        <Rows rows={5} />
      </Main>
    </div>
  ),
  analysis: () => (
    <div className="vk-skel-cols">
      <Main>
        <Block height={560} />
      </Main>
      <Side width={400} />
    </div>
  ),
  chat: () => (
    <div className="vk-skel-cols">
      <div className="vk-card vk-skel-list">
        <Rows rows={5} fields={false} />
      </div>
      <Main>
        <Block height={420} />
        <SkeletonBlock className="vk-skel--field vk-skel--wide" />
      </Main>
    </div>
  ),
  settings: () => (
    <div className="vk-skel-cols">
      <div className="vk-skel-nav">
        {Array.from({ length: 7 }, (_, i) => (
          <div key={i} className="vk-skel-nav__item">
            <SkeletonBlock className="vk-skel--icon" />
            <div className="vk-skel-nav__lines">
              <SkeletonBlock className="vk-skel--bar vk-skel--two-fifths" />
              <SkeletonBlock className="vk-skel--bar vk-skel--third" />
            </div>
          </div>
        ))}
      </div>
      <div className="vk-skel-main vk-skel-stack">
        <div className="vk-skel-nav__item">
          <SkeletonBlock className="vk-skel--icon" />
          <SkeletonBlock className="vk-skel--bar vk-skel--third" />
        </div>
        <CardSkeleton rows={4} />
        <CardSkeleton rows={4} />
      </div>
    </div>
  ),
  auth: () => <FormBody rows={3} />,
  welcome: () => <FormBody rows={4} />,
};

function FormBody({ rows }: { rows: number }) {
  return (
    <div className="vk-skel-stack">
      <Rows rows={rows} />
      <SkeletonBlock className="vk-skel--button-bar" />
    </div>
  );
}

export function PageSkeleton({ layout }: { layout: SkeletonLayout }) {
  const { t } = useT();
  const withButton = layout !== 'auth' && layout !== 'welcome';
  return (
    <div className="vk-page-skeleton">
      <div role="status" className="vk-visually-hidden">
        {t('common.loadingPage')}
      </div>
      <div aria-hidden className="vk-skel-stack">
        <div className="vk-skel-header">
          <div className="vk-skel-header__titles">
            <SkeletonBlock className="vk-skel--bar vk-skel--short" />
            <SkeletonBlock className="vk-skel--title-bar" />
          </div>
          {withButton && <SkeletonBlock className="vk-skel--button" />}
        </div>
        {bodies[layout]()}
      </div>
    </div>
  );
}

/**
 * The screen shown while the interface starts. The entry page carries the
 * same markup (without the status text), so its first frame and this one
 * look alike.
 */
export function FullPageSkeleton() {
  return (
    <div className="vk-full-skeleton">
      <div className="vk-full-skeleton__column">
        <div aria-hidden className="vk-logo vk-logo--page vk-full-skeleton__logo">
          <span className="vk-logo__mark">
            <img src={logoMark} alt="" />
          </span>
          <span className="vk-logo__name">Vantorell</span>
        </div>
        <PageSkeleton layout="welcome" />
      </div>
    </div>
  );
}
