// Static renders: what a component shows for its properties. Behaviour that
// needs a live document (pop-over presses, Escape) is left to the browser.
import { Plus } from 'lucide-react';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { I18nContext, useT } from '../../i18n/I18nProvider';
import { translateIn } from '../../i18n';
import { usePair } from '../pairs/PairProvider';
import { Button } from './Button';
import { Segmented } from './Segmented';
import { FullPageSkeleton } from './Skeletons';

describe('kit renders', () => {
  it('shows a loading button busy and disabled, with the spinner in place of its icon', () => {
    const idle = renderToStaticMarkup(<Button icon={Plus}>Add</Button>);
    expect(idle).toContain('lucide-plus');
    expect(idle).not.toContain('disabled');
    const busy = renderToStaticMarkup(<Button icon={Plus} loading>Add</Button>);
    expect(busy).toMatch(/disabled=""/);
    expect(busy).toContain('aria-busy="true"');
    expect(busy).toContain('animate-spin');
    expect(busy).not.toContain('lucide-plus');
  });

  it('marks the chosen option and gives a disabled one its reason as tooltip', () => {
    const html = renderToStaticMarkup(
      <Segmented options={['M5', 'H1', 'D1']} value="H1" onChange={() => undefined} label="Timeframe" disabled={(v) => (v === 'D1' ? 'No daily data' : false)} />,
    );
    expect(html).toContain('role="radiogroup" aria-label="Timeframe"');
    expect(html.match(/aria-checked="true"[^>]*>([^<]*)</)?.[1]).toBe('H1');
    expect(html).toMatch(/aria-disabled="true" title="No daily data"[^>]*>D1</);
  });

  it('refuses the hooks outside their providers', () => {
    const T = () => <>{useT().locale}</>;
    const P = () => <>{usePair().active}</>;
    expect(() => renderToStaticMarkup(<T />)).toThrow('useT must be used inside <I18nProvider>');
    expect(() => renderToStaticMarkup(<P />)).toThrow('usePair must be used inside <PairProvider>');
  });
});

describe('start screen', () => {
  // Line breaks and void tags aside, as React writes it; the image's address
  // is whatever the build makes of the one file. The page has no status text
  // (its language is not known yet).
  const normalized = (html: string) =>
    html
      .replace(/\s*\n\s*/g, '')
      .replace(/<link rel="preload"[^>]*>/g, '')
      .replace(/<img src="[^"]*logo-mark[^"]*"/g, '<img src="logo-mark"')
      .replace(/\/>/g, '>')
      .replace(/<div role="status"[^>]*>[^<]*<\/div>/, '');

  it('is drawn by the entry page exactly as the interface draws it once running', () => {
    const page = readFileSync(fileURLToPath(new URL('../../index.html', import.meta.url)), 'utf8');
    const shell = page.match(/<div class="vk-start-screen"[^>]*>([\s\S]*)<\/div>\s*<\/body>/)?.[1] ?? '';
    const t = (key: string) => translateIn('en', key);
    const running = renderToStaticMarkup(
      <I18nContext.Provider value={{ locale: 'en', setLocale: () => undefined, t, tn: t }}>
        <FullPageSkeleton />
      </I18nContext.Provider>,
    );
    expect(running).toContain('Vantorell');
    expect(normalized(shell)).toBe(normalized(running));
  });
});
