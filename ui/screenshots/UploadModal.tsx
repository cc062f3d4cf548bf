// The one way a screenshot enters the timeline: an image (pasted, dropped or
// chosen), its pair and chart time guessed from the file, then set by the
// trader and stored. The chart time is the latest candle's, not the moment of
// the screenshot, so the dialog says where its guess came from.
import { ImagePlus, Upload } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button, Segmented, Select, TextArea } from '../shell/kit';
import { findPair, PairSelect, symbolFromFileName, usePair } from '../shell/pairs';
import { readsAsImage } from '../shell/files';
import { Modal } from '../shell/support/Modal';
import { createScreenshot, mimeToExt, screenshotSources, screenshotTimeframes, type ScreenshotTimeframe } from './api';
import { ChartTimeFields } from './ChartTimeFields';
import { initialChartTime, type IncomingImage } from './initialChartTime';
import { TagEditor } from './TagEditor';
import './upload.css';

export interface UploadModalProps {
  image: IncomingImage | null;
  defaultTimeframe: ScreenshotTimeframe;
  tagSuggestions: string[];
  onImage: (image: IncomingImage) => void;
  onClose: () => void;
  onSaved: (id: number, pair: string) => void;
}

const originText = { fileName: 'upload.originFileName', modified: 'upload.originModified', now: 'upload.originNow' } as const;

export function fileToImage(file: File): IncomingImage {
  return { blob: file, fileName: file.name, lastModified: file.lastModified };
}

export function UploadModal({ image, defaultTimeframe, tagSuggestions, onImage, onClose, onSaved }: UploadModalProps) {
  const { t } = useT();
  const { defaultSymbol, addCustom } = usePair();
  const guess = useMemo(() => (image ? initialChartTime(image) : null), [image]);
  const detected = image?.fileName ? symbolFromFileName(image.fileName) : null;
  const [pair, setPair] = useState(detected ?? defaultSymbol);
  const [chartTime, setChartTime] = useState(guess?.chartTime ?? '');
  const [valid, setValid] = useState(true);
  const [timeframe, setTimeframe] = useState<ScreenshotTimeframe>(defaultTimeframe);
  const [source, setSource] = useState<string>('TradingView');
  const [tags, setTags] = useState<string[]>([]);
  const [note, setNote] = useState('');
  const [saving, setSaving] = useState(false);
  const unsupportedText = (img: IncomingImage | null) => (img && mimeToExt(img.blob.type) === null ? t('upload.onlyPngJpg') : null);
  const [error, setError] = useState<string | null>(() => unsupportedText(image));
  const fileInput = useRef<HTMLInputElement>(null);
  const supported = image !== null && mimeToExt(image.blob.type) !== null;

  // A new image (also a replacement) starts the guesses over. This happens in
  // the render that first sees the image, not in an effect after it: the
  // chart-time fields are created in that render and must start from the new
  // guess, or they would show one time while the dialog saves another.
  const [guessedFor, setGuessedFor] = useState(image);
  if (guessedFor !== image) {
    setGuessedFor(image);
    if (guess) {
      setChartTime(guess.chartTime);
      setValid(true);
      // Only a new image restarts the pair guess; the pair context changing meanwhile does not.
      setPair(detected ?? defaultSymbol);
    }
    setError(unsupportedText(image));
  }

  const previewUrl = useMemo(() => (image ? URL.createObjectURL(image.blob) : null), [image]);
  useEffect(() => () => {
    if (previewUrl) URL.revokeObjectURL(previewUrl);
  }, [previewUrl]);

  const save = async () => {
    if (!image || !valid || !supported || saving) return;
    setSaving(true);
    setError(null);
    try {
      const id = await createScreenshot({ image: image.blob, chartTime, timeframe, symbol: pair, source, note, tags });
      if (!findPair(pair)) addCustom(pair);
      onSaved(id, pair);
    } catch (e) {
      setError(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
      setSaving(false);
    }
  };

  const chooseButton = (
    <>
      <input
        ref={fileInput}
        type="file"
        accept="image/png,image/jpeg"
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (!file) return;
          void readsAsImage(file).then((ok) => (ok ? onImage(fileToImage(file)) : setError(t('upload.unreadable'))));
        }}
      />
      <Button size="sm" icon={ImagePlus} onClick={() => fileInput.current?.click()}>
        {t('common.chooseFile')}
      </Button>
    </>
  );

  return (
    <Modal
      title={t('upload.title')}
      subtitle={guess ? t(originText[guess.origin]) : t('upload.subtitleEmpty')}
      icon={Upload}
      width={640}
      onClose={onClose}
      footer={
        <>
          <span className="text-caption text-fg-muted">{t('upload.tip')}</span>
          <span className="vs-spacer" />
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" disabled={!image || !valid || !supported || saving} loading={saving} onClick={() => void save()}>
            {saving ? t('common.saving') : t('upload.save')}
          </Button>
        </>
      }
    >
      <div
        className="vt-drop"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          const file = e.dataTransfer.files[0];
          if (file) onImage(fileToImage(file));
        }}
      >
        {image && previewUrl ? (
          <>
            <img src={previewUrl} alt={t('upload.previewAlt')} className="vt-drop__preview" />
            <span className="vt-drop__pill">
              {pair} · {timeframe}
            </span>
          </>
        ) : (
          <div className="vt-drop__empty">
            <Upload size={28} aria-hidden />
            <span>{t('upload.dropHere')}</span>
            {chooseButton}
          </div>
        )}
      </div>
      {image && <div className="vt-row">{chooseButton}</div>}
      <div className="vt-row">
        <label className="vk-field vt-grow">
          <span className="vk-field__label">{t('pairs.pair')}</span>
          <PairSelect value={pair} onChange={setPair} />
        </label>
        {detected !== null && pair === detected && image?.fileName && (
          <span className="vk-badge vk-badge--accent">{t('upload.detected', { name: image.fileName })}</span>
        )}
      </div>
      {guess && (
        <ChartTimeFields
          key={`${guess.origin}|${guess.chartTime}`}
          value={chartTime}
          onCommit={setChartTime}
          onValidityChange={setValid}
          hint={t('upload.chartTimeHint')}
          extra={
            <label className="vk-field">
              <span className="vk-field__label">{t('detail.source')}</span>
              <Select value={source} onChange={(e) => setSource(e.target.value)}>
                {screenshotSources.map((s) => (
                  <option key={s} value={s}>
                    {s === 'Other' ? t('upload.sourceOther') : s}
                  </option>
                ))}
              </Select>
            </label>
          }
        />
      )}
      <div className="vk-field">
        <span className="vk-field__label">{t('timeline.timeframe')}</span>
        <Segmented options={screenshotTimeframes} value={timeframe} onChange={setTimeframe} label={t('timeline.timeframe')} />
      </div>
      <div className="vk-field">
        <span className="vk-field__label">{t('detail.tags')}</span>
        <TagEditor tags={tags} suggestions={tagSuggestions} onChange={setTags} />
      </div>
      <label className="vk-field">
        <span className="vk-field__label">{t('upload.note')}</span>
        <TextArea rows={3} value={note} placeholder={t('upload.notePlaceholder')} onChange={(e) => setNote(e.target.value)} />
      </label>
      {error !== null && (
        <p className="vt-bad" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
