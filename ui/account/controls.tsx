// The pieces the sign-in pages are made of: the page heading, the notice box,
// link-style buttons, the password field with its strength meter, the six
// code boxes and the resend countdown.
import { Eye, EyeOff } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type InputHTMLAttributes, type MouseEvent, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { TextInput } from '../shell/kit';
import { cx } from '../shell/kit/cx';
import { openSitePage } from '../shell/help';
import { CODE_LENGTH, codeAfterBackspace, codeAfterInput, codeAfterPaste, passwordStrength, type CodeEdit } from './forms';
import './auth.css';

export function AuthHeader({ title, small, children }: { title: ReactNode; small?: boolean; children?: ReactNode }) {
  return (
    <header className="va-header">
      <h1 className={cx('va-header__title', small && 'va-header__title--small')}>{title}</h1>
      {children !== undefined && <p className="va-header__text">{children}</p>}
    </header>
  );
}

export function Notice({ tone, children }: { tone: 'error' | 'success' | 'info'; children: ReactNode }) {
  return (
    <div role={tone === 'error' ? 'alert' : 'status'} className={cx('va-notice', `va-notice--${tone}`)}>
      {children}
    </div>
  );
}

export function LinkButton({
  onClick,
  disabled,
  className,
  children,
}: {
  onClick: (e: MouseEvent<HTMLButtonElement>) => void;
  disabled?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button type="button" className={cx('va-link', className)} onClick={onClick} disabled={disabled}>
      {children}
    </button>
  );
}

/** Opens the site's terms or privacy page in the browser; never toggles a label it sits in. */
export function SiteLink({ page, strong, children }: { page: 'terms' | 'privacy'; strong?: boolean; children: ReactNode }) {
  return (
    <LinkButton
      className={cx(strong && 'va-link--strong')}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        openSitePage(page).catch((err: unknown) => console.error('Could not open the site page', err));
      }}
    >
      {children}
    </LinkButton>
  );
}

/**
 * A password field with its label. The label names the input alone: the
 * show/hide button sits beside it, outside the label.
 */
export function PasswordField({ label, ...props }: Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'id'> & { label: string }) {
  const id = useId();
  return (
    <div className="vk-field">
      <label htmlFor={id} className="vk-field__label">
        {label}
      </label>
      <PasswordInput id={id} {...props} />
    </div>
  );
}

export function PasswordInput(props: Omit<InputHTMLAttributes<HTMLInputElement>, 'type'> & { invalid?: boolean }) {
  const { t } = useT();
  const [shown, setShown] = useState(false);
  return (
    <span className="va-password">
      <TextInput {...props} type={shown ? 'text' : 'password'} className="va-password__input" />
      <button
        type="button"
        className="va-password__toggle"
        aria-label={t(shown ? 'auth.hidePassword' : 'auth.showPassword')}
        title={t(shown ? 'auth.hidePassword' : 'auth.showPassword')}
        onClick={() => setShown((s) => !s)}
      >
        {shown ? <EyeOff size={16} strokeWidth={1.75} aria-hidden /> : <Eye size={16} strokeWidth={1.75} aria-hidden />}
      </button>
    </span>
  );
}

const strengthKeys = ['empty', 'short', 'mix', 'good', 'strong'] as const;

export function PasswordStrengthMeter({ password }: { password: string }) {
  const { t } = useT();
  const strength = passwordStrength(password);
  const tone = strength >= 3 ? 'good' : 'weak';
  return (
    <div className="va-strength" data-strength={strength}>
      <div className="va-strength__bars" aria-hidden>
        {[1, 2, 3, 4].map((n) => (
          <span key={n} className={cx('va-strength__bar', n <= strength && `va-strength__bar--${tone}`)} />
        ))}
      </div>
      <span className={cx('text-caption', strength === 1 || strength === 2 ? 'va-strength__text--weak' : 'text-fg-muted')}>
        {t(`auth.strength.${strengthKeys[strength]}`)}
      </span>
    </div>
  );
}

export function CodeInput({
  value,
  onChange,
  invalid,
  autoFocus,
}: {
  value: string;
  onChange: (value: string) => void;
  invalid?: boolean;
  autoFocus?: boolean;
}) {
  const { t } = useT();
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  // Focus moves after React has drawn the new value, so the box it lands on
  // selects what it now holds.
  const [focusNext, setFocusNext] = useState<number | null>(null);

  useEffect(() => {
    if (focusNext === null) return;
    boxes.current[focusNext]?.focus();
    setFocusNext(null);
  }, [focusNext]);

  const apply = (edit: CodeEdit | null) => {
    if (!edit) return;
    if (edit.value !== value) onChange(edit.value);
    if (edit.focus !== null) setFocusNext(edit.focus);
  };

  return (
    <div role="group" aria-label={t('auth.codeLabel')} className="va-code">
      {Array.from({ length: CODE_LENGTH }, (_, i) => (
        <input
          key={i}
          ref={(el) => {
            boxes.current[i] = el;
          }}
          className={cx('va-code__box', invalid && 'va-code__box--invalid')}
          aria-label={t('auth.codeDigit', { n: i + 1 })}
          aria-invalid={invalid || undefined}
          inputMode="numeric"
          pattern="[0-9]*"
          maxLength={CODE_LENGTH}
          autoComplete={i === 0 ? 'one-time-code' : 'off'}
          autoFocus={autoFocus && i === 0}
          value={value[i] ?? ''}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => apply(codeAfterInput(value, i, e.currentTarget.value))}
          onPaste={(e) => {
            e.preventDefault();
            apply(codeAfterPaste(value, e.clipboardData.getData('text')));
          }}
          onKeyDown={(e) => {
            if (e.key === 'Backspace' && e.currentTarget.value === '') {
              e.preventDefault();
              apply(codeAfterBackspace(value, i));
            } else if (e.key === 'ArrowLeft' && i > 0) {
              e.preventDefault();
              boxes.current[i - 1]?.focus();
            } else if (e.key === 'ArrowRight' && i < CODE_LENGTH - 1) {
              e.preventDefault();
              boxes.current[i + 1]?.focus();
            }
          }}
        />
      ))}
    </div>
  );
}

/** Counts down once a second to 0; `restart` begins again at the full time. */
export function useCountdown(seconds: number): { left: number; restart: () => void } {
  const [left, setLeft] = useState(seconds);
  const [round, setRound] = useState(0);

  useEffect(() => {
    // One interval per round, measured against its own start, so a slow
    // render never stretches the wait.
    const start = Date.now();
    setLeft(seconds);
    const timer = setInterval(() => {
      const rest = Math.max(0, seconds - Math.floor((Date.now() - start) / 1000));
      setLeft(rest);
      if (rest === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [seconds, round]);

  const restart = useCallback(() => setRound((r) => r + 1), []);
  return { left, restart };
}
