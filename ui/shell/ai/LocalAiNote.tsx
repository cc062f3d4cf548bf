// The caution under an answer from a local model, with the way to a cloud one.
import { Link } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { cx } from '../kit/cx';
import { settingsLink } from '../settingsSections';
import './ai.css';

export function LocalAiNote({ kind, plain = false }: { kind: string; plain?: boolean }) {
  const { t } = useT();
  if (kind !== 'local') return null;
  return (
    <p className={cx('text-caption text-fg-muted', !plain && 'ai-section__box bg-elevated')}>
      {t('ai.localQuality')}{' '}
      <Link to={settingsLink('ai')} className="text-accent">
        {t('ai.localQualityLink')}
      </Link>
    </p>
  );
}
