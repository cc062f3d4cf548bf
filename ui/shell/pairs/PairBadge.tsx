import { pairDisplayName } from './catalogue';
import './pairs.css';

export function PairBadge({ symbol, timeframe }: { symbol: string; timeframe: string }) {
  return (
    <span className="vp-badge">
      <strong>{symbol}</strong>
      <span className="text-fg-secondary">{pairDisplayName(symbol)}</span>
      <span className="text-fg-muted">·</span>
      <span>{timeframe}</span>
    </span>
  );
}
