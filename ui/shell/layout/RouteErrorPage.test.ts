import { describe, expect, it } from 'vitest';
import { describeRouteError } from './RouteErrorPage';

describe('describeRouteError', () => {
  it('tells a missing page from a failure', () => {
    // The router hands error elements a parsed route response, not the raw Response.
    expect(describeRouteError({ status: 404, statusText: 'Not Found', internal: false, data: 'Not Found' })).toEqual({
      notFound: true,
      summary: '404 Not Found',
      stack: '',
    });
    expect(describeRouteError({ status: 500, statusText: 'Oops', internal: false, data: '' }).notFound).toBe(false);
  });

  it('summarises an error object by name and message, with its stack', () => {
    const e = new TypeError('x is undefined');
    const seen = describeRouteError(e);
    expect(seen.notFound).toBe(false);
    expect(seen.summary).toBe('TypeError: x is undefined');
    expect(seen.stack).toBe(e.stack);
  });

  it('converts anything else to text', () => {
    expect(describeRouteError('boom')).toEqual({ notFound: false, summary: 'boom', stack: '' });
    expect(describeRouteError(undefined)).toEqual({ notFound: false, summary: 'undefined', stack: '' });
  });
});
