import './layout.css';

import type { CSSProperties } from 'react';

export function LiveDot({ size = 6 }: { size?: number }) {
  // The glow's ring ends 4 px outside the dot, whatever its size.
  const style = { width: size, height: size, '--live-glow-scale': (size + 8) / size } as CSSProperties;
  return <span aria-hidden className="vl-live-dot animate-live-glow" style={style} />;
}
