#!/usr/bin/env node
// Keeps the core's includes pointing down. Each top-level folder of src/ sits
// on a layer, lowest first:
//
//   platform  the machine: secrets, clipboard, folders, links, images
//   shell     hosts, router, command-call types and argument checks, the
//             configuration and flavour as plain values
//   db        the journal's database
//   mt5 screenshots ai chat account backups updates   the subsystems
//   commands  the command table
//   startup   wires everything together
//   main.cpp  the process entry
//
// A file may include its own folder and the layers below, never a layer
// above. The subsystems share a layer and may include each other, but no two
// of them may reach each other in a cycle: what both need moves down or is
// passed in. A folder on no layer is refused, so a new one gets a place.
//
// Includes are read as the compiler reads them: after comments (a directive
// may follow a comment on its line), across continued lines, and an own
// header written in angle brackets counts as ours, since src/ is on the
// include path. An include through a macro is refused: it cannot be followed.
//
// A few system libraries stay behind the folder that wraps them: the desktop
// toolkit (GTK, GDK, WebKitGTK, GLib) in platform/ and shell/, libcurl in
// platform/, SQLite in db/.
//
// Usage: node tools/check_includes.mjs [src folder]   (exit 1 on any fault)
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { folderCycles } from './folder_cycles.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = resolve(process.argv[2] ?? join(repo, 'src'));

// Lowest first.
const layers = [
  { name: 'platform', folders: ['platform'] },
  { name: 'shell', folders: ['shell'] },
  { name: 'db', folders: ['db'] },
  { name: 'subsystem', folders: ['mt5', 'screenshots', 'ai', 'chat', 'account', 'backups', 'updates'] },
  { name: 'commands', folders: ['commands'] },
  { name: 'startup', folders: ['startup'] },
];
// System headers and the only folders that may include them.
const confined = [
  { what: 'the desktop toolkit', header: /^(gtk|gdk|gdk-pixbuf|webkit2|glib|gio)[/.-]/, folders: ['platform', 'shell'] },
  { what: 'libcurl', header: /^curl\//, folders: ['platform'] },
  { what: 'SQLite', header: /^sqlite3\.h$/, folders: ['db'] },
];
// Files directly in src/ (the process entry) sit above every folder.
const root = { name: 'entry', rank: layers.length };

const layerOf = new Map(layers.flatMap((layer, rank) => layer.folders.map((f) => [f, { ...layer, rank }])));

const posix = (p) => p.split(sep).join('/');
const topFolder = (rel) => (rel.includes('/') ? rel.split('/')[0] : null);

function sources(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(h|hpp|c|cc|cpp|in)$/.test(name)) out.push(path);
  }
  return out;
}

/**
 * The file as the preprocessor sees its directives: comments become a space
 * (a block comment keeps its line breaks, so line numbers hold), and a line
 * ending in a backslash joins the next. String and character literals are
 * kept whole, so a `//` or `/*` inside one opens nothing.
 */
