// Deleting a screenshot, after showing everything that goes with it. The
// counts are read first so the trader never confirms blind.
import { Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { formatWeekdayDate } from '../shell/format';
import { parseLocalIso, timeOf } from '../shell/localTime';
import { Modal } from '../shell/support/Modal';
import { deleteScreenshot, screenshotUsage, type Screenshot, type ScreenshotUsage } from '../screenshots/api';
import { errorText } from '../shell/errorText';

export function DeleteScreenshotDialog({ shot, onClose, onDeleted }: { shot: Screenshot; onClose: () => void; onDeleted: () => void }) {
  const { t, tn } = useT();
  const [usage, setUsage] = useState<ScreenshotUsage | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    screenshotUsage(shot.id).then(
      (u) => live && setUsage(u),
      // Unknown usage is shown as nothing linked rather than blocking the delete.
      () => live && setUsage({ trades: 0, analyses: 0, drawing: false }),
    );
    return () => {
      live = false;
    };
  }, [shot.id]);

  const confirm = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteScreenshot(shot);
      onDeleted();
    } catch (e) {
      setError(errorText(e));
      setDeleting(false);
    }
  };

  const goes: string[] = [];
  if (usage) {
    if (usage.trades > 0) goes.push(tn('timeline.delete.trades', usage.trades));
    if (usage.analyses > 0) goes.push(tn('timeline.delete.analyses', usage.analyses));
    if (usage.drawing) goes.push(t('timeline.delete.drawing'));
    if (shot.tags.length > 0) goes.push(tn('timeline.delete.tags', shot.tags.length));
  }

  return (
    <Modal
      title={t('timeline.delete.title')}
      icon={Trash2}
      width={480}
      onClose={() => !deleting && onClose()}
      footer={
        <>
          <Button variant="ghost" onClick={onClose} disabled={deleting}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" onClick={confirm} disabled={!usage} loading={deleting}>
            {t('timeline.delete.confirm')}
          </Button>
        </>
      }
    >
      <div className="vt-delete">
        <div className="vt-delete__preview">
          <img src={shot.url} alt="" />
          <div>
            <strong>
              {shot.symbol} · {shot.timeframe}
            </strong>
            <span>
              {formatWeekdayDate(parseLocalIso(shot.chartTime))} · {timeOf(shot.chartTime)}
            </span>
          </div>
        </div>
        <p>{t('timeline.delete.body')}</p>
        {goes.length > 0 && (
          <div className="vt-delete__goes">
            <strong>{t('timeline.delete.alsoGoes')}</strong>
            <ul>
              {goes.map((g) => (
                <li key={g}>{g}</li>
              ))}
            </ul>
            {usage && usage.trades > 0 && <p>{t('timeline.delete.tradesKept')}</p>}
          </div>
        )}
        {error && (
          <p role="alert" className="vt-error">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
