import { describe, expect, it } from 'vitest';
import {
  csvBarWallTime,
  csvBarsToUtc,
  decodeExportBytes,
  decodeExportChunks,
  guessTimeframe,
  parseMt5Csv,
  symbolTimeframeFromFileName,
  type CsvBar,
} from './mt5Csv';

const HEADER = '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>';
const line = (date: string, time: string, close = '1.2345') => `${date}\t${time}\t1.2340\t1.2350\t1.2330\t${close}\t120\t0\t5`;

describe('parseMt5Csv', () => {
  it.each([
    ['blank lines only', ' \n\r\n\t\n', 'empty'],
    ['a header without CLOSE', '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\n2024.01.02\t10:00\t1\t2\t0', 'header'],
    ['a header and nothing else', `${HEADER}\r\n`, 'rows'],
    ['only unreadable lines', `${HEADER}\n02.01.2024\t10:00\t1\t2\t0\t1\t5`, 'rows'],
  ])('fails on %s', (_name, text, code) => {
    expect(() => parseMt5Csv(text)).toThrowError(new Error(code));
  });

  it('reads the terminal export: BOM, tab separator, CR LF, TICKVOL, extra columns', () => {
    const { bars, skipped } = parseMt5Csv(`\uFEFF${HEADER}\r\n${line('2024.01.02', '10:00')}\r\n\r\n`);
    expect(skipped).toBe(0);
    expect(bars).toEqual([{ date: '2024.01.02', time: '10:00', open: 1.234, high: 1.235, low: 1.233, close: 1.2345, tickVolume: 120 }]);
  });

  it('splits a header with both a tab and ";" at tabs, and finds <tickvol> with blanks around it', () => {
    const { bars } = parseMt5Csv('<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t <tickvol> \t<A;B>\n2024.01.02\t10:00\t1\t2\t0.5\t1.5\t77\t1;2');
    expect(bars[0].tickVolume).toBe(77);
  });

  it.each([
    ['a volume', '77', 77],
    ['an empty volume cell', '', 0],
    ['an unreadable volume', 'n/a', null],
    ['no volume cell at the end of the line', undefined, null],
  ])('reads the tick volume of %s', (_name, cell, expected) => {
    const cells = ['2024.01.02', '10:00', '1', '2', '0.5', '1.5', ...(cell === undefined ? [] : [cell])];
    const { bars } = parseMt5Csv(`<DATE>;<TIME>;<OPEN>;<HIGH>;<LOW>;<CLOSE>;<TICKVOL>\n${cells.join(';')}`);
    expect(bars[0].tickVolume).toBe(expected);
  });

  it('reads the comma form without TIME: bars at 00:00, no tick volume', () => {
    const { bars } = parseMt5Csv('DATE,OPEN,HIGH,LOW,CLOSE\n2024-01-02,1,2,0.5,1.5\n');
    expect(bars).toEqual([{ date: '2024-01-02', time: '00:00', open: 1, high: 2, low: 0.5, close: 1.5, tickVolume: null }]);
  });

  it('keeps readable dates and counts the lines it cannot read', () => {
    const text = [
      HEADER,
      line('2024-01-02', '10:00'),
      line('2024/01/02', '11:00'),
      line('2024.01-02', '12:00'),
      line('2024.1.2', '13:00'),
      line('02.01.2024', '14:00'),
      line('2024.01.02', '15:00', '1,2345'),
      line('2024.01.02', '16:00', '0x1A'),
      line('2024.01.02', '17:00', ''),
      line('2024.02.30', '18:00'),
      line('2024.01.02', '25:00'),
      line('2024.01.02', 'noon'),
      line('2024.01.02', '19:00', '-1.5e-3'),
    ].join('\n');
    const { bars, skipped } = parseMt5Csv(text);
    expect(bars.map((b) => b.date)).toEqual(['2024-01-02', '2024/01/02', '2024.01-02', '2024.01.02']);
    expect(bars[3].close).toBe(-0.0015);
    expect(skipped).toBe(8);
  });
});

describe('price cells', () => {
  // The plain decimal notation a price cell must have, as a pattern.
  const PLAIN = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
  it.each(['1.10234', '-1.5e-3', '+2', '.5', '5.', '1E+7', '0.0', '', ' ', '.', '-', '+.', '1e', '1e+', 'e5', '0x1A', '1,2', '1.2.3', '1e5.5', '١٢', 'Infinity', '1_000', '--1', '0b1', '0o7'])(
    '%j is read only in plain decimal notation',
    (cell) => {
      const text = `${HEADER}\n${line('2024.01.02', '10:00', cell)}`;
      const read = (() => {
        try {
          return parseMt5Csv(text).bars.length === 1;
        } catch {
          return false;
        }
      })();
      expect(read).toBe(PLAIN.test(cell.trim()) && Number.isFinite(Number(cell)));
    },
  );
});

