import type { SelectHTMLAttributes } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Select } from '../kit';
import { findPair, pairCatalogue, pairDisplayName, pairGroupLabels, type PairGroup } from './catalogue';
import { usePair } from './PairProvider';

export interface PairSelectOption {
  value: string;
  label: string;
}

const selectOrder: PairGroup[] = ['Metals', 'Indices', 'Majors', 'Crosses', 'Stocks'];

/** The custom group: custom pairs and the current value, without catalogue codes or leading values. */
export function selectCustomCodes(custom: readonly string[], value: string, leading: readonly PairSelectOption[]): string[] {
  const out: string[] = [];
  for (const code of [...custom, value]) {
    if (code === '' || findPair(code) || leading.some((o) => o.value === code) || out.includes(code)) continue;
    out.push(code);
  }
  return out;
}

export interface PairSelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'onChange'> {
  value: string;
  onChange: (value: string) => void;
  leading?: readonly PairSelectOption[];
}

/** A select of every pair, for forms. */
export function PairSelect({ value, onChange, leading = [], ...rest }: PairSelectProps) {
  const { t } = useT();
  const { custom } = usePair();
  const customGroup = selectCustomCodes(custom, value, leading);
  return (
    <Select value={value} onChange={(e) => onChange(e.target.value)} {...rest}>
      {leading.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
      {selectOrder.map((group) => (
        <optgroup key={group} label={t(pairGroupLabels[group])}>
          {pairCatalogue
            .filter((p) => p.group === group)
            .map((p) => (
              <option key={p.code} value={p.code}>
                {`${p.code} — ${pairDisplayName(p.code)}`}
              </option>
            ))}
        </optgroup>
      ))}
      {customGroup.length > 0 && (
        <optgroup label={t(pairGroupLabels.Custom)}>
          {customGroup.map((code) => (
            <option key={code} value={code}>
              {code}
            </option>
          ))}
        </optgroup>
      )}
    </Select>
  );
}
