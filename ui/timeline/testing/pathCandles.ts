// Image candles drawn along a price path, for tests of what is read from a
// picture. The path runs straight between its corner points, one candle per
// index; candle i stands on column 20 + 8 i and a price p on row
// 2000 − 10 p, so up is up on the picture.
import { pathCloses } from '../../test/pathCloses';
import type { ImageCandle } from '../imageCandles';

export function pathCandles(points: Array<[number, number]>, wick = 0.2): ImageCandle[] {
  const closes = pathCloses(points);
  return closes.map((close, i) => {
    const open = i === 0 ? close : closes[i - 1];
    return { x: 20 + 8 * i, top: 2000 - 10 * (Math.max(open, close) + wick), bottom: 2000 - 10 * (Math.min(open, close) - wick), bull: close >= open };
  });
}
