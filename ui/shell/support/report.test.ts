import { describe, expect, it } from 'vitest';
import { copiedDetails, formatSupportReport, supportEmailBody, type SupportInfo } from './report';

const info: SupportInfo = {
  version: '1.9.0',
  env: 'production',
  os: 'Linux 6.1.0',
  arch: 'x64',
  locale: 'en',
  page: '/journal',
};

describe('formatSupportReport', () => {
  it.each([
    ['production', 'Vantorell 1.9.0'],
    ['test', 'Vantorell 1.9.0 (Test)'],
    ['development', 'Vantorell 1.9.0 (Dev)'],
  ])('names the %s flavour in the first line', (env, first) => {
    expect(formatSupportReport({ ...info, env }).split('\n')[0]).toBe(first);
  });

  it('has exactly four lines without an error, and "/" for an empty page', () => {
    expect(formatSupportReport({ ...info, page: '' })).toBe(
      'Vantorell 1.9.0\nLinux 6.1.0 · x64\nLanguage: en\nPage: /',
    );
  });

  it('adds the trimmed error, keeping its inner lines, and drops a blank one', () => {
    expect(formatSupportReport({ ...info, error: '  TypeError: x\n    at y  ' })).toBe(
      'Vantorell 1.9.0\nLinux 6.1.0 · x64\nLanguage: en\nPage: /journal\nTypeError: x\n    at y',
    );
    expect(formatSupportReport({ ...info, error: '   \n ' }).split('\n')).toHaveLength(4);
  });
});

describe('support e-mail and copied details', () => {
  it('asks three questions, then the report under a marked line', () => {
    expect(supportEmailBody('R1\nR2')).toBe(
      [
        'What happened?',
        '',
        '',
        'What did you expect to happen?',
        '',
        '',
        'How can we make it happen again? (steps)',
        '',
        '',
        '— Details for support, no journal data —',
        'R1',
        'R2',
      ].join('\n'),
    );
  });

  it('puts the support address and an empty line before copied details', () => {
    expect(copiedDetails('R')).toBe('support@vantorell.com\n\nR');
  });
});
