// Reads a number typed with a decimal comma or point, with or without
// thousands separators. Built on a strict pattern rather than Number() or
// parseFloat, which accept "", "0x10" or "12abc".
const plainDecimal = /^[+-]?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

export function parseDecimal(typed: string): number | null {
  let text = typed.replace(/\s+/g, '');
  if (text === '') return null;
  const comma = text.lastIndexOf(',');
  const point = text.lastIndexOf('.');
  if (comma >= 0 && point >= 0) {
    // The separator written last is the decimal one.
    const [decimal, thousands] = comma > point ? [',', '.'] : ['.', ','];
    text = text.split(thousands).join('').replace(decimal, '.');
  } else if (comma >= 0 || point >= 0) {
    const sep = comma >= 0 ? ',' : '.';
    const parts = text.split(sep);
    text = parts.length > 2 ? parts.join('') : parts.join('.');
  }
  if (!plainDecimal.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}
