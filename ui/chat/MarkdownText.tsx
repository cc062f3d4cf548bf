// The small markdown the analyst writes: paragraphs, lists, headings, bold
// and code. A reply is outside text, so it becomes React elements and text
// nodes only; nothing in it is ever read as markup.
import type { ReactNode } from 'react';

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
    const last = blocks[blocks.length - 1];
    if (line.trim() === '') {
      close();
      continue;
    }
    const ul = UL_ITEM.exec(line);
    const ol = ul ? null : OL_ITEM.exec(line);
    if (ul || ol) {
      close();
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

export function MarkdownText({ text, tail }: { text: string; tail?: ReactNode }) {
  const blocks = markdownBlocks(text);
  const lastIndex = blocks.length - 1;
  return (
    <div className="vc-markdown">
      {blocks.map((b, i) => {
        const end = i === lastIndex ? tail : null;
        if (b.kind === 'p') return <p key={i}>{inlineNodes(b.text)}{end}</p>;
        if (b.kind === 'h') return <p key={i} className="vc-markdown__heading">{inlineNodes(b.text)}{end}</p>;
        const List = b.kind;
        return (
          <List key={i}>
            {b.items.map((item, j) => (
              <li key={j}>
                {inlineNodes(item)}
                {j === b.items.length - 1 ? end : null}
              </li>
            ))}
          </List>
        );
      })}
      {blocks.length === 0 && tail}
    </div>
  );
}
