// Asking for a word before something that cannot be undone: the reset of
// every setting, the erase of the journal, the deletion of an account.
import type { Ref } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Field, TextInput } from './Field';

/** The erase is confirmed by the word, trimmed, in any letter case. */
export const confirmsErase = (typed: string, word: string): boolean => typed.trim().toLowerCase() === word.toLowerCase();

/** The field that asks for the confirm word; Enter in it confirms. */
export function ConfirmWordField({
  word,
  value,
  disabled,
  onChange,
  onSubmit,
  inputRef,
}: {
  word: string;
  value: string;
  disabled: boolean;
  onChange: (typed: string) => void;
  onSubmit: () => void;
  inputRef?: Ref<HTMLInputElement>;
}) {
  const { t } = useT();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <Field label={t('settings.reset.typeWord', { word })}>
        <TextInput
          ref={inputRef}
          autoFocus
          value={value}
          placeholder={word}
          disabled={disabled}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => onChange(e.target.value)}
        />
      </Field>
    </form>
  );
}
