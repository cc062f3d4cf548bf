// The broker-zone choice, the same field in the import dialog and on the page.
import { useT } from '../i18n/I18nProvider';
import { Field, Select } from '../shell/kit';
import { brokerZones, type BrokerZone } from '../ta/brokerTime';
import { brokerZoneLabel } from './marketView';

export function BrokerZoneField({
  value,
  disabled,
  onChange,
}: {
  value: BrokerZone;
  disabled: boolean;
  onChange: (zone: BrokerZone) => void;
}) {
  const { t } = useT();
  return (
    <Field label={t('market.serverTz')}>
      <Select value={value} disabled={disabled} onChange={(e) => onChange(e.target.value as BrokerZone)}>
        {brokerZones.map((z) => (
          <option key={z} value={z}>
            {brokerZoneLabel(z, t)}
          </option>
        ))}
      </Select>
    </Field>
  );
}
