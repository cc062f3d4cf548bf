// Layers of a drawing: which marks can be hidden together. One hidden set
// serves every screenshot and every view showing a drawing, kept in local
// storage and announced to the open views as soon as it changes.
import { useSyncExternalStore } from 'react';
import type { DrawingShape } from './document';

export const layerIds = ['structure', 'support', 'resistance', 'trend', 'pattern', 'fvg', 'ob', 'mine'] as const;
export type LayerId = (typeof layerIds)[number];

const KEY = 'timeline.hiddenLayers';
const CHANGED = 'vantorell:hidden-layers';

/** The layers a shape belongs to; a neutral zone sits in both support and resistance. */
export function layersOf(shape: DrawingShape): LayerId[] {
  if (shape.source === 'manual') return ['mine'];
  if (shape.kind === 'zone') return shape.tone === 'neutral' ? ['support', 'resistance'] : [shape.tone];
  return [shape.role === 'pattern' ? 'pattern' : 'trend'];
}

/** Hidden only when every layer it belongs to is hidden. */
export function isShapeHidden(shape: DrawingShape, hidden: ReadonlySet<LayerId>): boolean {
  return layersOf(shape).every((l) => hidden.has(l));
}

export function parseHiddenLayers(text: string | null): Set<LayerId> {
  try {
    const list: unknown = text === null ? [] : JSON.parse(text);
    if (!Array.isArray(list)) return new Set();
    return new Set(list.filter((id): id is LayerId => (layerIds as readonly unknown[]).includes(id)));
  } catch {
    return new Set();
  }
}

let cachedText: string | null | undefined;
let cached: Set<LayerId> = new Set();

function snapshot(): Set<LayerId> {
  let text: string | null = null;
  try {
    text = localStorage.getItem(KEY);
  } catch {
    text = null;
  }
  if (text !== cachedText) {
    cachedText = text;
    cached = parseHiddenLayers(text);
  }
  return cached;
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener(CHANGED, onChange);
  window.addEventListener('storage', onChange);
  return () => {
    window.removeEventListener(CHANGED, onChange);
    window.removeEventListener('storage', onChange);
  };
}

export function setLayerHidden(layer: LayerId, hide: boolean): void {
  const next = new Set(snapshot());
  if (hide) next.add(layer);
  else next.delete(layer);
  localStorage.setItem(KEY, JSON.stringify(layerIds.filter((id) => next.has(id))));
  window.dispatchEvent(new Event(CHANGED));
}

export function useHiddenLayers(): ReadonlySet<LayerId> {
  return useSyncExternalStore(subscribe, snapshot, () => cached);
}
