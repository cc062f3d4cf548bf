// How the pieces of a streamed reply are gathered into draws, on a clock the
// test moves: a frame comes every 16 ms.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { batchedDraws } from './sendChat';

let drawn: { at: number; text: string }[];
let draws: ReturnType<typeof batchedDraws>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  // Frames fall on multiples of 16 ms.
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) =>
    setTimeout(() => callback(performance.now()), 16 - (performance.now() % 16)),
  );
  vi.stubGlobal('cancelAnimationFrame', (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
  drawn = [];
  draws = batchedDraws((text) => drawn.push({ at: performance.now(), text }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const at = (ms: number) => vi.advanceTimersByTime(ms - performance.now());

describe('the draws of a streamed reply', () => {
  it('draws a first piece at the next frame, with everything that came before it', () => {
    draws.add('The range ');
    at(10);
    draws.add('held. ');
    expect(drawn).toEqual([]);
    at(16);
    expect(drawn).toEqual([{ at: 16, text: 'The range held. ' }]);
  });

  it('draws a flood of pieces at most every 50 ms, each draw holding all that came since the last', () => {
    for (let t = 0; t < 300; t += 2) {
      at(t);
      draws.add(`${t} `);
    }
    at(400);
    const gaps = drawn.slice(1).map((d, i) => d.at - drawn[i].at);
    expect(gaps.every((g) => g >= 50)).toBe(true);
    // Nothing is lost or repeated, and the order holds.
    expect(drawn.map((d) => d.text).join('')).toBe(Array.from({ length: 150 }, (_, i) => `${2 * i} `).join(''));
    // The last piece is drawn at most a gap and a frame after it came.
    expect(drawn.at(-1)!.at).toBeLessThanOrEqual(298 + 50 + 16);
  });

  it('draws a piece after a quiet spell at the next frame', () => {
    draws.add('One. ');
    at(100);
    draws.add('Two. ');
    at(112);
    expect(drawn).toEqual([
      { at: 16, text: 'One. ' },
      { at: 112, text: 'Two. ' },
    ]);
  });

  it('hands over what is waiting at once when flushed, and draws nothing more for it', () => {
    draws.add('One. ');
    at(16);
    draws.add('Two. ');
    at(20);
    draws.flush();
    expect(drawn).toEqual([
      { at: 16, text: 'One. ' },
      { at: 20, text: 'Two. ' },
    ]);
    at(200);
    expect(drawn).toHaveLength(2);
  });
});
