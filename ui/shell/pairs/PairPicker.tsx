// The active-pair control at the top of the sidebar: a button that opens a
// panel with search, the trader's own pairs, the catalogue by tab, and a row
// for adding a custom symbol.
import { Check, ChevronDown, Plus } from 'lucide-react';
import { useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button, Popover, TextInput, cx } from '../kit';
import { ALL_PAIRS, pairDisplayName } from './catalogue';
import { usePair } from './PairProvider';
import { pairStats, type PairStat } from './pairStats';
import {
  addPrefill,
  customCodes,
  firstTab,
  pickerTabLabels,
  rowNote,
  searchPairs,
  tabGroups,
  visibleTabs,
  yourPairs,
  type PickerTab,
} from './pickerModel';
import './pairs.css';

export function PairPicker() {
  const { t, tn } = useT();
  const { active, recent, custom, setActive, addCustom } = usePair();
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [stats, setStats] = useState<PairStat[]>([]);
  const [tab, setTab] = useState<PickerTab>('your');
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState<string | null>(null);
  const opening = useRef(false);

  const your = useMemo(() => yourPairs(recent, stats), [recent, stats]);
  const customList = useMemo(() => customCodes(custom, stats), [custom, stats]);
  const statOf = useMemo(() => new Map(stats.map((s) => [s.symbol, s])), [stats]);

  const close = () => {
    setOpen(false);
    setQuery('');
    setAdding(null);
  };

  const toggle = async () => {
    if (open) return close();
    if (opening.current) return;
    opening.current = true;
    // Read once on opening; the panel does not refresh while it stays open.
    const read = await pairStats().catch((e: unknown) => {
      console.error('Failed to read pair statistics', e);
      return [] as PairStat[];
    });
    opening.current = false;
    setStats(read);
    setTab(firstTab(yourPairs(recent, read), active));
    setOpen(true);
  };

  const pick = (code: string) => {
    setActive(code);
    close();
  };

  const searching = query.trim() !== '';
  const groups = searching ? searchPairs(query, customList) : tabGroups(tab, your, customList);
  const tabs = visibleTabs(customList);

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && searching) {
      // Picking closes the panel and hands the focus to the picker's button;
      // the key's own default would then press that button and reopen it.
      e.preventDefault();
      const first = groups[0]?.codes[0];
      if (first) pick(first);
    }
  };

  const submitCustom = () => {
    if (adding === null || adding.trim().length < 3) return;
    const code = addCustom(adding);
    if (code) pick(code);
  };

  const onAddKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submitCustom();
    }
    if (e.key === 'Escape') {
      // Only the add row closes; the panel stays.
      e.stopPropagation();
      setAdding(null);
    }
  };

  const tabCount = (id: PickerTab) => tabGroups(id, your, customList).reduce((n, g) => n + g.codes.length, 0);

  return (
    <>
      <button ref={anchor} type="button" className="vp-control" aria-expanded={open} onClick={() => void toggle()}>
        <span className="vp-control__text">
          <span className="text-caption text-fg-muted">{t('pairs.activePair')}</span>
          <span className="vp-control__pair">
            <strong>{active === ALL_PAIRS ? t('pairs.allPairs') : active}</strong>
            {active !== ALL_PAIRS && <span className="text-fg-muted vp-ellipsis">{pairDisplayName(active)}</span>}
          </span>
        </span>
        <ChevronDown size={16} strokeWidth={1.75} aria-hidden />
      </button>
      {open && (
        <Popover anchor={anchor} onClose={close} className="vp-panel">
          <div className="vp-search">
            <TextInput
              data-autofocus
              value={query}
              placeholder={t('pairs.search')}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={onSearchKey}
            />
          </div>
          <div className="vp-body">
            <nav className="vp-tabs">
              <button
                type="button"
                className={cx('vp-tab', active === ALL_PAIRS && 'vp-tab--current')}
                onClick={() => pick(ALL_PAIRS)}
              >
                <span>{t('pairs.allPairs')}</span>
                {active === ALL_PAIRS && <Check size={14} strokeWidth={1.75} aria-hidden />}
              </button>
              <hr className="vp-divider" />
              {tabs.map((id) => (
                <button
                  key={id}
                  type="button"
                  className={cx('vp-tab', !searching && tab === id && 'vp-tab--chosen')}
                  onClick={() => {
                    setTab(id);
                    setQuery('');
                  }}
                >
                  <span>{t(pickerTabLabels[id])}</span>
                  <span className="text-caption text-fg-muted">{tabCount(id)}</span>
                </button>
              ))}
            </nav>
            <div className="vp-list" style={{ maxHeight: Math.min(380, window.innerHeight - 230) }}>
              {searching && groups.length === 0 && <p className="vp-empty">{t('pairs.noMatch', { q: query.trim() })}</p>}
              {!searching && tab === 'your' && your.length === 0 && <p className="vp-empty">{t('pairs.yourEmpty')}</p>}
              {groups
                .filter((g) => g.codes.length > 0)
                .map((g) => (
                  <section key={g.label}>
                    <h3 className="vp-group text-caption text-fg-muted">
                      {t(g.label)} <span>{g.codes.length}</span>
                    </h3>
                    {g.codes.map((code) => {
                      const note = rowNote(statOf.get(code));
                      return (
                        <button key={code} type="button" className={cx('vp-row', code === active && 'vp-row--current')} onClick={() => pick(code)}>
                          <strong className="vp-row__code">{code}</strong>
                          <span className="vp-row__name vp-ellipsis">{pairDisplayName(code)}</span>
                          <span className="vp-row__note text-caption text-fg-muted">
                            {note && ('stem' in note ? tn(note.stem, note.count) : t(note.key))}
                          </span>
                          {code === active && <Check size={14} strokeWidth={1.75} className="text-primary" aria-hidden />}
                        </button>
                      );
                    })}
                  </section>
                ))}
              {!searching && tab === 'your' && your.length > 0 && <p className="vp-note text-caption text-fg-muted">{t('pairs.yourNote')}</p>}
            </div>
          </div>
          <div className="vp-add">
            {adding === null ? (
              <Button variant="ghost" size="sm" icon={Plus} onClick={() => setAdding(addPrefill(query))}>
                {t('pairs.addCustom')}
              </Button>
            ) : (
              <div className="vp-add__row">
                <TextInput
                  autoFocus
                  data-own-escape
                  className="vp-add__input"
                  value={adding}
                  placeholder={t('pairs.customPlaceholder')}
                  onChange={(e) => setAdding(e.target.value)}
                  onKeyDown={onAddKey}
                />
                <Button variant="primary" size="sm" disabled={adding.trim().length < 3} onClick={submitCustom}>
                  {t('pairs.add')}
                </Button>
              </div>
            )}
          </div>
        </Popover>
      )}
    </>
  );
}
