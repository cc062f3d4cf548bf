import { describe, expect, it, vi } from 'vitest';
import {
  getAvailableUpdate,
  parseReleaseDate,
  setAvailableUpdate,
  subscribeAvailableUpdate,
  toAvailableUpdate,
  toUpdateStatus,
  updateErrorKind,
} from './updateStore';

describe('update replies', () => {
  it.each([
    [{ latest: '2.0.0', url: 'u', date: '2026-12-01', installInApp: true }, { version: '2.0.0', url: 'u', date: '2026-12-01', installInApp: true }],
    [{ latest: '2.0.0', url: 'u', date: null }, { version: '2.0.0', url: 'u', date: null, installInApp: false }],
    [{ latest: '2.0.0', url: '', date: '2026-12-01', installInApp: true }, null],
    [{ latest: null, url: null, date: null, installInApp: false }, null],
  ])('toAvailableUpdate %o', (reply, expected) => {
    expect(toAvailableUpdate(reply)).toEqual(expected);
  });

  it.each([
    ['2026-12-01', new Date(2026, 11, 1)],
    ['2026-13-45', new Date(2026, 12, 45)],
    ['2026-1-01', null],
    ['2026/12/01', null],
    [' 2026-12-01', null],
    [null, null],
  ])('parseReleaseDate %s', (text, expected) => {
    expect(parseReleaseDate(text)).toEqual(expected);
  });

  it('needs a readable date to call a release available', () => {
    const now = new Date(2026, 11, 14, 9, 30);
    expect(toUpdateStatus({ latest: '2.0.0', url: 'u', date: '2026-12-01', installInApp: true }, now)).toEqual({
      kind: 'available', version: '2.0.0', date: new Date(2026, 11, 1), url: 'u', installInApp: true,
    });
    expect(toUpdateStatus({ latest: '2.0.0', url: 'u', date: '2026-12-01', installInApp: false }, now)).toEqual({
      kind: 'available', version: '2.0.0', date: new Date(2026, 11, 1), url: 'u',
    });
    expect(toUpdateStatus({ latest: '2.0.0', url: 'u', date: 'soon' }, now)).toEqual({ kind: 'latest', checkedAt: now });
    expect(toUpdateStatus({ latest: null, url: null, date: null }, now)).toEqual({ kind: 'latest', checkedAt: now });
  });

  it('tells only the exact text "offline" apart', () => {
    expect(updateErrorKind('offline')).toBe('offline');
    expect(updateErrorKind('update server answered 404 Not Found')).toBe('server');
    expect(updateErrorKind(' offline')).toBe('server');
    expect(updateErrorKind(new Error('offline'))).toBe('server');
  });
});

describe('available-update store', () => {
  it('notifies only when the update changes', () => {
    const heard = vi.fn();
    const stop = subscribeAvailableUpdate(heard);
    const update = { version: '2.0.0', url: 'u', date: '2026-12-01', installInApp: true };
    setAvailableUpdate(null);
    expect(heard).not.toHaveBeenCalled();
    setAvailableUpdate(update);
    setAvailableUpdate({ ...update });
    expect(heard).toHaveBeenCalledTimes(1);
    setAvailableUpdate({ ...update, installInApp: false });
    expect(heard).toHaveBeenCalledTimes(2);
    setAvailableUpdate(null);
    expect(heard).toHaveBeenCalledTimes(3);
    expect(getAvailableUpdate()).toBeNull();
    stop();
    setAvailableUpdate(update);
    expect(heard).toHaveBeenCalledTimes(3);
    setAvailableUpdate(null);
  });
});
