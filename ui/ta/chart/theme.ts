// Chart colours from the theme, and a counter that moves whenever the theme
// may have changed, so charts rebuild with the new colours.
import { useEffect, useState } from 'react';

export type ChartTone = 'bull' | 'bear' | 'neutral';

export interface ThemeChartColors {
  bull: string;
  bear: string;
  line: string;
  muted: string;
  primary: string;
  font: string;
}

export const chartTones: Record<ChartTone, { fill: string; stroke: string; label: string }> = {
  bull: { fill: 'fill-bull/12', stroke: 'stroke-bull', label: 'bg-bull-fill text-on-accent' },
  bear: { fill: 'fill-bear/12', stroke: 'stroke-bear', label: 'bg-bear-fill text-on-accent' },
  neutral: { fill: 'fill-fg-muted/10', stroke: 'stroke-fg-muted', label: 'border border-line bg-surface text-fg-secondary' },
};

export const bandTones: Record<ChartTone, string> = {
  bull: 'bg-bull/12 border-bull',
  bear: 'bg-bear/12 border-bear',
  neutral: 'bg-fg-muted/10 border-fg-muted',
};

/** Read at the moment of the call, so a theme switch is seen by the next build. */
export function themeChartColors(): ThemeChartColors {
  const style = getComputedStyle(document.documentElement);
  const token = (name: string) => style.getPropertyValue(name).trim();
  return {
    bull: token('--bull'),
    bear: token('--bear'),
    line: token('--line'),
    muted: token('--fg-muted'),
    primary: token('--primary'),
    // The page's font is set on the body (the root has none of its own, so
    // the root would give the browser's serif default).
    font: getComputedStyle(document.body).fontFamily,
  };
}

export function useThemeVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    const observer = new MutationObserver(bump);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    const media = window.matchMedia('(prefers-color-scheme: dark)');
    media.addEventListener('change', bump);
    return () => {
      observer.disconnect();
      media.removeEventListener('change', bump);
    };
  }, []);
  return version;
}
