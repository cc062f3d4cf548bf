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

// The entry page's start screen as a frame draws it, and whether that is the
// look the interface's own logo and skeleton have (not the picture's own size
// beside plain text, as without its rules).
export interface StartFrame {
  shown: boolean;
  /** The logo picture, its mark's box and the name, as drawn (in the page's own pixels). */
  logo: { width: number; height: number } | null;
  mark: { width: number; height: number } | null;
  nameSize: string | null;
  /** A skeleton bar's drawn height. */
  bar: number | null;
}

/** Runs in the page (its source is sent to the window as it is): the start screen as this frame draws it. */
export function startScreenFrame(): StartFrame {
  const screen = document.querySelector<HTMLElement>('.vk-start-screen');
  const shown =
    screen !== null &&
    screen.isConnected &&
    getComputedStyle(document.documentElement).visibility !== 'hidden' &&
    screen.getClientRects().length > 0;
  if (!shown) return { shown: false, logo: null, mark: null, nameSize: null, bar: null };
  const size = (el: Element | null) => {
    const r = el?.getBoundingClientRect();
    return r ? { width: Math.round(r.width * 10) / 10, height: Math.round(r.height * 10) / 10 } : null;
  };
  const name = screen.querySelector('.vk-logo__name');
  return {
    shown,
    logo: size(screen.querySelector('img')),
    mark: size(screen.querySelector('.vk-logo__mark')),
    nameSize: name ? getComputedStyle(name).fontSize : null,
    bar: size(screen.querySelector('.vk-skel--bar'))?.height ?? null,
  };
}

/** The logo 18 px high in its 28 px mark, the name in 16 px, the bars 12 px; drawn sizes grow with the page's zoom. */
export function drawnWhole(f: StartFrame, zoom = 1): boolean {
  const near = (v: number | undefined, px: number) => v !== undefined && Math.abs(v - px * zoom) <= 0.5;
  return (
    near(f.logo?.height, 18) &&
    f.logo!.width < 18 * zoom &&
    near(f.mark?.width, 28) &&
    near(f.mark?.height, 28) &&
    f.nameSize === '16px' &&
    near(f.bar ?? undefined, 12)
  );
}


export interface TextOnGround {
  text: string;
  colour: string;
  ground: string;
}

/**
 * Runs in the page (its source is sent to the window as it is): every text
 * drawn inside `root` (the root included), with the colour it is painted in
 * and the ground it is painted on, both as the browser resolved them: the
 * ground is the nearest backgrounds behind it, see-through ones laid over
 * what lies under them, down to an opaque one.
 */
export function textsOnGround(root: Element): TextOnGround[] {
  const rgba = (css: string): number[] => {
    const n = (css.match(/[\d.]+/g) ?? []).map(Number);
    const [r, g, b] = css.startsWith('color(') ? n.slice(0, 3).map((x) => x * 255) : n.slice(0, 3);
    return [r, g, b, n.length > 3 ? n[3] : 1];
  };
  const over = (top: number[], under: number[]) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3])).concat(1);
  const groundOf = (el: Element | null): number[] => {
    const layers: number[][] = [];
    for (let at = el; at; at = at.parentElement) {
      const c = rgba(getComputedStyle(at).backgroundColor);
      if (c[3] === 0) continue;
      layers.push(c);
      if (c[3] === 1) break;
    }
    return layers.reduceRight((under, top) => over(top, under), [255, 255, 255, 1]);
  };
  const css = (c: number[]) => `rgb(${c.slice(0, 3).map((v) => Math.round(v)).join(', ')})`;
  const out: TextOnGround[] = [];
  for (const el of [root, ...root.querySelectorAll('*')]) {
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? '').trim() !== '');
    if (!own || !(el as HTMLElement).checkVisibility?.({ opacityProperty: true, visibilityProperty: true })) continue;
    const ground = groundOf(el);
    out.push({ text: (el.textContent ?? '').trim().slice(0, 40), colour: css(over(rgba(getComputedStyle(el).color), ground)), ground: css(ground) });
  }
  return out;
}
