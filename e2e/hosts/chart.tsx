// Hosts the price chart alone: 30 hourly candles, three empty future slots,
// the shade from the first candle, in a fixed box.
import { createRoot } from 'react-dom/client';
import '../../ui/app/texts';
import { I18nProvider } from '../../ui/i18n/I18nProvider';
import { PriceChart, type ChartBar } from '../../ui/ta/chart';
import '../../ui/shell/styles/main.css';
import './chart.css';

const start = Date.UTC(2026, 2, 2, 0) / 1000;
const bars: ChartBar[] = Array.from({ length: 30 }, (_, i) => {
  const open = 2000 + Math.sin(i / 3) * 10;
  const close = open + (i % 2 === 0 ? 3 : -3);
  return { ts: start + i * 3600, open, high: Math.max(open, close) + 2, low: Math.min(open, close) - 2, close };
});

createRoot(document.getElementById('root')!).render(
  <I18nProvider>
    <div style={{ width: 820, height: 320 }}>
      <PriceChart bars={bars} futureSlots={3} shadeFrom={0} symbol="XAUUSD" className="host-chart" />
    </div>
  </I18nProvider>,
);
