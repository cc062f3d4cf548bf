import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import type { TextTable } from '../i18n/types';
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

  it('hold the shell texts whose keys are built from data', () => {
    const shell = contributions.shell.en;
    for (const key of ['support.email', 'support.email.subject', 'settings.textSize.1', 'settings.textSize.1.25', 'settings.session.NEW_YORK']) {
      expect(shell[key], key).toBeTypeOf('string');
    }
  });
});

// The look-ups and where their key sits among the arguments; the plural
// ones take a stem that names a `.one`/`.other` pair.
const lookUps: Record<string, { at: number; plural: boolean }> = {
  t: { at: 0, plural: false },
  translate: { at: 0, plural: false },
  translateIn: { at: 1, plural: false },
  tn: { at: 0, plural: true },
  translatePlural: { at: 0, plural: true },
  translatePluralIn: { at: 1, plural: true },
};

const ui = fileURLToPath(new URL('..', import.meta.url));
const keyLike = /^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+)+$/;
const isTextModule = (path: string) => /(^|\/)texts(_\w+)?\.ts$|^i18n\/(en|id)\.ts$/.test(path);

function codeFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (name === 'dist' || name === 'node_modules') continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) codeFiles(path, out);
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !isTextModule(relative(ui, path))) out.push(path);
  }
  return out;
}

/** The texts an expression can give: both arms of a choice, both sides of a fallback. */
function possibleKeys(node: ts.Expression): ts.Expression[] {
  if (ts.isParenthesizedExpression(node) || ts.isAsExpression(node) || ts.isNonNullExpression(node)) return possibleKeys(node.expression);
  if (ts.isConditionalExpression(node)) return [...possibleKeys(node.whenTrue), ...possibleKeys(node.whenFalse)];
  if (ts.isBinaryExpression(node) && [ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.BarBarToken].includes(node.operatorToken.kind)) {
    return [...possibleKeys(node.left), ...possibleKeys(node.right)];
  }
  return [node];
}

/** A key built in a template, as a pattern: the fixed parts kept, each inserted value any text. */
function templatePattern(node: ts.TemplateExpression): RegExp {
  const quote = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^${quote(node.head.text)}${node.templateSpans.map((span) => `.+${quote(span.literal.text)}`).join('')}$`);
}

interface KeyUses {
  /** Keys the code names outright, with where; a plural stem stands for its pair. */
  keys: { key: string; plural: boolean; at: string }[];
  /** Keys the code puts together at a look-up, with where. */
  patterns: { pattern: RegExp; plural: boolean; at: string }[];
}

/**
 * Every text key the interface's code uses. At a look-up the key argument is
 * read whatever it says; elsewhere (key tables, labels handed to a look-up
 * later) a text counts as a key when it looks like one and starts with a
 * namespace of the tables. A text bound straight to a constant names
 * something of its own (a storage slot) and is left out.
 */
function keyUses(namespaces: ReadonlySet<string>): KeyUses {
  const uses: KeyUses = { keys: [], patterns: [] };
  for (const file of codeFiles(ui)) {
    const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const where = (node: ts.Node) => `${relative(ui, file)}:${source.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
    const atLookUp = new Set<ts.Node>();
    const visit = (node: ts.Node): void => {
      if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return;
      if (ts.isCallExpression(node)) {
        const callee = ts.isIdentifier(node.expression) ? node.expression.text : ts.isPropertyAccessExpression(node.expression) ? node.expression.name.text : '';
        const lookUp = Object.hasOwn(lookUps, callee) ? lookUps[callee] : undefined;
        const argument = lookUp && node.arguments[lookUp.at];
        if (lookUp && argument) {
          for (const key of possibleKeys(argument)) {
            if (ts.isStringLiteral(key) || ts.isNoSubstitutionTemplateLiteral(key)) {
              uses.keys.push({ key: key.text, plural: lookUp.plural, at: where(key) });
              atLookUp.add(key);
            } else if (ts.isTemplateExpression(key)) {
              uses.patterns.push({ pattern: templatePattern(key), plural: lookUp.plural, at: where(key) });
            }
          }
        }
      }
      if (
        (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) &&
        !atLookUp.has(node) &&
        keyLike.test(node.text) &&
        namespaces.has(node.text.split('.')[0]) &&
        !ts.isVariableDeclaration(node.parent) &&
        !(ts.isPropertyAssignment(node.parent) && node.parent.name === node)
      ) {
        uses.keys.push({ key: node.text, plural: false, at: where(node) });
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return uses;
}

describe('text keys the code uses', () => {
  const namespaces = new Set(Object.keys(englishTexts).map((key) => key.split('.')[0]));
  const uses = keyUses(namespaces);
  const languages: [string, TextTable][] = [
    ['English', englishTexts],
    ['Indonesian', indonesianTexts],
  ];
  // A key named outside a look-up may be a plural stem handed to one later.
  const has = (table: TextTable, key: string, plural: boolean) =>
    (!plural && key in table) || (`${key}.one` in table && `${key}.other` in table);

  it.each(languages)('every key named in the code is in the %s table', (_language, table) => {
    // The scan reads the look-ups: it finds the many keys the pages name.
    expect(uses.keys.length).toBeGreaterThan(500);
    expect(uses.keys.filter((use) => !has(table, use.key, use.plural)).map((use) => `${use.key} (${use.at})`)).toEqual([]);
  });

  it.each(languages)('every key put together in the code matches a text of the %s table', (_language, table) => {
    expect(uses.patterns.length).toBeGreaterThan(50);
    const keys = Object.keys(table);
    const unmatched = uses.patterns.filter(({ pattern, plural }) => !keys.some((key) => pattern.test(plural ? key.replace(/\.(one|other)$/, '') : key)));
    expect(unmatched.map((use) => `${use.pattern} (${use.at})`)).toEqual([]);
  });
});
