import { useT } from '../../i18n/I18nProvider';
import { cx } from './cx';
import './kit.css';

/** The address of the logo mark, as the build names it. */
export const logoMark = new URL('../assets/logo-mark.png', import.meta.url).href;

export function Logo({ variant = 'page', className }: { variant?: 'page' | 'sidebar'; className?: string }) {
  const { t } = useT();
  return (
    <div className={cx('vk-logo', `vk-logo--${variant}`, className)}>
      <span className="vk-logo__mark">
        <img src={logoMark} alt="" />
      </span>
      <span className="vk-logo__words">
        <span className="vk-logo__name">Vantorell</span>
        <span className="text-caption text-fg-muted">{t('sidebar.tagline')}</span>
      </span>
    </div>
  );
}
