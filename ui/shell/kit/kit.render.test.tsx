// Static renders: what a component shows for its properties. Behaviour that
// needs a live document (pop-over presses, Escape) is left to the browser.
import { Plus } from 'lucide-react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { useT } from '../../i18n/I18nProvider';
import { usePair } from '../pairs/PairProvider';
import { Button } from './Button';
import { Segmented } from './Segmented';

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
