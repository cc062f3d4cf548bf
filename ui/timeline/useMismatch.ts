// Whether the picture disagrees with the journal's candles at its chart time:
// the middle of its rightmost candle, through the calibration, lies too far
// from the last close. While it does, nothing drawn from the candles is shown
// as this picture's reading.
import { useEffect, useState } from 'react';
import type { Screenshot } from '../screenshots/api';
import { imageLastPrice, imageRange, priceMismatch } from './autoLevels';
import type { PriceCalibration } from './calibration';
import type { CandleContext } from './candleContext';
import { imageCandles } from './imageCandles';

export function useMismatch(
  shot: Screenshot | null,
  context: CandleContext | null,
  calibration: PriceCalibration | null,
  size: { width: number; height: number } | null,
): boolean {
  const [state, setState] = useState<{ key: string; mismatch: boolean } | null>(null);
  const ok = context?.status === 'ok' ? context : null;
  const key = shot && ok && calibration && size ? `${shot.id}|${ok.candle.ts}|${JSON.stringify(calibration)}|${size.width}x${size.height}` : '';
  useEffect(() => {
    if (!key || !shot || !ok || !calibration || !size) return;
    let live = true;
    imageCandles(shot, calibration, size).then(
      (candles) => {
        const onImage = imageLastPrice(candles, calibration);
        const mismatch = onImage !== null && priceMismatch(onImage, ok.candle.close, ok.atr, imageRange(calibration, size.height));
        if (live) setState({ key, mismatch });
      },
      // A picture that cannot be read is not held against the candles.
      () => live && setState({ key, mismatch: false }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return state !== null && state.key === key && state.mismatch;
}
