import type { InputHTMLAttributes, ReactNode, SelectHTMLAttributes, TextareaHTMLAttributes, Ref } from 'react';
import { cx } from './cx';
import './kit.css';

export function FieldLabel({ children, className }: { children?: ReactNode; className?: string }) {
  return <span className={cx('vk-field__label', className)}>{children}</span>;
}

export function Field({ label, hint, className, children }: { label?: ReactNode; hint?: ReactNode; className?: string; children?: ReactNode }) {
  return (
    <label className={cx('vk-field', className)}>
      {label !== undefined && <FieldLabel>{label}</FieldLabel>}
      {children}
      {hint !== undefined && <span className="text-caption text-fg-muted">{hint}</span>}
    </label>
  );
}

export function TextInput({
  invalid,
  className,
  ref,
  ...rest
}: InputHTMLAttributes<HTMLInputElement> & { invalid?: boolean; ref?: Ref<HTMLInputElement> }) {
  return <input ref={ref} className={cx('vk-input', invalid && 'vk-input--invalid', className)} aria-invalid={invalid || undefined} {...rest} />;
}

export function TextArea({ className, ref, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement> }) {
  return <textarea ref={ref} className={cx('vk-input', 'vk-textarea', className)} {...rest} />;
}

export function Select({ className, ref, ...rest }: SelectHTMLAttributes<HTMLSelectElement> & { ref?: Ref<HTMLSelectElement> }) {
  return <select ref={ref} className={cx('vk-input', 'vk-select', className)} {...rest} />;
}
