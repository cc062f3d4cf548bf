export { PriceChart, type PriceChartProps } from './PriceChart';
export { MiniCandleChart, type MiniCandleChartProps } from './MiniCandleChart';
export { themeChartColors, useThemeVersion, chartTones, bandTones, type ChartTone, type ThemeChartColors } from './theme';
export type { ChartBar, ChartLevel, ChartSegment, FutureLabel, ShadeMode } from './types';
