#!/usr/bin/env node
// Keeps the interface's imports pointing down. Each top-level folder of ui/
// sits on a layer; a module may import its own folder and the layers below,
// never a layer above, and a page never imports another page: what two pages
// share moves down, what composes pages moves up to ui/app/. A cycle between
// folders of one layer is refused too, so the ground stays a ground. Tests may
// reach wherever their set-up lives; code that is not a test may not use the
// helpers that start the core for tests.
//
// Usage: node tools/check_imports.mjs [ui folder]   (exit 1 on any fault)
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { folderCycles } from './folder_cycles.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = resolve(process.argv[2] ?? join(repo, 'ui'));

// Highest first. Folders of one row may not import each other when the row
// says `apart`.
const layers = [
  { name: 'composition', folders: ['app'] },
  {
    name: 'page',
    folders: ['account', 'journal', 'timeline', 'analysis', 'chat', 'market', 'backup', 'update', 'ai', 'settings'],
    apart: true,
  },
  // What several pages share: technical analysis and chart maths, the
  // screenshots with their upload, picking and viewing, and the trades with
  // their rules.
  { name: 'shared', folders: ['ta', 'screenshots', 'trades'] },
  { name: 'shell', folders: ['shell'] },
  // The bridge to the core, the database channel over it, and the texts.
  { name: 'ground', folders: ['i18n', 'db', 'bridge'] },
];
// Helpers that start the real core for tests: only test code may use them.
const testSupport = 'test';

const layerOf = new Map(layers.flatMap((layer, rank) => layer.folders.map((f) => [f, { ...layer, rank }])));

const isTestCode = (file) =>
  /\.(test|zones)\.tsx?$/.test(file) || file.split('/').includes('testing') || file.startsWith(`${testSupport}/`);

function sources(dir, out = []) {
  for (const name of readdirSync(dir)) {
    if (name === 'dist' || name === 'node_modules') continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(tsx?|css)$/.test(name)) out.push(path);
  }
  return out;
}

