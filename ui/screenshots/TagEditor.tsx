// Tag pills with an inline input and suggestions, shared by the upload dialog
// and the timeline's detail panel.
import { X } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Badge } from '../shell/kit';
import { tagSuggestions, tagTone, withTag } from './initialChartTime';
import './upload.css';

export interface TagEditorProps {
  tags: string[];
  suggestions: string[];
  onChange: (tags: string[]) => void;
}

export function TagEditor({ tags, suggestions, onChange }: TagEditorProps) {
  const { t } = useT();
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [highlight, setHighlight] = useState(-1);
  const [dismissed, setDismissed] = useState(false);
  const list = open && !dismissed ? tagSuggestions(typed, tags, suggestions) : [];

  const commit = (text: string) => {
    const next = withTag(tags, text);
    if (next.length !== tags.length) onChange(next);
    setOpen(false);
    setTyped('');
    setHighlight(-1);
    setDismissed(false);
  };

  return (
    <div className="vt-tags">
      {tags.map((tag) => (
        <Badge key={tag} tone={tagTone(tag)} className="vt-tag">
          {tag}
          <button
            type="button"
            className="vt-tag__remove"
            aria-label={t('tags.remove', { tag })}
            onClick={() => onChange(tags.filter((x) => x !== tag))}
          >
            <X size={12} aria-hidden />
          </button>
        </Badge>
      ))}
      {open ? (
        <span className="vt-tag-input">
          <input
            autoFocus
            className="vk-input vt-tag-input__field"
            placeholder={t('tags.name')}
            aria-label={t('tags.name')}
            value={typed}
            onChange={(e) => {
              setTyped(e.target.value);
              setHighlight(-1);
              setDismissed(false);
            }}
            onBlur={() => commit(typed)}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown') {
                e.preventDefault();
                // Past the last entry the highlight returns to none.
                setHighlight((h) => (h + 1 >= list.length ? -1 : h + 1));
              } else if (e.key === 'ArrowUp') {
                e.preventDefault();
                setHighlight((h) => (h < 0 ? list.length - 1 : h - 1));
              } else if (e.key === 'Enter') {
                e.preventDefault();
                commit(highlight >= 0 && list[highlight] !== undefined ? list[highlight] : typed);
              } else if (e.key === 'Escape') {
                // The enclosing dialog listens for Escape too; this one only closes the input.
                e.stopPropagation();
                e.nativeEvent.stopImmediatePropagation();
                setOpen(false);
                setTyped('');
              }
            }}
          />
          {list.length > 0 && (
            <ul className="vt-suggestions" role="listbox">
              {list.map((s, i) => (
                <li
                  key={s}
                  role="option"
                  aria-selected={i === highlight}
                  className={i === highlight ? 'vt-suggestion vt-suggestion--on' : 'vt-suggestion'}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    commit(s);
                  }}
                >
                  {s}
                </li>
              ))}
            </ul>
          )}
        </span>
      ) : (
        <button type="button" className="vt-tag-add" onClick={() => setOpen(true)}>
          {t('tags.add')}
        </button>
      )}
    </div>
  );
}
