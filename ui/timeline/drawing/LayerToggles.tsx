// The row of layer pills above a drawn screenshot: one per layer present,
// pressed while shown; a click hides or shows that layer on every screenshot.
import { useT } from '../../i18n/I18nProvider';
import { layerIds, setLayerHidden, type LayerId } from './layers';

export function LayerToggles({ present, hidden }: { present: ReadonlySet<LayerId>; hidden: ReadonlySet<LayerId> }) {
  const { t } = useT();
  if (present.size === 0) return null;
  return (
    <div className="vt-layers" role="group" aria-label={t('draw.layers')}>
      <span className="vt-layers__label">{t('draw.layers')}</span>
      {layerIds
        .filter((id) => present.has(id))
        .map((id) => {
          const visible = !hidden.has(id);
          return (
            <button
              key={id}
              type="button"
              className={visible ? 'vt-layer vt-layer--on' : 'vt-layer'}
              aria-pressed={visible}
              title={visible ? t('draw.layerHide') : t('draw.layerShow')}
              onClick={() => setLayerHidden(id, visible)}
            >
              {t(`draw.layer.${id}`)}
            </button>
          );
        })}
    </div>
  );
}