function logicalLines(text) {
  let out = '';
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    const next = text[i + 1];
    if (c === '/' && next === '/') {
      // A line comment runs to the end of the line, continued lines included.
      let end = i + 2;
      while (end < n && text[end] !== '\n') end += text[end] === '\\' && text[end + 1] === '\n' ? 2 : 1;
      out += ' ' + '\n'.repeat(text.slice(i, end).split('\n').length - 1);
      i = end;
    } else if (c === '/' && next === '*') {
      const end = text.indexOf('*/', i + 2);
      const body = text.slice(i, end < 0 ? n : end + 2);
      out += ' ' + '\n'.repeat(body.split('\n').length - 1);
      i += body.length;
    } else if (c === '"' && text[i - 1] === 'R' && /\(/.test(text.slice(i + 1, i + 18))) {
      // A raw string runs to its own closing delimiter, over lines too.
      const delimiter = text.slice(i + 1, text.indexOf('(', i + 1));
      const close = text.indexOf(`)${delimiter}"`, i + 1);
      const end = close < 0 ? n : close + delimiter.length + 2;
      out += '""' + '\n'.repeat(text.slice(i, end).split('\n').length - 1);
      i = end;
    } else if (c === '"' || (c === "'" && !/[0-9A-Za-z_]/.test(text[i - 1] ?? ''))) {
      // A quote after a digit or letter is a digit separator (1'000), not a character.
      let j = i + 1;
      while (j < n && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else {
      out += c;
      i += 1;
    }
  }
  // Joined lines keep the number of their first physical line.
  const lines = [];
  out.split('\n').forEach((raw, k) => {
    if (lines.length && lines[lines.length - 1].open) {
      const last = lines[lines.length - 1];
      last.text = last.text.slice(0, -1) + raw;
      last.open = raw.endsWith('\\');
      return;
    }
    lines.push({ text: raw, line: k + 1, open: raw.endsWith('\\') });
  });
  return lines;
}

/**
 * Every include directive of a file with its line: `#include "…"`,
 * `#include <…>`, and an operand that is neither (a macro), which the check
 * cannot follow and so refuses.
 */
function includesOf(path) {
  const found = [];
  for (const { text, line } of logicalLines(readFileSync(path, 'utf8'))) {
    const directive = /^\s*#\s*include(?:_next)?\b\s*(.*)$/.exec(text);
    if (!directive) continue;
    const operand = directive[1].trim();
    const m = /^(?:"([^"]+)"|<([^>]+)>)/.exec(operand);
    if (!m) found.push({ macro: operand, line });
    else if (m[1]) found.push({ spec: m[1], line });
    else found.push({ system: m[2], line });
  }
  return found;
}

/**
 * Where an include lands, relative to src/: a quoted one beside the file
 * first, as the compiler looks, else from src/ (on the include path).
 */
function target(file, spec, angled) {
  const beside = resolve(dirname(file), spec);
  if (!angled && existsSync(beside)) return posix(relative(src, beside));
  return posix(relative(src, resolve(src, spec)));
}

const faults = [];
const folderEdges = new Map(); // folder -> Map(folder -> first place it is included)

for (const path of sources(src)) {
  const file = posix(relative(src, path));
  const from = topFolder(file);
  const fromLayer = from ? layerOf.get(from) : root;
  if (!fromLayer) {
    faults.push(`${file}: folder src/${from}/ is on no layer; add it to the table in tools/check_includes.mjs`);
    continue;
  }
  for (const { spec: quoted, system, macro, line } of includesOf(path)) {
    if (macro !== undefined) {
      faults.push(`${file}:${line} includes ${macro || 'nothing'}: write the path, so the check sees where the include lands`);
      continue;
    }
    // src/ is on the include path, so <shell/app.h> is our own header
    // however it is spelled.
    const spec = system && existsSync(join(src, system)) ? system : quoted;
    if (!spec) {
      const rule = confined.find((c) => c.header.test(system));
      if (rule && !rule.folders.includes(from))
        faults.push(`${file}:${line} includes <${system}>: ${rule.what} belongs to ${rule.folders.map((f) => `src/${f}/`).join(' and ')} only`);
      continue;
    }
    const rel = target(path, spec, !quoted);
    if (rel.startsWith('..')) continue; // outside src/: generated or third-party
    const to = topFolder(rel);
    const where = `${file}:${line} includes ${quoted ? `"${spec}"` : `<${spec}>`}`;
    if (!to) {
      if (from) faults.push(`${where}: ${fromLayer.name} folder src/${from}/ reaches up into the entry src/${rel}`);
      continue;
    }
    if (to === from) continue;
    const toLayer = layerOf.get(to);
    if (!toLayer) continue; // reported where that folder's own files are read
    if (toLayer.rank > fromLayer.rank) {
      const here = from ? `${fromLayer.name} folder src/${from}/` : `src/${file}`;
      faults.push(`${where}: ${here} reaches up into ${toLayer.name} folder src/${to}/`);
      continue;
    }
    if (!from) continue;
    if (!folderEdges.has(from)) folderEdges.set(from, new Map());
    if (!folderEdges.get(from).has(to)) folderEdges.get(from).set(to, where);
  }
}

for (const { folders, links } of folderCycles(folderEdges)) {
  faults.push(
    `folders include each other in a cycle: ${folders.map((f) => `src/${f}/`).join(', ')}\n${[...links].sort().map((where) => `    ${where}`).join('\n')}`,
  );
}

if (faults.length) {
  console.error(`Core includes break the layering (${faults.length}):`);
  for (const f of faults) console.error(`  ${f}`);
  process.exit(1);
}
console.log('core includes: each folder includes its own layer or below');
