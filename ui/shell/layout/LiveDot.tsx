import './layout.css';

export function LiveDot({ size = 6 }: { size?: number }) {
  return <span aria-hidden className="vl-live-dot animate-live-glow" style={{ width: size, height: size }} />;
}
