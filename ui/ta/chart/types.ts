import type { ChartTone } from './theme';

export interface ChartLevel {
  kind: 'line' | 'band';
  from: number;
  to?: number;
  tone: ChartTone;
  label?: string;
}

export interface ChartSegment {
  from: { index: number; price: number };
  to: { index: number; price: number };
}

export interface FutureLabel {
  title: string;
  sub?: string;
}

export type ShadeMode = 'window' | 'after';

export interface ChartBar {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
}
