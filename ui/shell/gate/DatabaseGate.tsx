// No page runs before the journal is open and migrated. The gate joins the
// one load the start-up began; a failed load is final for the run, and
// "Try Again" reloads the whole interface to start a fresh one.
import { RotateCw, TriangleAlert } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { getDb } from '../../db';
import { useT } from '../../i18n/I18nProvider';
import { updateCheck, updateErrorKind, updateOpen } from '../updateStore';
import { Button } from '../kit/Button';
import { FullPageSkeleton } from '../kit/Skeletons';
import { ErrorReportActions } from '../support/ErrorReportActions';
import '../support/support.css';
import { appVersion } from '../version';
import { classifyDbOpenError } from './classify';

type GateState = { kind: 'opening' } | { kind: 'ready' } | { kind: 'failed'; message: string };

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function DatabaseGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<GateState>({ kind: 'opening' });

  useEffect(() => {
    let live = true;
    getDb().then(
      () => live && setState({ kind: 'ready' }),
      (e: unknown) => live && setState({ kind: 'failed', message: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  if (state.kind === 'opening') return <FullPageSkeleton />;
  if (state.kind === 'ready') return <>{children}</>;
  return <DatabaseErrorScreen message={state.message} />;
}

function DatabaseErrorScreen({ message }: { message: string }) {
  const { t } = useT();
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const details = `Vantorell ${appVersion}\n${message}`;

  const checkForUpdate = async () => {
    setChecking(true);
    setResult(null);
    try {
      const info = await updateCheck();
      if (info.url) {
        // The core opens only accepted update links; the page never opens a
        // manifest address by itself.
        await updateOpen(info.url);
      } else {
        setResult(t('db.error.noUpdate'));
      }
    } catch (e) {
      setResult(updateErrorKind(e) === 'offline' ? t('db.error.checkFailed') : t('settings.about.failedServer'));
    } finally {
      setChecking(false);
    }
  };

  return (
    <div className="vs-alert-screen">
      <div role="alert" className="vs-alert-card">
        <span className="vs-alert-card__icon bg-bear-subtle text-bear">
          <TriangleAlert size={22} strokeWidth={1.75} aria-hidden />
        </span>
        <h1 className="text-subtitle vs-alert-card__title">{t('db.error.title')}</h1>
        <p className="text-fg-secondary">
          {t('db.error.safe')} {classifyDbOpenError(message) === 'newer' ? t('db.error.newer') : t('db.error.failed')}
        </p>
        <div className="vs-alert-card__buttons">
          <Button variant="primary" icon={RotateCw} onClick={() => window.location.reload()}>
            {t('db.error.retry')}
          </Button>
          <Button loading={checking} onClick={() => void checkForUpdate()}>
            {t('settings.about.check')}
          </Button>
        </div>
        {result !== null && <p className="text-caption text-fg-secondary">{result}</p>}
        <details>
          <summary>{t('error.details')}</summary>
          <pre className="vs-details selectable">{details}</pre>
          <ErrorReportActions report={details} page="/" error={message} />
        </details>
      </div>
    </div>
  );
}
