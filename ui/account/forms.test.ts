import { describe, expect, it } from 'vitest';
import { codeAfterBackspace, completesCode, codeAfterInput, codeAfterPaste, formatCountdown, isEmail, passwordStrength } from './forms';

describe('passwordStrength', () => {
  it.each([
    ['', 0],
    ['abc', 1],
    ['abcdef1', 1],
    ['abcdefgh', 2],
    ['12345678', 2],
    ['abcdefg1', 3],
    ['abcdefg1!', 4],
    ['abcdefghijk1', 4],
    ['abcdéfg1', 3],
    ['éééééééé', 2],
    // Letters outside the basic plane count once, though each takes two UTF-16 units.
    ['abc𝒜𝒜𝒜1', 1],
    ['abcd𝒜𝒜𝒜𝒜1', 3],
  ])('%j → %i', (password, strength) => {
    expect(passwordStrength(password)).toBe(strength);
  });
});

describe('isEmail', () => {
  it.each([
    ['trader@example.com', true],
    ['  trader@example.com  ', true],
    ['trader@sub.example.co.id', true],
    ['trader@example', false],
    ['trader @example.com', false],
    ['trader@@example.com', false],
    ['@example.com', false],
    ['trader@example.', false],
    ['', false],
  ])('%j → %s', (text, valid) => {
    expect(isEmail(text)).toBe(valid);
  });
});

describe('formatCountdown', () => {
  it.each([
    [60, '1:00'],
    [59, '0:59'],
    [5, '0:05'],
    [0, '0:00'],
    [125, '2:05'],
  ])('%i → %s', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });
});

describe('code boxes', () => {
  it.each([
    // value, box, what the box now holds, new value, box focused next
    ['', 0, '4', '4', 1],
    ['12', 2, '3', '123', 3],
    ['12345', 5, '6', '123456', 5],
    ['123456', 2, '9', '129456', 3],
    ['123456', 2, '', '12456', null],
    ['12', 1, 'x', '1', null],
    ['12', 1, '2a', '12', null],
    // Typed over a filled box without selecting it: the new digit replaces the old one.
    ['123', 1, '27', '17', 2],
    // Pasted into a box: the digits before the box stay, the pasted ones follow.
    ['12', 2, '3456', '123456', 5],
    ['12', 1, '987654', '987654', 5],
    ['', 0, '1234567', '123456', 5],
  ])('%j, box %i holding %j → %j, focus %s', (value, box, text, next, focus) => {
    expect(codeAfterInput(value, box, text)).toEqual({ value: next, focus });
  });

  it.each([
    ['Your code: 123-456.', '', '123456', 5],
    ['code 12', '999999', '12', 2],
    ['no digits', '12', '12', null],
  ])('paste of %j over %j → %j, focus %s', (pasted, value, next, focus) => {
    expect(codeAfterPaste(value, pasted)).toEqual({ value: next, focus });
  });

  it.each([
    ['123', 3, { value: '12', focus: 2 }],
    ['123', 2, null],
    ['', 0, null],
  ])('backspace in %j at box %i → %j', (value, box, edit) => {
    expect(codeAfterBackspace(value, box)).toEqual(edit);
  });
});

describe('completesCode', () => {
  it.each([
    ['12345', '123456', true],
    ['', '123456', true],
    ['123456', '923456', false],
    ['123456', '123459', true],
    ['123456', '654321', true],
    ['123456', '123456', false],
    ['1234', '12345', false],
  ])('%j → %j: %s', (before, after, complete) => {
    expect(completesCode(before, after)).toBe(complete);
  });
});