/** Every relative import of a file, with its line: static, re-export, dynamic, glob, asset URL, CSS @import. */
function importsOf(path) {
  const text = readFileSync(path, 'utf8');
  const lineAt = (offset) => text.slice(0, offset).split('\n').length;
  const found = [];
  if (path.endsWith('.css')) {
    for (const m of text.matchAll(/@import\s+(?:url\()?\s*['"]([^'"]+)['"]/g)) found.push({ spec: m[1], line: lineAt(m.index) });
  } else {
    // A full parse: the light pre-processor loses its place after some
    // template literals and would miss the imports below them.
    const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
    const add = (node) => found.push({ spec: node.text, line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1 });
    const visit = (node) => {
      if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
        add(node.moduleSpecifier);
      } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments.length > 0 && ts.isStringLiteralLike(node.arguments[0])) {
        add(node.arguments[0]);
      } else if (ts.isCallExpression(node) && /^import\.meta\.glob(Eager)?$/.test(node.expression.getText(source))) {
        // Vite's glob import loads every file a pattern names: the folder is
        // the pattern's fixed part, up to its first wildcard.
        const first = node.arguments[0];
        const patterns = first && ts.isArrayLiteralExpression(first) ? first.elements : first ? [first] : [];
        for (const p of patterns) {
          if (!ts.isStringLiteralLike(p)) {
            found.push({ spec: '', line: source.getLineAndCharacterOfPosition(p.getStart()).line + 1, unread: p.getText(source) });
            continue;
          }
          if (p.text.startsWith('!')) continue; // an exclusion loads nothing
          const fixed = p.text.slice(0, p.text.search(/[*?{[]|$/));
          const folder = fixed.endsWith('/') ? fixed : fixed.slice(0, fixed.lastIndexOf('/') + 1);
          // A pattern from the root of the app is read from ui/.
          const spec = folder.startsWith('/') ? relative(dirname(path), join(ui, folder)) || '.' : folder;
          found.push({ spec: spec.startsWith('.') ? spec : `./${spec}`, line: source.getLineAndCharacterOfPosition(p.getStart()).line + 1, glob: p.text });
        }
      } else if (
        ts.isNewExpression(node) &&
        ts.isIdentifier(node.expression) &&
        node.expression.text === 'URL' &&
        node.arguments?.length === 2 &&
        ts.isStringLiteralLike(node.arguments[0]) &&
        node.arguments[1].getText(source) === 'import.meta.url'
      ) {
        add(node.arguments[0]);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return found.filter((f) => f.unread !== undefined || f.spec.startsWith('.'));
}

/** The file an import names, so a folder import lands in the folder's index. */
function target(from, spec) {
  const base = resolve(dirname(from), spec);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')];
  return candidates.find((c) => existsSync(c) && statSync(c).isFile()) ?? base;
}

const topFolder = (rel) => (rel.includes('/') ? rel.split('/')[0] : null);
const posix = (p) => p.split(sep).join('/');

const faults = [];
const folderEdges = new Map(); // folder -> Map(folder -> first place it is imported)

for (const path of sources(ui)) {
  const file = posix(relative(ui, path));
  const from = topFolder(file);
  if (!from) continue; // configs at the root of ui/
  const fromLayer = layerOf.get(from);
  if (!fromLayer && from !== testSupport) {
    faults.push(`${file}: folder ui/${from}/ is on no layer; add it to the table in tools/check_imports.mjs`);
    continue;
  }
  for (const { spec, line, glob, unread } of importsOf(path)) {
    if (unread !== undefined) {
      faults.push(`${file}:${line} imports a glob built at run time (${unread}): write the pattern, so the check sees what it loads`);
      continue;
    }
    const rel = posix(relative(ui, target(path, spec)));
    const where = glob === undefined ? `${file}:${line} imports '${spec}'` : `${file}:${line} imports the glob '${glob}'`;
    // A glob whose fixed part stops at ui/ itself reaches every folder.
    if (glob !== undefined && rel === '') {
      faults.push(`${where}: the pattern reaches every folder of ui/; name the folder it reads`);
      continue;
    }
    if (rel.startsWith('..')) continue;
    // A glob names a folder, which is its own top folder when it is one.
    const to = glob !== undefined ? rel.split('/')[0] : topFolder(rel);
    if (!to || to === from) continue;
    if (to === testSupport) {
      if (!isTestCode(file)) faults.push(`${where}: ui/${testSupport}/ starts the core for tests and is for test code only`);
      continue;
    }
    // Tests set up what they need through whichever data layer owns it; the
    // layering is the product's own structure.
    if (from === testSupport || isTestCode(file)) continue;
    const toLayer = layerOf.get(to);
    if (!toLayer) continue; // reported where that folder's own files are read
    if (toLayer.rank < fromLayer.rank) {
      faults.push(`${where}: ${fromLayer.name} folder ui/${from}/ reaches up into ${toLayer.name} folder ui/${to}/`);
      continue;
    }
    if (toLayer.rank === fromLayer.rank && fromLayer.apart) {
      faults.push(`${where}: page folder ui/${from}/ imports page folder ui/${to}/; move what both use down, or compose them in ui/app/`);
      continue;
    }
    // Only imports allowed so far can still close a cycle nothing above names.
    if (!folderEdges.has(from)) folderEdges.set(from, new Map());
    if (!folderEdges.get(from).has(to)) folderEdges.get(from).set(to, where);
  }
}

for (const { folders, links } of folderCycles(folderEdges)) {
  faults.push(
    `folders import each other in a cycle: ${folders.map((f) => `ui/${f}/`).join(', ')}\n${links.map((where) => `    ${where}`).join('\n')}`,
  );
}

if (faults.length) {
  console.error(`Interface imports break the layering (${faults.length}):`);
  for (const f of faults) console.error(`  ${f}`);
  process.exit(1);
}
console.log('interface imports: each folder imports its own layer or below');