describe('bars to candles', () => {
  const bar = (date: string, time: string, close: number): CsvBar => ({ date, time, open: 1, high: 2, low: 0, close, tickVolume: null });

  it.each([
    ['2024.01.02', '10:30:59', Date.UTC(2024, 0, 2, 10, 30)],
    ['2024-03-31', '7:5', Date.UTC(2024, 2, 31, 7, 5)],
    ['2024/12/01', '9', Date.UTC(2024, 11, 1, 9)],
    ['2024.12.01', ':15', Date.UTC(2024, 11, 1, 0, 15)],
    ['2024.01.02', '', Date.UTC(2024, 0, 2)],
  ])('reads %s %s as its wall clock, seconds ignored', (date, time, expected) => {
    expect(csvBarWallTime(bar(date, time, 1))).toBe(expected);
  });

  it('keeps one candle per time, the later row winning, in ascending order', () => {
    const candles = csvBarsToUtc([bar('2024.01.02', '11:00', 1), bar('2024.01.02', '10:00', 2), bar('2024.01.02', '11:00', 3)], 'utc+2');
    expect(candles.map((c) => [c.ts, c.close])).toEqual([
      [Date.UTC(2024, 0, 2, 8) / 1000, 2],
      [Date.UTC(2024, 0, 2, 9) / 1000, 3],
    ]);
  });
});

describe('what the file itself says', () => {
  it.each([
    ['EURUSD_M15_202401020000_202402020000.csv', { symbol: 'EURUSD', timeframe: 'M15' }],
    ['xauusd.m-h1.CSV', { symbol: 'XAUUSD', timeframe: 'H1' }],
    ['export.csv', { symbol: null, timeframe: null }],
    ['BTCUSD H4.txt', { symbol: null, timeframe: 'H4' }],
  ])('%s', (name, expected) => {
    expect(symbolTimeframeFromFileName(name)).toEqual(expected);
  });

  it('guesses the timeframe from the most frequent spacing, the first met on a tie', () => {
    const at = (...ts: number[]) => ts.map((t) => ({ ts: t }));
    expect(guessTimeframe(at(0, 900, 1800, 2700, 6300))).toBe('M15');
    expect(guessTimeframe(at(0, 3600, 4500, 8100, 9000))).toBe('H1');
    expect(guessTimeframe(at(0, 60, 120))).toBeNull();
    expect(guessTimeframe(at(0))).toBeNull();
  });
});

describe('decodeExportBytes', () => {
  const text = '<DATE>\t<TIME>\n';
  const utf16le = (s: string) => new Uint8Array(Buffer.from(s, 'utf16le'));
  const utf16be = (s: string) => {
    const le = utf16le(s);
    for (let i = 0; i + 1 < le.length; i += 2) [le[i], le[i + 1]] = [le[i + 1], le[i]];
    return le;
  };
  it.each([
    ['UTF-16 LE with a BOM', new Uint8Array([0xff, 0xfe, ...utf16le(text)])],
    ['UTF-16 LE without one', utf16le(text)],
    ['UTF-16 BE with a BOM', new Uint8Array([0xfe, 0xff, ...utf16be(text)])],
    ['UTF-8 with a BOM', new Uint8Array([0xef, 0xbb, 0xbf, ...Buffer.from(text)])],
    ['plain UTF-8', new Uint8Array(Buffer.from(text))],
  ])('%s', (_name, bytes) => {
    expect(decodeExportBytes(bytes)).toBe(text);
  });

  it('turns bytes that do not decode into replacement characters', () => {
    expect(decodeExportBytes(new Uint8Array([0x41, 0xff, 0x42]))).toBe('A\uFFFDB');
  });
});

describe('decodeExportChunks', () => {
  // A header, a bar with a character outside ASCII, in the three encodings.
  const text = '<DATE>\t<TIME>\n2024.03.11\t10:00 é€\n';
  const utf16le = (s: string) => new Uint8Array(Buffer.from(s, 'utf16le'));
  const encodings: Array<[string, Uint8Array]> = [
    ['UTF-16 LE with a BOM', new Uint8Array([0xff, 0xfe, ...utf16le(text)])],
    ['UTF-16 LE without one', utf16le(text)],
    ['UTF-8 with a BOM', new Uint8Array([0xef, 0xbb, 0xbf, ...Buffer.from(text)])],
    ['plain UTF-8', new Uint8Array(Buffer.from(text))],
  ];
  const cut = (bytes: Uint8Array, size: number) => {
    const pieces: Uint8Array[] = [];
    for (let k = 0; k < bytes.length; k += size) pieces.push(bytes.slice(k, k + size));
    return pieces;
  };
  // Pieces of one, two and three bytes cut the byte-order mark, the code
  // units and the multi-byte characters at every place.
  it.each(encodings.flatMap(([name, bytes]) => [1, 2, 3, 7].map((size) => ({ name, bytes, size }))))(
    '$name in pieces of $size bytes reads as it does whole',
    async ({ bytes, size }) => {
      expect(await decodeExportChunks(cut(bytes, size))).toBe(text);
    },
  );

  it('reads a file shorter than the four bytes that tell the encoding', async () => {
    expect(await decodeExportChunks([new Uint8Array([0x41]), new Uint8Array([0x42])])).toBe('AB');
    expect(await decodeExportChunks([])).toBe('');
  });
});
