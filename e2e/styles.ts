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
