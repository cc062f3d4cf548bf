// The trader's plan: the checklist rules in order, the daily limits, and the
// rules most often missed on losing trades. Nothing is stored until Save, and
// then everything at once; rules the AI suggests join the editor like typed ones.
import { GripVertical, Plus, Sparkles, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { isAiReady } from '../../shell/ai/config';
import { useAiConfig } from '../../shell/ai/useAiConfig';
import { useT } from '../../i18n/I18nProvider';
import { Badge, Button, Card, PageHeader, PageSkeleton, Switch, TextInput } from '../../shell/kit';
import { dayOf, toLocalIso } from '../../shell/localTime';
import { parseDecimal } from '../../shell/parseDecimal';
import { wait } from '../../shell/timing';
import { RuleGeneratorDialog } from './RuleGeneratorDialog';
import type { RuleSuggestion } from './ruleGenerator';
import { loadLimits, loadRules, mostMissedRules, saveChecklist, type MissedRule } from '../../trades/rules';
import './rules.css';

interface Row {
  key: string;
  id: number | null;
  text: string;
  required: boolean;
}

interface LimitForm {
  maxTrades: string;
  maxLosses: string;
  minRR: string;
  lockLogging: boolean;
}

/** A daily limit typed on the page: 0 to 999, 0 meaning no limit. */
export function parseLimit(text: string): number | null {
  const t = text.trim();
  return /^\d{1,3}$/.test(t) ? Number(t) : null;
}

/** A minimum reward:risk typed as "2", "2,5" or "1 : 2"; above 0 and at most 20. */
export function parseMinRR(text: string): number | null {
  const m = /^\s*(?:1\s*:\s*)?(\d+(?:[.,]\d+)?)\s*$/.exec(text);
  if (!m) return null;
  const n = parseDecimal(m[1]);
  return n !== null && n > 0 && n <= 20 ? n : null;
}

const snapshot = (rows: Row[], limits: LimitForm) =>
  JSON.stringify([rows.map((r) => [r.id, r.text, r.required]), limits]);

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export function RulesPage() {
  const { t, tn } = useT();
  const [rows, setRows] = useState<Row[] | null>(null);
  const [limits, setLimits] = useState<LimitForm | null>(null);
  const [missed, setMissed] = useState<MissedRule[]>([]);
  const [loaded, setLoaded] = useState('');
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dragKey, setDragKey] = useState<string | null>(null);
  const [handleHeld, setHandleHeld] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const ai = useAiConfig();
  const counter = useRef(0);
  const focusKey = useRef<string | null>(null);

  const load = useCallback(async () => {
    const now = new Date();
    const since = dayOf(toLocalIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 30)));
    const [r, l, m] = await Promise.all([loadRules(), loadLimits(), mostMissedRules(since)]);
    const nextRows = r.map((rule) => ({ key: `rule-${(counter.current += 1)}`, id: rule.id, text: rule.text, required: rule.required }));
    const nextLimits = {
      maxTrades: String(l.maxTradesPerDay),
      maxLosses: String(l.maxLossesPerDay),
      minRR: String(l.minRR),
      lockLogging: l.lockLogging,
    };
    setRows(nextRows);
    setLimits(nextLimits);
    setMissed(m);
    setLoaded(snapshot(nextRows, nextLimits));
  }, []);

  useEffect(() => {
    load().catch((e: unknown) => setLoadError(errorText(e)));
  }, [load]);

  if (loadError !== null) {
    return (
      <p className="vr-error" role="alert">
        {loadError}
      </p>
    );
  }
  if (rows === null || limits === null) return <PageSkeleton layout="rules" />;

  const maxTrades = parseLimit(limits.maxTrades);
  const maxLosses = parseLimit(limits.maxLosses);
  const minRR = parseMinRR(limits.minRR);
  const valid = maxTrades !== null && maxLosses !== null && minRR !== null;
  const changed = snapshot(rows, limits) !== loaded;
  const kept = rows.filter((r) => r.text.trim() !== '');

  const update = (key: string, patch: Partial<Row>) => setRows((list) => list && list.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const addRow = () => {
    const key = `rule-${(counter.current += 1)}`;
    focusKey.current = key;
    setRows((list) => list && [...list, { key, id: null, text: '', required: true }]);
  };

  const addSuggested = (rules: RuleSuggestion[]) => {
    setGenerating(false);
    setRows((list) => list && [
      ...list.filter((r) => r.text.trim() !== ''),
      ...rules.map((r) => ({ key: `rule-${(counter.current += 1)}`, id: null, text: r.text, required: r.required })),
    ]);
    setError(null);
    setNotice(tn('rules.aiAdded', rules.length));
  };

  const save = async () => {
    if (!valid || !changed || saving) return;
    setSaving(true);
    setError(null);
    setNotice(null);
    try {
      await Promise.all([
        saveChecklist(rows, { maxTradesPerDay: maxTrades, maxLossesPerDay: maxLosses, minRR, lockLogging: limits.lockLogging }),
        wait(500),
      ]);
      await load();
      setNotice(t('rules.saved'));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const largest = Math.max(1, ...missed.map((m) => m.count));

  return (
    <div className="vr-page">
      <PageHeader
        title={t('nav.rules')}
        subtitle={t('rules.subtitle')}
        actions={
          <>
            <Button disabled={!changed || saving} onClick={() => void load().catch((e: unknown) => setError(errorText(e)))}>
              {t('common.discard')}
            </Button>
            <Button variant="primary" disabled={!changed || !valid} loading={saving} onClick={() => void save()}>
              {saving ? t('common.saving') : t('common.saveChanges')}
            </Button>
          </>
        }
      />
      {notice !== null && <p role="status">{notice}</p>}
      {error !== null && (
        <p className="vr-error" role="alert">
          {error}
        </p>
      )}
      <Card
        title={t('checklist.title')}
        desc={t('rules.intro')}
        action={
          <div className="vr-badges">
            <Badge>{tn('rules.count', kept.length, { required: kept.filter((r) => r.required).length })}</Badge>
            <Button
              size="sm"
              icon={Sparkles}
              disabled={!isAiReady(ai)}
              title={t(isAiReady(ai) ? 'rules.generateReady' : 'rules.generateNotReady')}
              onClick={() => setGenerating(true)}
            >
              {t('rules.generate')}
            </Button>
          </div>
        }
      >
        <div className="vr-card-body">
          {rows.map((row) => (
            <div
              key={row.key}
              className={dragKey === row.key ? 'vr-rule-row vr-rule-row--dragging' : 'vr-rule-row'}
              draggable={handleHeld === row.key}
              onDragStart={() => setDragKey(row.key)}
              onDragEnd={() => {
                setDragKey(null);
                setHandleHeld(null);
              }}
              onDragOver={(e) => {
                if (dragKey === null || dragKey === row.key) return;
                e.preventDefault();
                setRows((list) => {
                  if (!list) return list;
                  const from = list.findIndex((r) => r.key === dragKey);
                  const to = list.findIndex((r) => r.key === row.key);
                  const next = [...list];
                  next.splice(to, 0, ...next.splice(from, 1));
                  return next;
                });
              }}
            >
              <button
                type="button"
                className="vr-handle"
                aria-label={t('rules.drag')}
                onMouseDown={() => setHandleHeld(row.key)}
                onMouseUp={() => setHandleHeld(null)}
              >
                <GripVertical size={16} aria-hidden />
              </button>
              <TextInput
                value={row.text}
                placeholder={t('rules.placeholder')}
                aria-label={row.text || t('rules.placeholder')}
                ref={(el) => {
                  if (el && focusKey.current === row.key) {
                    focusKey.current = null;
                    el.focus();
                  }
                }}
                onChange={(e) => update(row.key, { text: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') addRow();
                }}
              />
              <span className="text-caption text-fg-muted">{t(row.required ? 'common.required' : 'common.optional')}</span>
              <Switch
                on={row.required}
                label={t('rules.isRequired', { rule: row.text.trim() || t('rules.rule') })}
                onChange={(on) => update(row.key, { required: on })}
              />
              <Button
                size="xs"
                variant="ghost"
                icon={Trash2}
                aria-label={t('rules.removeRule')}
                onClick={() => setRows((list) => list && list.filter((r) => r.key !== row.key))}
              />
            </div>
          ))}
          {rows.some((r) => r.text.trim() === '') && <p className="text-caption text-fg-muted">{t('rules.emptyRemoved')}</p>}
          <div>
            <Button size="sm" icon={Plus} onClick={addRow}>
              {t('rules.addRule')}
            </Button>
          </div>
        </div>
      </Card>
      {generating && isAiReady(ai) && (
        <RuleGeneratorDialog
          cfg={ai}
          existing={kept.map((r) => r.text.trim())}
          minRR={minRR}
          onClose={() => setGenerating(false)}
          onAdd={addSuggested}
        />
      )}
      <Card title={t('rules.dailyLimits')}>
        <div className="vr-card-body">
          <div className="vr-limits-grid">
            <LimitField label={t('rules.maxTrades')} value={limits.maxTrades} error={maxTrades === null ? t('rules.err.whole') : null} onChange={(v) => setLimits({ ...limits, maxTrades: v })} />
            <LimitField label={t('rules.maxLosses')} value={limits.maxLosses} error={maxLosses === null ? t('rules.err.whole') : null} onChange={(v) => setLimits({ ...limits, maxLosses: v })} />
            <LimitField
              label={t('rules.minRR')}
              prefix="1 :"
              value={limits.minRR}
              error={minRR === null ? t('rules.err.rr') : null}
              onChange={(v) => setLimits({ ...limits, minRR: v })}
            />
          </div>
          <p className="text-caption text-fg-muted">{t('rules.minRRHint')}</p>
          <div className="vr-toggle-row">
            <Switch on={limits.lockLogging} label={t('rules.lock')} onChange={(on) => setLimits({ ...limits, lockLogging: on })} />
            <div>
              <span className="vk-field__label">{t('rules.lock')}</span>
              <p className="text-caption text-fg-muted">{t('rules.lockDesc')}</p>
            </div>
          </div>
        </div>
      </Card>
      <Card title={t('rules.mostBroken')} action={<Badge>{t('rules.last30')}</Badge>}>
        {missed.length === 0 ? (
          <p className="text-fg-muted">{t('rules.noBroken')}</p>
        ) : (
          <div className="vr-card-body">
            {missed.map((m) => (
              <div key={m.ruleId} className="vr-missed">
                <span>{m.text}</span>
                <span className="text-caption">{m.count}×</span>
                <div className="vr-bar" aria-hidden>
                  <div className="vr-bar__fill vr-bar__fill--loss" style={{ width: `${(m.count / largest) * 100}%` }} />
                </div>
              </div>
            ))}
            <p className="text-caption text-fg-muted">{t('rules.brokenNote')}</p>
          </div>
        )}
      </Card>
    </div>
  );
}

function LimitField({
  label,
  value,
  error,
  prefix,
  onChange,
}: {
  label: string;
  value: string;
  error: string | null;
  prefix?: string;
  onChange: (v: string) => void;
}) {
  return (
    <label className="vk-field">
      <span className="vk-field__label">{label}</span>
      <span className="vr-prefixed">
        {prefix !== undefined && <span className="text-fg-muted">{prefix}</span>}
        <TextInput value={value} invalid={error !== null} onChange={(e) => onChange(e.target.value)} />
      </span>
      {error !== null && <span className="text-caption vr-error">{error}</span>}
    </label>
  );
}
