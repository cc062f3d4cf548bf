// Which of a page's classes are styled only by sheets the page has not loaded:
// the mark of a control that borrowed its look from another page. Shared by
// the journeys in Chromium and in the window.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SELECTOR_CLASS = /\.((?:\\.|[A-Za-z_-])(?:\\.|[\w-])*)/g;
const unescape = (name: string) => name.replace(/\\(.)/g, '$1');

/** Every class a style sheet of the built interface (the one the core serves) names. */
export function styledAnywhere(): Set<string> {
  const assets = fileURLToPath(new URL('../ui/dist/assets/', import.meta.url));
  const names = new Set<string>();
  for (const file of readdirSync(assets).filter((f) => f.endsWith('.css')))
    for (const m of readFileSync(join(assets, file), 'utf8').matchAll(SELECTOR_CLASS)) names.add(unescape(m[1]));
  return names;
}

export interface PageClasses {
  /** Classes named by the page's loaded sheets, as the sheets write them. */
  loaded: string[];
  /** Classes the page's elements carry. */
  used: string[];
}

/** Runs in the page (its source is sent to the window as it is): `pattern` is SELECTOR_CLASS's source. */
export function pageClasses(pattern: string): PageClasses {
  const loaded: string[] = [];
  const walk = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSStyleRule) for (const m of rule.selectorText.matchAll(new RegExp(pattern, 'g'))) loaded.push(m[1]);
      if ('cssRules' in rule) walk((rule as CSSGroupingRule).cssRules);
    }
  };
  for (const sheet of Array.from(document.styleSheets)) walk(sheet.cssRules);
  const used = new Set<string>();
  for (const el of Array.from(document.querySelectorAll('[class]'))) for (const c of Array.from(el.classList)) used.add(c);
  return { loaded, used: [...used] };
}

export const selectorPattern = SELECTOR_CLASS.source;

/** Classes the page uses that the interface styles somewhere, but not in any sheet this page has loaded. */
export function borrowed({ loaded, used }: PageClasses, styled: ReadonlySet<string>): string[] {
  const here = new Set(loaded.map(unescape));
  return used.filter((c) => styled.has(c) && !here.has(c)).sort();
}

export interface EndlessAnimation {
  /** The animated element's classes, and its pseudo-element when there is one. */
  on: string;
  /** The properties its keyframes change. */
  properties: string[];
}

/**
 * Every endless animation running in the page and what it changes. Runs in
 * the page (its source is sent to the window as it is).
 */
export function endlessAnimations(): EndlessAnimation[] {
  return document
    .getAnimations()
    .filter((a) => a.effect?.getTiming().iterations === Infinity)
    .map((a) => {
      const effect = a.effect as KeyframeEffect;
      const target = effect.target as HTMLElement;
      const properties = new Set(effect.getKeyframes().flatMap((k) => Object.keys(k)));
      for (const meta of ['offset', 'computedOffset', 'easing', 'composite']) properties.delete(meta);
      return { on: `${target.className}${effect.pseudoElement ?? ''}`, properties: [...properties].sort() };
    });
}

/**
 * What an endless animation may change: the compositor moves these alone.
 * Any other property (a growing shadow, say) has the page painted again on
 * every frame for as long as the animation runs.
 */
export const COMPOSITED = ['filter', 'opacity', 'transform'];

/** The online dot's glow: the dot brightens, and its ring grows and fades. */
export const LIVE_DOT_GLOW: EndlessAnimation[] = [
  { on: 'vl-live-dot animate-live-glow', properties: ['filter'] },
  { on: 'vl-live-dot animate-live-glow::before', properties: ['opacity', 'transform'] },
];

/** The contrast of two colours as the browser writes them (rgb(r, g, b)). */
export function contrast(a: string, b: string): number {
  const luminance = (css: string) =>
    (css.match(/[\d.]+/g) ?? [])
      .slice(0, 3)
      .map((v) => Number(v) / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
