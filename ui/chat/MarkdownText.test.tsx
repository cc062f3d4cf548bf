// The analyst's markdown: blocks as the reply's lines make them, and outside
// text that never turns into markup.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { markdownBlocks, MarkdownText } from './MarkdownText';

describe('markdown blocks', () => {
  it.each([
    ['One line\r\nand the next\r\n\r\nNew paragraph', [{ kind: 'p', text: 'One line\nand the next' }, { kind: 'p', text: 'New paragraph' }]],
    ['- a\n* b\n  • c', [{ kind: 'ul', items: ['a', 'b', 'c'] }]],
    ['1. a\n2) b\n- c', [{ kind: 'ol', items: ['a', 'b'] }, { kind: 'ul', items: ['c'] }]],
    ['## Levels\nText', [{ kind: 'h', text: 'Levels' }, { kind: 'p', text: 'Text' }]],
    ['- first\n  goes on\n- second', [{ kind: 'ul', items: ['first goes on', 'second'] }]],
    ['-not an item\n####### seven', [{ kind: 'p', text: '-not an item\n####### seven' }]],
    ['Intro\n- item\n  indented after', [{ kind: 'p', text: 'Intro' }, { kind: 'ul', items: ['item indented after'] }]],
  ])('%j', (text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
  });
});

describe('markdown render', () => {
  it('makes bold and code, leaving short or broken marks as text', () => {
    const html = renderToStaticMarkup(<MarkdownText text={'A **zone** at `2350`; ****; ``\n\n**a*b**'} />);
    expect(html).toBe('<div class="vc-markdown"><p>A <strong>zone</strong> at <code>2350</code>; ****; ``</p><p>**a*b**</p></div>');
  });

  it('shows markup inside a reply as text', () => {
    const html = renderToStaticMarkup(<MarkdownText text={'<img src=x onerror=alert(1)>\n- <b>**bold**</b>'} />);
    expect(html).toBe(
      '<div class="vc-markdown"><p>&lt;img src=x onerror=alert(1)&gt;</p><ul><li>&lt;b&gt;<strong>bold</strong>&lt;/b&gt;</li></ul></div>',
    );
  });

  it('puts the caret at the end of the last block', () => {
    const caret = <span className="caret" />;
    expect(renderToStaticMarkup(<MarkdownText text={'Para\n\n- a\n- b'} tail={caret} />)).toBe(
      '<div class="vc-markdown"><p>Para</p><ul><li>a</li><li>b<span class="caret"></span></li></ul></div>',
    );
  });
});
