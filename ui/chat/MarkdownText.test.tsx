// The analyst's markdown: blocks as the reply's lines make them, and outside
// text that never turns into markup.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { inlineNodes, markdownBlocks, MarkdownText, paragraphParts, PART_CHARS } from './MarkdownText';

describe('markdown blocks', () => {
  it.each([
    ['One line\r\nand the next\r\n\r\nNew paragraph', [{ kind: 'p', text: 'One line\nand the next' }, { kind: 'p', text: 'New paragraph' }]],
    ['- a\n* b\n  • c', [{ kind: 'ul', items: ['a', 'b', 'c'] }]],
    ['1. a\n2) b\n- c', [{ kind: 'ol', items: ['a', 'b'] }, { kind: 'ul', items: ['c'] }]],
    ['## Levels\nText', [{ kind: 'h', text: 'Levels' }, { kind: 'p', text: 'Text' }]],
    ['- first\n  goes on\n- second', [{ kind: 'ul', items: ['first goes on', 'second'] }]],
    ['-not an item\n####### seven', [{ kind: 'p', text: '-not an item\n####### seven' }]],
    ['Intro\n- item\n  indented after', [{ kind: 'p', text: 'Intro' }, { kind: 'ul', items: ['item indented after'] }]],
    ['- a\nbetween\n- b', [{ kind: 'ul', items: ['a'] }, { kind: 'p', text: 'between' }, { kind: 'ul', items: ['b'] }]],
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

describe('a reply being written', () => {
  const sentences = (from: number, to: number) =>
    Array.from({ length: to - from }, (_, i) => `Sentence ${from + i} of a long reply. `).join('');

  it.each([
    ['one long line', sentences(0, 2000)],
    ['lines', Array.from({ length: 400 }, (_, i) => `Line ${i} of the notes, kept as it came.`).join('\n')],
    ['bold and code across the places a cut would fall', Array.from({ length: 3000 }, (_, i) => (i % 7 === 0 ? '**held the level well** ' : i % 5 === 0 ? '`2350.5 to 2362` ' : 'word ')).join('')],
  ])('cuts a long paragraph (%s) into parts that keep every character and every mark', (_, text) => {
    const parts = paragraphParts(text);
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.join('')).toBe(text);
    const whole = renderToStaticMarkup(<MarkdownText text={text} />);
    expect(whole.match(/vc-markdown__part/g)).toHaveLength(parts.length);
    // The same marks in the same order as one undivided paragraph.
    const undivided = renderToStaticMarkup(
      <div className="vc-markdown">
        <p>{inlineNodes(text)}</p>
      </div>,
    );
    expect(whole.replace(/<\/?span[^>]*>/g, '')).toBe(undivided);
  });

  it('cuts at a line end when one comes soon after the part length', () => {
    const text = Array.from({ length: 2000 }, (_, i) => `Line ${i} of the notes.`).join('\n');
    expect(paragraphParts(text).length).toBeGreaterThan(5);
    for (const part of paragraphParts(text).slice(0, -1)) expect(part.endsWith('\n')).toBe(true);
  });

  it('keeps the parts before the last as the paragraph grows', () => {
    // Now and then a line ends, late enough that a cut could move to it.
    const grown = Array.from({ length: 3000 }, (_, i) => `Sentence ${i} of a long reply.${i % 150 === 149 ? '\n' : ' '}`);
    let text = '';
    let before: string[] = [];
    for (let n = 0; n < grown.length; n += 37) {
      text += grown.slice(n, n + 37).join('');
      const parts = paragraphParts(text);
      expect(parts.slice(0, before.length - 1)).toEqual(before.slice(0, -1));
      before = parts;
    }
    expect(before.length).toBeGreaterThan(10);
  });

  it('draws a reply of usual length without parts, the caret after its last character', () => {
    const text = `## Levels\nSupport **2340**, resistance \`2362\`.\n\n- first\n- second\n\n${sentences(0, PART_CHARS / 40)}`;
    const html = renderToStaticMarkup(<MarkdownText text={text} tail={<span className="caret" />} />);
    expect(html).not.toContain('vc-markdown__part');
    expect(html.endsWith(`${sentences(0, PART_CHARS / 40)}<span class="caret"></span></p></div>`)).toBe(true);
  });
});
