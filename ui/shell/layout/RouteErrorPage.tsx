// What a route shows when it fails or does not exist. Inside the main layout
// the sidebar stays usable; a guard or layout failure takes the whole window.
import { LayoutDashboard, RotateCw, Search, TriangleAlert } from 'lucide-react';
import { isRouteErrorResponse, useLocation, useNavigate, useRouteError } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { Button } from '../kit/Button';
import { cx } from '../kit/cx';
import { ErrorReportActions } from '../support/ErrorReportActions';
import '../support/support.css';
import { appVersion } from '../version';

export function describeRouteError(error: unknown): { notFound: boolean; summary: string; stack: string } {
  if (isRouteErrorResponse(error)) {
    return { notFound: error.status === 404, summary: `${error.status} ${error.statusText}`, stack: '' };
  }
  if (error instanceof Error) {
    return { notFound: false, summary: `${error.name}: ${error.message}`, stack: error.stack ?? '' };
  }
  return { notFound: false, summary: String(error), stack: '' };
}

export function RouteErrorPage({ fullScreen = false }: { fullScreen?: boolean }) {
  const { t } = useT();
  const error = useRouteError();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { notFound, summary, stack } = describeRouteError(error);
  const details = [`Vantorell ${appVersion}`, `Page: ${pathname}`, summary, stack].filter((l) => l !== '').join('\n');

  return (
    <div className={cx('vs-alert-screen', !fullScreen && 'vs-alert-screen--in-layout')}>
      <div role="alert" className="vs-alert-card">
        <span
          className={cx(
            'vs-alert-card__icon',
            notFound ? 'bg-elevated text-fg-secondary' : 'bg-bear-subtle text-bear',
          )}
        >
          {notFound ? (
            <Search size={22} strokeWidth={1.75} aria-hidden />
          ) : (
            <TriangleAlert size={22} strokeWidth={1.75} aria-hidden />
          )}
        </span>
        <h1 className="text-subtitle vs-alert-card__title">{notFound ? t('error.notFoundTitle') : t('error.title')}</h1>
        <p className="text-fg-secondary">{notFound ? t('error.notFoundBody') : t('error.body')}</p>
        <div className="vs-alert-card__buttons">
          {!notFound && (
            <Button variant="primary" icon={RotateCw} onClick={() => window.location.reload()}>
              {t('error.reload')}
            </Button>
          )}
          <Button variant={notFound ? 'primary' : 'secondary'} icon={LayoutDashboard} onClick={() => navigate('/')}>
            {t('error.home')}
          </Button>
        </div>
        {!notFound && (
          <details>
            <summary>{t('error.details')}</summary>
            <pre className="vs-details selectable">{details}</pre>
            <ErrorReportActions report={details} page={pathname} error={[summary, stack].join('\n')} />
          </details>
        )}
      </div>
    </div>
  );
}
