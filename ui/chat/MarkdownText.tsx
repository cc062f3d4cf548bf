// The small markdown the analyst writes: paragraphs, lists, headings, bold
// and code. A reply is outside text, so it becomes React elements and text
// nodes only; nothing in it is ever read as markup.
import { memo, useMemo, type ReactNode } from 'react';

export type MarkdownBlock =
  | { kind: 'p'; text: string }
  | { kind: 'h'; text: string }
  | { kind: 'ul' | 'ol'; items: string[] };

const UL_ITEM = /^\s*[-*•]\s+(.*)$/;
const OL_ITEM = /^\s*\d+[.)]\s+(.*)$/;
const HEADING = /^\s*#{1,6}\s+(.*)$/;
const CONTINUATION = /^ {2,}\S/;

export function markdownBlocks(text: string): MarkdownBlock[] {
  const blocks: MarkdownBlock[] = [];
  let paragraph: string[] | null = null;
  const close = () => {
    if (paragraph !== null) blocks.push({ kind: 'p', text: paragraph.join('\n') });
    paragraph = null;
  };
  for (const line of text.replace(/\r\n/g, '\n').split('\n')) {
    if (line.trim() === '') {
      close();
      continue;
    }
    const ul = UL_ITEM.exec(line);
    const ol = ul ? null : OL_ITEM.exec(line);
    if (ul || ol) {
      // The open paragraph goes first: an item after it starts a new list
      // rather than joining the list above the paragraph.
      close();
      const last = blocks[blocks.length - 1];
      const kind = ul ? 'ul' : 'ol';
      const item = (ul ?? ol)![1];
      if (last && last.kind === kind) last.items.push(item);
      else blocks.push({ kind, items: [item] });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      close();
      blocks.push({ kind: 'h', text: heading[1] });
      continue;
    }
    const last = blocks[blocks.length - 1];
    if (paragraph === null && last && (last.kind === 'ul' || last.kind === 'ol') && CONTINUATION.test(line)) {
      last.items[last.items.length - 1] = `${last.items[last.items.length - 1]} ${line.trim()}`.trim();
      continue;
    }
    (paragraph ??= []).push(line);
  }
  close();
  return blocks;
}

// Bold: two asterisks, no asterisk inside, longer than four characters in all.
// Code: backticks around at least one character.
const INLINE = /\*\*([^*]+)\*\*|`([^`]+)`/g;

export function inlineNodes(text: string): ReactNode[] {
  const nodes: ReactNode[] = [];
  let at = 0;
  for (const m of text.matchAll(INLINE)) {
    nodes.push(text.slice(at, m.index));
    nodes.push(m[1] !== undefined ? <strong key={m.index}>{m[1]}</strong> : <code key={m.index}>{m[2]}</code>);
    at = m.index + m[0].length;
  }
  nodes.push(text.slice(at));
  return nodes.filter((n) => n !== '');
}

// A long paragraph is drawn in parts of about this many characters: laying
// out one paragraph costs time in its whole length, and a long reply can be a
// single paragraph of a megabyte. Parts off screen are not laid out at all,
// and while a reply is written each frame lays out only the part still
// growing. The finished reply keeps the same parts, so nothing moves when it
// completes.
export const PART_CHARS = 4000;

/**
 * Cuts a long paragraph into parts for drawing. A cut falls after
 * a line feed where one comes soon enough (the part then ends where a line
 * ends anyway, so nothing moves), else after the first white space past the
 * part's length; never inside bold or code, so each part reads its marks as
 * the whole paragraph does. A cut is made only once the text runs well past
 * it, so the parts before the last keep their text as the paragraph grows.
 */
export function paragraphParts(text: string): string[] {
  if (text.length < 2 * PART_CHARS) return [text];
  const marks = [...text.matchAll(INLINE)].map((m) => ({ from: m.index, to: m.index + m[0].length }));
  const parts: string[] = [];
  let start = 0;
  let mark = 0;
  // The next line feed, found by one walk forward over the whole text: a
  // search from each part's start to the far end would read a paragraph
  // without line feeds once per part, which is the whole reply again for
  // every part of a long one, on every draw.
  let lineEnd = 0;
  while (text.length - start >= 2 * PART_CHARS) {
    if (lineEnd >= 0 && lineEnd < start + PART_CHARS) lineEnd = text.indexOf('\n', start + PART_CHARS);
    let cut = lineEnd >= 0 && lineEnd < start + 2 * PART_CHARS ? lineEnd + 1 : blankAfter(text, start + PART_CHARS);
    for (;;) {
      while (mark < marks.length && marks[mark].to <= cut) mark += 1;
      if (cut < 0 || mark === marks.length || marks[mark].from >= cut) break;
      cut = blankAfter(text, marks[mark].to);
    }
    if (cut < 0 || cut >= text.length) break;
    parts.push(text.slice(start, cut));
    start = cut;
  }
  parts.push(text.slice(start));
  return parts;
}

const BLANK = /\s/g;

/** The position just after the first white space at or after `from`, or -1. */
function blankAfter(text: string, from: number): number {
  BLANK.lastIndex = from;
  const m = BLANK.exec(text);
  return m ? m.index + 1 : -1;
}

const Part = memo(function Part({ text, end }: { text: string; end: ReactNode }) {
  return (
    <span className="vc-markdown__part">
      {inlineNodes(text)}
      {end}
    </span>
  );
});

function Block({ block: b, end }: { block: MarkdownBlock; end: ReactNode }) {
  // A finished reply's last paragraph is the one it had while written: its
  // parts are not cut again when only the caret goes.
  const paragraph = b.kind === 'p' ? b.text : null;
  const parts = useMemo(() => (paragraph === null ? [] : paragraphParts(paragraph)), [paragraph]);
  if (b.kind === 'p') {
    if (parts.length === 1) return <p>{inlineNodes(b.text)}{end}</p>;
    return (
      <p>
        {parts.map((part, i) => (
          <Part key={i} text={part} end={i === parts.length - 1 ? end : null} />
        ))}
      </p>
    );
  }
  if (b.kind === 'h') return <p className="vc-markdown__heading">{inlineNodes(b.text)}{end}</p>;
  const List = b.kind;
  return (
    <List>
      {b.items.map((item, j) => (
        <li key={j}>
          {inlineNodes(item)}
          {j === b.items.length - 1 ? end : null}
        </li>
      ))}
    </List>
  );
}

// A block is drawn again only when its text or its end changed: while a
// reply is written that is only the last one, and once it is complete the
// blocks before the last stay as they were drawn.
const MemoBlock = memo(Block, (a, b) => a.end === b.end && sameBlock(a.block, b.block));

function sameBlock(a: MarkdownBlock, b: MarkdownBlock): boolean {
  if (a.kind !== b.kind) return false;
  if ('items' in a && 'items' in b) return a.items.length === b.items.length && a.items.every((item, i) => item === b.items[i]);
  return 'text' in a && 'text' in b && a.text === b.text;
}

/**
 * A reply, finished or being written (`tail` then draws the caret after its
 * last character). A long paragraph is drawn in parts, and while the reply
 * grows only its last part is drawn again.
 */
export function MarkdownText({ text, tail }: { text: string; tail?: ReactNode }) {
  // The stored reply has the text the written one had: its blocks are kept.
  const blocks = useMemo(() => markdownBlocks(text), [text]);
  const lastIndex = blocks.length - 1;
  return (
    <div className="vc-markdown">
      {blocks.map((b, i) => (
        <MemoBlock key={i} block={b} end={i === lastIndex ? tail : null} />
      ))}
      {blocks.length === 0 && tail}
    </div>
  );
}
