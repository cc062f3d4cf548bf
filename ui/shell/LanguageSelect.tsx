// The interface language picker: switching takes effect at once and is stored.
import { Select } from './kit/Field';
import { useT } from '../i18n/I18nProvider';
import { isLanguage, languageOptions } from '../i18n/languages';

export function LanguageSelect() {
  const { t, locale, setLocale } = useT();
  return (
    <Select
      aria-label={t('settings.language')}
      value={locale}
      onChange={(e) => {
        if (isLanguage(e.target.value)) setLocale(e.target.value);
      }}
    >
      {languageOptions.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </Select>
  );
}
