import { describe, expect, it } from 'vitest';
import { contributions, englishTexts, indonesianTexts } from './texts';

const placeholders = (text: string) => [...new Set(text.match(/\{[A-Za-z0-9_]+\}/g) ?? [])].sort();

describe('text tables', () => {
  it('hold the same keys in both languages, in every contribution', () => {
    for (const [name, part] of Object.entries(contributions)) {
      expect(Object.keys(part.id).sort(), name).toEqual(Object.keys(part.en).sort());
    }
    expect(Object.keys(indonesianTexts).sort()).toEqual(Object.keys(englishTexts).sort());
  });

  it('never define a key in two contributions', () => {
    const owner = new Map<string, string>();
    for (const [name, part] of Object.entries(contributions)) {
      for (const key of Object.keys(part.en)) {
        expect(owner.get(key), `${key} in ${name}`).toBeUndefined();
        owner.set(key, name);
      }
    }
  });

  it('carry the same placeholders in both languages', () => {
    for (const key of Object.keys(englishTexts)) {
      expect(placeholders(indonesianTexts[key]), key).toEqual(placeholders(englishTexts[key]));
    }
  });

  it('keep plural stems as .one/.other pairs only, with {count} in .other', () => {
    const keys = new Set(Object.keys(englishTexts));
    const stems = [...keys].filter((k) => k.endsWith('.one') || k.endsWith('.other')).map((k) => k.replace(/\.(one|other)$/, ''));
    expect(stems.length).toBeGreaterThan(0);
    for (const stem of stems) {
      expect(keys.has(`${stem}.one`) && keys.has(`${stem}.other`), stem).toBe(true);
      expect(keys.has(stem), stem).toBe(false);
      expect(englishTexts[`${stem}.other`], stem).toContain('{count}');
    }
  });

  it('hold single-line, non-empty texts (auth.pitch alone may break its line)', () => {
    for (const table of [englishTexts, indonesianTexts]) {
      for (const [key, text] of Object.entries(table)) {
        expect(text.trim().length, key).toBeGreaterThan(0);
        if (key !== 'auth.pitch') expect(text, key).not.toMatch(/[\r\n]/);
      }
    }
  });

  it('hold every key the shell pages use', () => {
    const shell = contributions.shell.en;
    expect(Object.keys(shell)).toHaveLength(172);
    for (const key of ['support.email', 'support.email.subject', 'settings.textSize.1', 'settings.textSize.1.25', 'settings.session.NEW_YORK']) {
      expect(shell[key], key).toBeTypeOf('string');
    }
  });
});
